// Storage boxes: numbering, recognition by serial number, the fields of the
// controller's subsystem information, and the enclosure pages.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fca.h"

namespace {

// Kept in ascending index order by new_box. Each record has its own allocation, so a raw pointer
// to it stays valid while other boxes come and go, until remove_box.
std::list<std::unique_ptr<fca_box_rec>> g_boxes;
// The last index given out. A restart sets it to 0, yet new_box still passes over indexes held by
// live boxes.
uint16_t g_counter = 0;

std::string text_at(const uint8_t *p, size_t at, size_t n) { return fca_text(p + at, n); }

// A page read that the driver refused comes back as zeros; an enclosure's
// page carries its code in byte 0. A refused page leaves the entries as
// they were.
bool page_refused(const uint8_t *page, uint8_t code) { return page[0] != code; }

}  // namespace

std::string fca_text(const uint8_t *p, size_t n)
{
    // Stops at the first zero byte or at n, so a field that fills its whole width needs no
    // terminator.
    size_t len = 0;
    while (len < n && p[len])
        ++len;
    return std::string(reinterpret_cast<const char *>(p), len);
}

std::string fca_hex(const uint8_t *p, size_t n)
{
    std::string s;
    char two[3];
    // Each byte gives two digits with its leading zero: 0A 1F becomes "0A1F".
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", p[i]);
        s += two;
    }
    return s;
}

std::list<std::unique_ptr<fca_box_rec>> &fca_boxes() { return g_boxes; }
void fca_box_numbering_restart() { g_counter = 0; }

// The box serial decides whenever either side has one; the board serial is compared only when both
// box serials are empty. Two empty board serials do not match, so boxes without any identity are
// not merged. Returns null when nothing matches.
fca_box_rec *find_box(const uint8_t *subsys)
{
    const std::string serial = text_at(subsys, fca_subsys::box_serial, fca_subsys::text_len);
    const std::string scsi = text_at(subsys, fca_subsys::scsi_serial, fca_subsys::board_serial_len);
    for (auto &b : g_boxes) {
        if (!b->serial.empty() || !serial.empty()) {
            if (b->serial == serial)
                return b.get();
            continue;
        }
        if ((!b->scsi_serial.empty() || !scsi.empty()) && b->scsi_serial == scsi)
            return b.get();
    }
    return nullptr;
}

fca_box_rec *new_box()
{
    // counter + 1, or the lowest index above it that no live box holds.
    uint16_t index = static_cast<uint16_t>(g_counter + 1);
    auto taken = [](uint16_t i) {
        return std::any_of(g_boxes.begin(), g_boxes.end(), [i](const auto &b) { return b->index == i; });
    };
    // With g_counter at 2 and live boxes 3 and 4, the search passes both and gives 5, which also
    // becomes the new counter.
    while (taken(index))
        ++index;
    g_counter = index;
    auto box = std::make_unique<fca_box_rec>();
    box->index = index;
    for (int i = 0; i < 2; ++i) {
        box->io[i] = {index, static_cast<uint8_t>(i + 1), 2};
        box->psu[i].chassis = index;
        box->psu[i].index = static_cast<uint8_t>(i + 1);
        box->backplane[i].chassis = index;
        box->backplane[i].index = static_cast<uint8_t>(i + 1);
    }
    box->fan.chassis = index;
    for (int i = 0; i < 3; ++i) {
        box->temp[i].chassis = index;
        box->temp[i].index = static_cast<uint8_t>(i + 1);
    }
    fca_box_rec *raw = box.get();
    // After a numbering restart the new index can be lower than existing ones, so the place is
    // searched for: 2 goes between boxes 1 and 3.
    auto at = std::find_if(g_boxes.begin(), g_boxes.end(), [index](const auto &b) { return b->index >= index; });
    g_boxes.insert(at, std::move(box));
    return raw;
}

void remove_box(fca_box_rec *box)
{
    // Destroys the record, so the caller's pointer is dead afterwards.
    g_boxes.remove_if([box](const auto &b) { return b.get() == box; });
}

// Bit 0x40 must be set for the other bits to count, and 0x04 wins over 0x08: 0x4C gives 3, 0x48
// gives 4, 0x40 gives 1, and 0x0C gives 2.
uint8_t duplex_of(uint8_t f)
{
    if (!(f & 0x40))
        return 2;
    if (f & 0x04)
        return 3;
    if (f & 0x08)
        return 4;
    return 1;
}

// Copies the identity fields first, then asks the controller for the chassis name and the bus
// parameters. A nonzero return from either request ends the fill at once, and the fields set so
// far stay set.
int fill_box(const fca_handle *h, fca_box_rec *box, const uint8_t *s, bool standby)
{
    using namespace fca_subsys;
    box->connection = 2;
    box->serial = text_at(s, box_serial, text_len);
    box->system_serial = text_at(s, system_serial, board_serial_len);
    box->system_rev = fca_hex(s + system_rev, rev_len);
    box->power_serial = text_at(s, power_serial, board_serial_len);
    box->power_rev = fca_hex(s + power_rev, rev_len);
    box->scsi_serial = text_at(s, scsi_serial, board_serial_len);
    box->scsi_rev = fca_hex(s + scsi_rev, rev_len);
    uint8_t name[FCA_SENSE_CHASSIS_NAME_LEN];
    int r = fca_sense_chassis_name(h, name);
    if (r != 0)
        return r;
    const std::string n = text_at(name, FCA_CHASSIS_NAME_AT, text_len);
    // A box without a chassis name goes by its serial, and the parts below copy the result as
    // box_name, so the name must be settled before them.
    box->name = n.empty() ? box->serial : n;
    // Used as an index into the two io entries, hence the range check; a larger value marks
    // neither.
    const uint8_t position = s[fca_subsys::position];
    if (position <= 1)
        box->io[position].type = 4;
    for (int i = 0; i < 2; ++i) {
        fca_psu &p = box->psu[i];
        p.chassis = box->index;
        p.index = static_cast<uint8_t>(i + 1);
        p.box_name = box->name;
        p.serial = text_at(s, ps_serial[i], board_serial_len);
        p.revision = fca_hex(s + ps_rev[i], rev_len);
        const uint8_t a = s[ps_firmware[i]], b = s[ps_firmware[i] + 1];
        // Two zero bytes leave the earlier firmware text. Otherwise 2 and 5 give "2.05"; the
        // longest result, "255.255", is exactly the seven characters kept.
        if (a || b) {
            char fw[16];
            std::snprintf(fw, sizeof fw, "%u.%02u", a, b);
            p.firmware = std::string(fw).substr(0, 7);
        }
    }
    box->fan.chassis = box->index;
    box->fan.box_name = box->name;
    box->fan.serial = text_at(s, fan_serial, board_serial_len);
    box->fan.revision = fca_hex(s + fan_rev, rev_len);
    for (int i = 0; i < 3; ++i) {
        box->temp[i].chassis = box->index;
        box->temp[i].index = static_cast<uint8_t>(i + 1);
        box->temp[i].box_name = box->name;
    }
    // A standby controller supplies the identity fields but does not read the backplanes.
    if (standby)
        return 0;
    for (int b = 0; b < 2; ++b) {
        fca_backplane &bp = box->backplane[b];
        bp.chassis = box->index;
        bp.index = static_cast<uint8_t>(b + 1);
        uint8_t page[FCA_PAGE_LEN], parm[FCA_SENSE_BUS_PARM_LEN];
        // The page read counts buses from 1, the parameter command from 0. A refused page merely
        // skips this backplane, while a failed parameter command ends the fill.
        read_box_page(h, b + 1, FCA_PAGE_BACKPLANE, FCA_PAGE_LEN, page);
        r = fca_sense_bus_parm(h, b, parm);
        if (r != 0)
            return r;
        if (page_refused(page, FCA_PAGE_BACKPLANE))
            continue;
        bp.bays = page[FCA_PAGE_BAYS];
        bp.duplex = duplex_of(page[FCA_PAGE_DUPLEX]);
        bp.firmware = fca_text(parm + FCA_BUS_FIRMWARE, 4);
    }
    return 0;
}

// A single 4 is softened to 3 because the other unit is not at 4: (4, 1) gives 3, (4, 4) gives 4,
// and (2, 1) gives 2.
uint8_t pair_condition(uint8_t a, uint8_t b)
{
    const uint8_t hi = std::max(a, b), lo = std::min(a, b);
    if (hi == 4)
        return lo == 4 ? 4 : 3;
    return hi;
}

// The two supplies' flag bytes lie two apart. The decoders stamp their parts with box->time, so
// the caller must set that before a refresh.
void decode_power_page(fca_box_rec *box, const uint8_t *page)
{
    for (int i = 0; i < 2; ++i) {
        fca_psu &p = box->psu[i];
        const uint8_t f = page[FCA_PAGE_POWER_FLAGS + 2 * i];
        p.time = box->time;
        // The low two bits 0 and 1 give bays 2 and 3; the values 2 and 3 both give 1.
        p.bay = (f & 3) <= 1 ? static_cast<uint8_t>((f & 3) + 2) : 1;
        // With 0x40 clear, the texts that fill_box stored are wiped so that they do not outlive
        // the supply they described.
        if (f & 0x40) {
            p.status = (f & 0x80) ? 4 : 3;
            p.ups = 1;
        } else {
            p.status = 2;
            p.ups = 1;
            p.firmware.clear();
            p.revision.clear();
            p.serial.clear();
        }
        // With ups at 1, status 4 gives condition 4, status 3 gives 2 and status 2 gives 1.
        if (p.status == 4)
            p.condition = 4;
        else if (p.ups == 5 || p.ups == 4)
            p.condition = 3;
        else if ((p.status == 1 && p.ups == 1) || p.status == 2)
            p.condition = 1;
        else
            p.condition = 2;
    }
    box->psu_cond = pair_condition(box->psu[0].condition, box->psu[1].condition);
}

void decode_fan_page(fca_box_rec *box, const uint8_t *page)
{
    // Flags 0xC8 give status 5 and condition 4, 0xC0 gives 4 and 3, 0x40 gives 3 and 2. With 0x40
    // clear the other status bits are ignored and the result is 2 and 1.
    const uint8_t f = page[FCA_PAGE_FAN_FLAGS];
    fca_fan &fan = box->fan;
    fan.time = box->time;
    if (!(f & 0x40))
        fan.status = 2;
    else if (f & 0x80)
        fan.status = (f & 0x08) ? 5 : 4;
    else
        fan.status = 3;
    fan.location = (f & 7) == 7 ? 2 : 1;
    fan.condition = fan.status == 5 ? 4 : fan.status == 4 ? 3 : fan.status <= 2 ? 1 : 2;
    box->fan_cond = fan.condition;
}

void decode_temperature_page(fca_box_rec *box, const uint8_t *page)
{
    uint8_t worst = 1;
    for (int i = 0; i < 3; ++i) {
        fca_temp &t = box->temp[i];
        const size_t at = FCA_PAGE_TEMP_FIRST + 4 * static_cast<size_t>(i);
        const uint8_t f = page[at], v = page[at + 1], l = page[at + 2], hy = page[at + 3];
        t.time = box->time;
        // The band lies as far below hy as l lies above it: l = 60 and hy = 55 give 50. A reading
        // of 55 raises status 3; a later 52 keeps it only if stored_status was above 2, and 50 or
        // less drops it to 2. This stops the status flapping around hy.
        const uint8_t band = static_cast<uint8_t>(2 * hy - l);
        if (!(f & 0x40))
            t.status = 1;
        else if (f & 0x80)
            t.status = 4;
        else if (v >= hy)
            t.status = 3;
        else if (v > band && t.stored_status > 2)
            t.status = 3;
        else
            t.status = 2;
        const uint8_t loc = f & 7;
        t.location = loc <= 3 ? 3 : loc == 7 ? 2 : 1;
        t.value = v;
        t.limit = l;
        t.hysteresis = hy;
        t.condition = t.status == 4 ? 4 : t.status == 3 ? 3 : t.status == 1 ? 1 : 2;
        worst = std::max(worst, t.condition);
    }
    box->temp_cond = worst;
}

namespace {

// One enclosure page on bus 1 into its decoder; a refused page decodes nothing.
int refresh_page(const fca_handle *h, fca_box_rec *box, uint8_t code, void (*decode)(fca_box_rec *, const uint8_t *))
{
    uint8_t page[FCA_PAGE_LEN];
    // A refused page still returns 0 and leaves the previous readings in the box; only an error
    // from read_box_page itself is passed back.
    const int r = read_box_page(h, 1, code, FCA_PAGE_LEN, page);
    if (r == 0 && !page_refused(page, code))
        decode(box, page);
    return r;
}

}  // namespace

int refresh_power_supplies(const fca_handle *h, fca_box_rec *box)
{
    return refresh_page(h, box, FCA_PAGE_POWER, decode_power_page);
}

int refresh_fan(const fca_handle *h, fca_box_rec *box) { return refresh_page(h, box, FCA_PAGE_FAN, decode_fan_page); }

int refresh_temperature(const fca_handle *h, fca_box_rec *box)
{
    return refresh_page(h, box, FCA_PAGE_TEMPERATURE, decode_temperature_page);
}
