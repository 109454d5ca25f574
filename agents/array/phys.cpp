// xra/phys.<owner>.<display number> and xra/threshold.<owner>.<display
// number>: every physical drive of a controller that is not a standby, and
// the monitoring thresholds of the drives in the configured-drive map, with
// traps 3018 and 3019.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "agent.h"
#include "log.h"
#include "array_obj.h"
#include "array_objects.h"

namespace {

// Turns the drive buffers of the current controller into registry objects. physical_drives_step
// walks buses and targets, phys_step finds or creates a drive's object, and update_phys derives
// status, placement, counters and condition and sends traps on changes; a drive read before and
// now absent goes to drive_gone. thresholds_step takes the same route to update_threshold. Both
// halves share the drive's array_drive_data: update_threshold leaves violation states in
// threshold_state, which a later update_phys turns into a status. identify_controller must have
// run first, since the code here reads array().current and its maps.
#define U4(n) {n, 4, ITEM_UNSIGNED, ACCESS_RD, nullptr}
constexpr array_item_row kPhysItems[] = {
    U4("vdnDaPhyDrvCntlrIndex"), U4("vdnDaPhyDrvIndex"),
    {"vdnDaPhyDrvModel", 256, ITEM_STRING, ACCESS_RD, nullptr},
    {"vdnDaPhyDrvFWRev", 256, ITEM_STRING, ACCESS_RD, nullptr},
    U4("vdnDaPhyDrvBay"), U4("vdnDaPhyDrvStatus"), U4("vdnDaPhyDrvFactReallocs"), U4("vdnDaPhyDrvUsedReallocs"),
    U4("vdnDaPhyDrvRefHours"), U4("vdnDaPhyDrvHReads"), U4("vdnDaPhyDrvReads"), U4("vdnDaPhyDrvHWrites"),
    U4("vdnDaPhyDrvWrites"), U4("vdnDaPhyDrvHSeeks"), U4("vdnDaPhyDrvSeeks"), U4("vdnDaPhyDrvHardReadErrs"),
    U4("vdnDaPhyDrvRecvReadErrs"), U4("vdnDaPhyDrvHardWriteErrs"), U4("vdnDaPhyDrvRecvWriteErrs"),
    U4("vdnDaPhyDrvHSeekErrs"), U4("vdnDaPhyDrvSeekErrs"), U4("vdnDaPhyDrvSpinupTime"), U4("vdnDaPhyDrvFunctTest1"),
    U4("vdnDaPhyDrvFunctTest2"), U4("vdnDaPhyDrvFunctTest3"), U4("vdnDaPhyDrvDrqTimeouts"),
    U4("vdnDaPhyDrvOtherTimeouts"), U4("vdnDaPhyDrvSpinupRetries"), U4("vdnDaPhyDrvBadRecvReads"),
    U4("vdnDaPhyDrvBadRecvWrites"), U4("vdnDaPhyDrvFormatErrs"), U4("vdnDaPhyDrvPostErrs"),
    U4("vdnDaPhyDrvNotReadyErrs"), U4("vdnDaPhyDrvReallocAborts"), U4("vdnDaPhyDrvThreshPassed"),
    U4("vdnDaPhyDrvHasMonInfo"), U4("vdnDaPhyDrvCondition"), U4("vdnDaPhyDrvHotPlugs"), U4("vdnDaPhyDrvMediaErrs"),
    U4("vdnDaPhyDrvHardwareErrs"), U4("vdnDaPhyDrvAbortedCmds"), U4("vdnDaPhyDrvSpinUpErrs"),
    U4("vdnDaPhyDrvBadTargetErrs"), U4("vdnDaPhyDrvLocation"), U4("vdnDaPhyDrvSize"), U4("vdnDaPhyDrvBusFaults"),
    U4("vdnDaPhyDrvIrqDeglitches"), U4("vdnDaPhyDrvHotPlug"), U4("vdnDaPhyDrvPlacement"),
    U4("vdnDaPhyDrvBusNumber"),
    {"vdnDaPhyDrvSerialNum", 41, ITEM_STRING, ACCESS_RD, nullptr},
    U4("vdnDaPhyDrvPreFailMonitoring"), U4("vdnDaPhyDrvCurrentWidth"), U4("vdnDaPhyDrvCurrentSpeed"),
    U4("vdnDaPhyDrvFailureCode"),
    {"vdnDaPhyDrvBlinkTime", 4, ITEM_UNSIGNED, ACCESS_RDWR, blink_time_set},
    U4("vdnDaPhyDrvSmartStatus"),
};
// Positions in kPhysItems, counted from 0, so a row inserted there shifts the later values here
// and in kCounterItems. P_FT1 is the first of three neighbouring rows; update_phys adds 0 to 2 to
// it.
enum { P_OWNER = 0, P_INDEX = 1, P_MODEL = 2, P_FW = 3, P_BAY = 4, P_STATUS = 5, P_FT1 = 22, P_PASSED = 34,
       P_HASMON = 35, P_COND = 36, P_LOCATION = 43, P_SIZE = 44, P_HOTPLUG = 47, P_PLACEMENT = 48, P_BUS = 49,
       P_SERIAL = 50, P_PREFAIL = 51, P_WIDTH = 52, P_SPEED = 53, P_FAILCODE = 54, P_SMART = 56 };
// Item of each counter row of kArrayCounters, in that table's order.
constexpr int kCounterItems[] = {6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 25,
                                 26, 27, 28, 29, 30, 31, 32, 33, 37, 38, 39, 40, 41, 42, 45, 46};
// Checks that the two tables have the same length, not that they agree: the pairing of row i with
// item i has to be kept by hand.
static_assert(sizeof kCounterItems / sizeof kCounterItems[0] == sizeof kArrayCounters / sizeof kArrayCounters[0]);

// Row order matters to update_threshold, which uses bare positions: 0 and 1 name the drive, 2 to
// 28 and 34 to 35 hold thresholds, and 29 to 33 hold the five violation states.
constexpr array_item_row kThresholdItems[] = {
    U4("vdnDaPhyDrvThrCntlrIndex"), U4("vdnDaPhyDrvThrIndex"), U4("vdnDaPhyDrvThrUsedReallocs"),
    U4("vdnDaPhyDrvThrRefHours"), U4("vdnDaPhyDrvThrHardReadErrs"), U4("vdnDaPhyDrvThrRecvReadErrs"),
    U4("vdnDaPhyDrvThrHardWriteErrs"), U4("vdnDaPhyDrvThrRecvWriteErrs"), U4("vdnDaPhyDrvThrHSeekErrs"),
    U4("vdnDaPhyDrvThrSeekErrs"), U4("vdnDaPhyDrvThrSpinupTime"),
    {"vdnDaPhyDrvThrFunctTest1", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaPhyDrvThrFunctTest2", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaPhyDrvThrFunctTest3", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    U4("vdnDaPhyDrvThrDrqTimeouts"), U4("vdnDaPhyDrvThrOtherTimeouts"), U4("vdnDaPhyDrvThrSpinupRetries"),
    U4("vdnDaPhyDrvThrBadRecvReads"), U4("vdnDaPhyDrvThrBadRecvWrites"), U4("vdnDaPhyDrvThrFormatErrs"),
    U4("vdnDaPhyDrvThrPostErrs"), U4("vdnDaPhyDrvThrNotReadyErrs"), U4("vdnDaPhyDrvThrReallocAborts"),
    U4("vdnDaPhyDrvThrHotPlugs"), U4("vdnDaPhyDrvThrMediaErrs"), U4("vdnDaPhyDrvThrHardwareErrs"),
    U4("vdnDaPhyDrvThrAbortedCmds"), U4("vdnDaPhyDrvThrSpinUpErrs"), U4("vdnDaPhyDrvThrBadTargetErrs"),
    U4("vdnDaPhyDrvThrViUsedReallocs"), U4("vdnDaPhyDrvThrViSpinupTime"), U4("vdnDaPhyDrvThrViFunctTest1"),
    U4("vdnDaPhyDrvThrViFunctTest2"), U4("vdnDaPhyDrvThrViFunctTest3"), U4("vdnDaPhyDrvThrBusFaults"),
    U4("vdnDaPhyDrvThrIrqDeglitches"),
};
#undef U4

const array_controller &cur() { return array().current; }

// Object names count drives from 1 when the controller's low byte is 1 or 2 and from 0 otherwise,
// so drive 0 shows as 1 or as 0.
int display_of(unsigned d) { return cur().low_byte() == 1 || cur().low_byte() == 2 ? static_cast<int>(d) + 1 : static_cast<int>(d); }
// The drive's position on its own bus. With 16 drives per bus, drive 18 gives 2; a zero
// drives_per_bus returns the number itself instead of dividing by it.
int target_of(unsigned d) { return cur().drives_per_bus ? static_cast<int>(d % cur().drives_per_bus) : static_cast<int>(d); }

// Tests drive d in a map of the layout the controller uses: one 32-bit word for all drives, or one
// word per bus with extended_map(). With 16 drives per bus, drive 18 is bit 2 of maps[1]. A drive
// past the end of either layout counts as not set, which keeps the index into maps in range.
bool map_bit(const uint32_t *maps, unsigned d)
{
    const array_controller &c = cur();
    if (!extended_map())
        return d < 32 && (maps[0] >> d & 1u);
    if (c.drives_per_bus == 0)
        return false;
    const unsigned bus = d / c.drives_per_bus;
    return bus < ARRAY_MAX_BUSES && (maps[bus] >> (d % c.drives_per_bus) & 1u);
}

bool any_configured()
{
    for (uint32_t w : array().configured_map)
        if (w != 0)
            return true;
    return false;
}

// Uses the owner slot, so both controllers of a pair lead to one object: for a pair in slots 3 and
// 5, drive 0 is phys.3.0, or phys.3.1 where display numbers start at 1.
std::string phys_name(unsigned d)
{
    return "phys." + std::to_string(owner_slot(cur().slot)) + "." + std::to_string(display_of(d));
}

// Page 0 means page_a, any other value page_b. A 16-bit 0xFFFF is widened to 0xFFFFFFFF so that
// both widths share one marker value, which update_phys tests before it divides; 0x0102 simply
// becomes 258.
uint32_t counter_value(const array_drive_data &drive, const array_counter_row &row)
{
    const uint8_t *page = row.page == 0 ? drive.page_a.bytes : drive.page_b.bytes;
    if (row.width == 2) {
        const uint16_t v = le16(page, row.offset);
        return v == 0xFFFF ? 0xFFFFFFFFu : v;
    }
    return le32(page, row.offset);
}

// Sends trap 3018 when the status differs from the one kept in trap_state[1], then stores the new
// one, so a lasting state is reported once. phys_step starts that byte at 2: a new drive with
// status 2 stays silent, and one found with status 3 is reported.
void status_trap(obj_rec *obj, array_drive_data &drive, unsigned d, int status)
{
    const array_controller &c = cur();
    if (status != drive.trap_state[1]) {
        char msg[256];
        const char *text = status == 3 ? "Failed." : "OK.";
        if (c.bus_aware)
            std::snprintf(msg, sizeof msg, "Physical Drive Status Change, device: %s, bus number: %d, drive: %d.\nStatus is now %s\n",
                          c.name.c_str(), static_cast<int>(drive_bus(d)) + 1, target_of(d), text);
        else
            std::snprintf(msg, sizeof msg, "Physical Drive Status Change, device: %s, slot number: %d, drive: %d.\nStatus is now %s\n",
                          c.name.c_str(), c.slot, display_of(d), text);
        const int32_t items[] = {P_STATUS, P_OWNER, P_BUS, P_BAY};
        send_trap(obj, items, 4, msg, 3018);
    }
    drive.trap_state[1] = static_cast<uint8_t>(status);
}

// The condition is kept twice, in the object and in the drive's record, and changing it through
// this function keeps the two equal.
void set_condition(obj_rec *obj, array_drive_data &drive, int cond)
{
    array_set(obj, P_COND, cond);
    drive.record[DRIVE_RECORD_CONDITION] = static_cast<uint8_t>(cond);
}

// The value lies at a byte offset inside record, where set_monitoring puts it; copying it out
// avoids an unaligned read.
uint32_t monitoring_of(const array_drive_data &drive)
{
    uint32_t v;
    std::memcpy(&v, drive.record + DRIVE_RECORD_MONITORING, sizeof v);
    return v;
}

// The SMART rule over the identity buffer (status and conditions).
void smart_rule(obj_rec *obj, array_drive_data &drive, bool pass_with_counters)
{
    const uint32_t mon = monitoring_of(drive);
    int status = array_get(obj, P_STATUS);
    const bool predicted = (drive.identity.monitoring & PDRIVE_PREDICTED_FAILURE) != 0;
    // The cases that keep the status set by update_phys: a failed drive, monitoring other than
    // MONITORING_YES, or a run without counters that has no prediction. A failed drive gets
    // condition 4, the others 2 for the moment.
    if (status == 3 || mon != MONITORING_YES || (!pass_with_counters && !predicted)) {
        if (status == 3) {
            set_condition(obj, drive, 4);
            if (mon == MONITORING_YES)
                array_set(obj, P_SMART, 3);
        } else {
            set_condition(obj, drive, 2);
        }
    } else if (!predicted) {
        // Monitored, with counters and no prediction: the status goes back to 2 even when
        // threshold_state had made it 4. The local copy changes as well, because the last test of
        // this function reads it.
        array_set(obj, P_STATUS, status = 2);
        set_condition(obj, drive, 2);
        array_set(obj, P_SMART, 2);
    } else {
        array_set(obj, P_STATUS, status = 4);
        set_condition(obj, drive, 3);
        array_set(obj, P_SMART, pass_with_counters ? 3 : 2);
    }
    // Status 4 goes with condition 3. The first branch may just have written 2 for a drive whose
    // status 4 came from threshold_state, for instance with MONITORING_NO, and this puts the 3
    // back.
    if (status == 4)
        set_condition(obj, drive, 3);
}

void identity_texts(obj_rec *obj, const array_drive_data &drive)
{
    array_set_text(obj, P_MODEL, array_text_of(reinterpret_cast<const uint8_t *>(drive.identity.model), 39).c_str());
}

// Fills the object in stages, later writes overriding earlier ones: the failed map and
// threshold_state give a first status and condition, the threshold bit a second condition, and
// smart_rule may change both where identity data exists. The status trap is judged on the first
// status. A failed drive keeps the size already in its object, and in the counter part also the
// serial number and firmware text. The object is handed over for writing once, at the end.
void update_phys(obj_rec *obj, array_slot_state &s, unsigned d)
{
    array_state &st = array();
    const array_controller &c = cur();
    array_drive_data &drive = *s.drive[d];
    // 1. Status and its trap.
    int status = map_bit(st.failed_map, d) ? 3 : 2;
    // A threshold state of 2 turns a drive that is not failed into status 4. The states come from
    // update_threshold, which object_steps reaches after the physical drives, so they date from an
    // earlier pass.
    if (status != 3)
        for (int32_t t : drive.threshold_state)
            if (t == 2)
                status = 4;
    array_set(obj, P_STATUS, status);
    status_trap(obj, drive, d, status);
    // The two scales cross: status 3 is condition 4, and status 4 is condition 3.
    set_condition(obj, drive, status == 3 ? 4 : status == 4 ? 3 : 2);
    // 2.
    array_set(obj, P_HASMON, s.buffer_missing ? 1 : 2);
    // 3. Placement.
    const uint8_t low = c.low_byte();
    const unsigned bus = drive_bus(d);
    // What decides the placement depends on the board. The low byte settles it for 1 and 2, and
    // for 0x10 on a board that is not bus aware. Other boards without bus awareness set the
    // hot-plug item and leave location and placement as they are.
    if (low == 1 || low == 2) {
        array_set(obj, P_LOCATION, 2);
        array_set(obj, P_PLACEMENT, 2);
        array_set(obj, P_HOTPLUG, 3);
    } else if (!c.bus_aware && low == 0x10) {
        array_set(obj, P_LOCATION, 3);
        array_set(obj, P_PLACEMENT, 3);
        array_set(obj, P_HOTPLUG, 3);
    } else if (!c.bus_aware) {
        array_set(obj, P_HOTPLUG, 1);
    } else {
        // external_map has one bit per drive for the first 32 drives; later ones are treated as
        // not external and go by the box text.
        const bool external = d < 32 && (c.identify.external_map >> d & 1u);
        if (!external) {
            // This pass's box text of the drive's own bus.
            const char where = bus < ARRAY_MAX_BUSES
                                   ? static_cast<char>(reinterpret_cast<const uint8_t *>(&st.bus_parm[bus])[BOX_TEXT + 3])
                                   : '\0';
            const int v = where == 'I' ? 2 : where == 'E' ? 3 : 1;
            array_set(obj, P_LOCATION, v);
            array_set(obj, P_PLACEMENT, v);
        } else {
            array_set(obj, P_LOCATION, 3);
            array_set(obj, P_PLACEMENT, 3);
            array_set(obj, P_HOTPLUG, 3);
        }
        // Comes after both branches, so a present box replaces the 3 just set for an external
        // drive with 2.
        if (bus < ARRAY_MAX_BUSES && st.bus_parm[bus].box_present == 1)
            array_set(obj, P_HOTPLUG, 2);
    }
    // 4.
    array_set(obj, P_INDEX, d);
    array_set(obj, P_OWNER, owner_slot(c.slot));
    array_set(obj, P_BAY, target_of(d));
    if (status != 3) {
        const bool sized = low == 0x10 || c.bus_aware;
        // Shifting by 7 and later by 13 divides the byte count by 1048576: 512-byte blocks give 4,
        // times 4194304 blocks is 16777216, and shifted by 13 that is 2048 MB. The cast comes
        // before the product, which could otherwise overflow 32 bits on a large drive.
        const uint64_t mb = ((static_cast<uint64_t>(drive.identity.block_size) >> 7) * drive.identity.blocks) >> 13;
        // Without perf_capable read_drives asks for no identity data, so there is no size to work
        // out and the item becomes -1.
        array_set(obj, P_SIZE, sized && c.perf_capable ? static_cast<int64_t>(mb) : -1);
    }
    array_set(obj, P_BUS, c.bus_aware ? static_cast<int>(bus) + 1 : -1);
    array_set(obj, P_FAILCODE, 0);
    // Identity data counts where read_drives asks for it, on perf_capable controllers, and a zero
    // block count or block size rules it out.
    const bool identity = c.perf_capable && drive.identity.blocks != 0 && drive.identity.block_size != 0;
    if (!s.threshold_skip) {
        // 5.
        if (status != 3) {
            array_set_text(obj, P_SERIAL, array_text_of(drive.page_a.bytes, 39).c_str());
            array_set_text(obj, P_FW, array_text_of(drive.page_b.bytes + 20, 4).c_str());
        }
        // Row i of kArrayCounters goes to item kCounterItems[i]. Item 8 is divided by 60, so 6000
        // becomes 100; the marker 0xFFFFFFFF passes unchanged, because dividing it would turn it
        // into an ordinary-looking number.
        for (size_t i = 0; i < sizeof kCounterItems / sizeof kCounterItems[0]; ++i) {
            uint32_t v = counter_value(drive, kArrayCounters[i]);
            if (kCounterItems[i] == 8 && v != 0xFFFFFFFFu)
                v /= 60;
            array_set(obj, kCounterItems[i], v);
        }
        // The three tests use the 16-bit words at byte offsets 136, 138 and 140 of the controls
        // and of both pages. Each result is also copied into the record as an int, at bytes 0, 4
        // and 8.
        for (int i = 0; i < 3; ++i) {
            const uint32_t at = 136 + 2 * static_cast<uint32_t>(i);
            const int v = functional_test(le16(drive.controls.bytes, at), le16(drive.page_a.bytes, at), le16(drive.page_b.bytes, at));
            array_set(obj, P_FT1 + i, v);
            std::memcpy(drive.record + 4 * i, &v, sizeof v);
        }
        const int passed = d < RET_THRESH_VIOL_LEN && (st.threshold_violations.drive[d] & 1u) ? 2 : 1;
        array_set(obj, P_PASSED, passed);
        // trap_state[0] starts at 1, so a first pass without a violation is silent. A change to 2
        // is reported as passed, and the change back to 1 as reset.
        if (passed != drive.trap_state[0]) {
            char msg[256];
            const char *what = passed == 2 ? "passed" : "reset";
            if (c.bus_aware)
                std::snprintf(msg, sizeof msg, "Physical Drive Threshold %s for device: %s, \nslot number: %d, bus number : %d, drive: %d\n",
                              what, c.name.c_str(), c.slot, static_cast<int>(bus) + 1, target_of(d));
            else
                std::snprintf(msg, sizeof msg, "Physical Drive Threshold %s for device: %s, \nslot number: %d, drive: %d\n",
                              what, c.name.c_str(), c.slot, target_of(d));
            const int32_t items[] = {P_OWNER, P_BUS, P_BAY};
            send_trap(obj, items, 3, msg, 3019);
        }
        drive.trap_state[0] = static_cast<uint8_t>(passed);
        set_condition(obj, drive, status == 3 ? 4 : passed == 2 ? 3 : 2);
        // Values for a drive without identity data; the identity block below replaces all three.
        array_set(obj, P_PREFAIL, 2);
        array_set(obj, P_WIDTH, 1);
        array_set(obj, P_SPEED, 1);
        if (identity) {
            // 7. Identity and SMART.
            const uint8_t xfer = drive.identity.transfer;
            // Bit 0x04 sets the width. For the speed, bit 0x08 is tested first, then 0x80 before
            // 0x40: a transfer byte of 0x4C gives width 3 and speed 4, 0xC8 gives width 2 and
            // speed 5, and 0x44 gives width 3 and speed 2.
            array_set(obj, P_WIDTH, (xfer & 0x04) ? 3 : 2);
            array_set(obj, P_SPEED, !(xfer & 0x08) ? 2 : (xfer & 0x80) ? 5 : (xfer & 0x40) ? 4 : 3);
            identity_texts(obj, drive);
            array_set(obj, P_PREFAIL, monitoring_of(drive));
            smart_rule(obj, drive, true);
        }
    } else if (identity) {
        // 6.
        identity_texts(obj, drive);
        // With the counter part skipped, serial number and firmware text come from the identity
        // reply instead of the two pages, and the false passed to smart_rule tells it that no
        // counters were used.
        array_set_text(obj, P_SERIAL, array_text_of(reinterpret_cast<const uint8_t *>(drive.identity.serial), 39).c_str());
        array_set_text(obj, P_FW, array_text_of(reinterpret_cast<const uint8_t *>(drive.identity.firmware), 8).c_str());
        array_set(obj, P_HASMON, 1);
        array_set(obj, P_PREFAIL, monitoring_of(drive));
        smart_rule(obj, drive, false);
    }
    array_blink_clear(obj, owner_slot(c.slot), d);
    array_obj_write_on_change(obj);
}

// Finds the drive's object by name or creates it. Stage 1 does nothing. An object created in stage
// 2 stays unfilled until the next pass, while one created in another stage, for a drive that turns
// up later, is filled at once. A failed creation gives -1.
int phys_step(int stage, array_slot_state &s, unsigned d)
{
    const array_controller &c = cur();
    if (stage == 1)
        return 0;
    const std::string name = phys_name(d);
    obj_rec *obj = array_obj_find(xra_dir(), name);
    if (obj == nullptr) {
        // Creation (stage 2, or a drive first met later).
        auto reset = [d](array_slot_state &slot) {
            if (!slot.drive[d])
                slot.drive[d] = std::make_unique<array_drive_data>();
            slot.drive[d]->trap_state[0] = 1;
            slot.drive[d]->trap_state[1] = 2;
            slot.drive[d]->record[DRIVE_RECORD_CONDITION] = 0;
        };
        // Both slots of a pair start from the same trap and condition state, because they share
        // one object and either may be the one that updates it. pair_row_of is asked first, as
        // partner_slot returns 0 when there is no pair.
        reset(s);
        if (pair_row_of(c.slot) >= 0) {
            const int partner = partner_slot(c.slot);
            if (partner >= 0 && partner < ARRAY_SLOTS)
                reset(array().slots[partner]);
        }
        obj = array_obj_create(xra_dir(), name, 2, kPhysItems);
        if (obj == nullptr) {
            std::fprintf(stderr, "\nPhysical drive initialization failed, device: %s, slot: %d, phys_inst: %d\n", c.name.c_str(),
                         c.slot, display_of(d));
            return -1;
        }
        if (stage == 2)
            return 0;
    }
    update_phys(obj, s, d);
    return 0;
}

// Marks a drive that was read before and is now absent as failed. It runs in every pass while the
// drive stays away, but status_trap sends one trap because the stored state is then 3 already. It
// needs the object and the buffer from the time the drive was present and does nothing without
// them; counters and texts keep their last values.
void drive_gone(array_slot_state &s, unsigned d)
{
    const array_controller &c = cur();
    obj_rec *obj = array_obj_find(xra_dir(), phys_name(d));
    if (obj == nullptr || !s.drive[d])
        return;
    array_drive_data &drive = *s.drive[d];
    array_set(obj, P_STATUS, 3);
    status_trap(obj, drive, d, 3);
    set_condition(obj, drive, 4);
    array_set(obj, P_INDEX, d);
    array_set(obj, P_OWNER, owner_slot(c.slot));
    array_set(obj, P_BAY, target_of(d));
    array_set(obj, P_BUS, c.bus_aware ? static_cast<int>(drive_bus(d)) + 1 : -1);
    array_obj_write_on_change(obj);
}

void update_threshold(obj_rec *obj, array_slot_state &s, unsigned d)
{
    const array_controller &c = cur();
    array_set(obj, 0, c.slot);
    array_set(obj, 1, display_of(d));
    if (s.threshold_skip)
        return;
    array_drive_data &drive = *s.drive[d];
    const uint8_t *ctl = drive.controls.bytes, *thr = drive.thresholds.bytes;
    auto word = [ctl](const array_threshold_row &r) -> uint32_t {
        return r.control_width == 2 ? le16(ctl, r.control) : le32(ctl, r.control);
    };
    constexpr size_t rows = sizeof kArrayThresholds / sizeof kArrayThresholds[0];
    for (size_t k = 0; k < rows; ++k) {
        const array_threshold_row &r = kArrayThresholds[k];
        // Rows 0 to 26 go to items 2 to 28, and the rest start at 34, stepping over the five
        // violation items: row 26 gives 28, row 27 gives 34.
        const int item = k < 27 ? static_cast<int>(k) + 2 : static_cast<int>(k) + 7;
        bool monitored = (word(r) & MP_MONITORED) != 0;
        // Items 8 and 9 share their switch: the monitored bit in either control word, at 120 or
        // 124, turns on both.
        if (item == 8 || item == 9)
            monitored = ((le32(ctl, 120) | le32(ctl, 124)) & MP_MONITORED) != 0;
        if (!monitored) {
            array_set(obj, item, -1);
            continue;
        }
        if (r.threshold_width == 0)
            continue;  // no reply field fills it
        uint32_t v = r.threshold_width == 2 ? le16(thr, r.threshold) : le32(thr, r.threshold);
        // Divided by 60 like item 8 of the drive's object, so that threshold and counter are in
        // the same unit.
        if (item == 3)
            v /= 60;
        array_set(obj, item, v);
    }
    // The violation states of the five attributes with one.
    constexpr int vi_rows[] = {0, 8, 9, 10, 11};
    // vi_rows picks rows of kArrayThresholds, and items 29 to 33 follow in that order. It takes
    // both bits to give 2, so a violated bit on an attribute that is not monitored counts as 1.
    // threshold_state carries the result to update_phys.
    for (int i = 0; i < 5; ++i) {
        const uint32_t w = word(kArrayThresholds[vi_rows[i]]);
        const int v = (w & MP_MONITORED) && (w & MP_VIOLATED) ? 2 : 1;
        array_set(obj, 29 + i, v);
        drive.threshold_state[i] = v;
    }
    array_obj_write_on_change(obj);
}

// Goes by stage as phys_step does: nothing in stage 1, creation without values in stage 2,
// creation and update otherwise. The trap state is left alone, since it belongs to the physical
// drive's object.
int threshold_step(int stage, array_slot_state &s, unsigned d)
{
    const array_controller &c = cur();
    if (stage == 1)
        return 0;
    const std::string name = "threshold." + std::to_string(owner_slot(c.slot)) + "." + std::to_string(display_of(d));
    obj_rec *obj = array_obj_find(xra_dir(), name);
    if (obj == nullptr) {
        obj = array_obj_create(xra_dir(), name, 2, kThresholdItems);
        if (obj == nullptr) {
            std::fprintf(stderr, "\nThreshold initialization failed, device: %s, slot: %d, inst: %d\n", c.name.c_str(), c.slot,
                         display_of(d));
            return -1;
        }
        if (stage == 2)
            return 0;
    }
    update_threshold(obj, s, d);
    return 0;
}

}  // namespace

// Rates b against a reference a on a scale from 80 to 100. The formula comes to 100 + 20 * (a - b)
// / (80 - a): with a 60, a b of 65 gives 95, a b of 90 gives 70, which is raised to 80, and a b
// below a is cut to 100. A test that is not monitored, or an a outside 1 to 79, gives -1, which
// also keeps the divisor above zero.
int functional_test(uint16_t control, uint16_t a, uint16_t b)
{
    if (!(control & MP_MONITORED) || a == 0 || a >= 80)
        return -1;
    if (b == 0)
        return 100;
    const double v = 640.0 * (static_cast<double>(a) - b) / (80.0 - a) / 32.0 + 100.0;
    const int r = static_cast<int>(std::trunc(v));
    return r > 100 ? 100 : r < 80 ? 80 : r;
}

int physical_drives_step(int stage)
{
    array_state &st = array();
    const array_controller &c = cur();
    // With the extended map, a controller without a single configured drive is passed over.
    // add_drive_maps has filled configured_map earlier in the same pass.
    if (extended_map() && !any_configured())
        return 0;
    array_slot_state &s = st.slots[c.slot];
    // Outside stage 0 this clears the byte in the buffers of all slots, not just those of the
    // current controller.
    if (stage != 0)
        for (array_slot_state &slot : st.slots)
            for (auto &drive : slot.drive)
                if (drive)
                    drive->record[24] = 0;
    s.buffer_missing = s.threshold_skip = false;
    // One present drive without a buffer raises both flags for the whole controller: update_phys
    // then leaves out the counters of all its drives, and object_steps leaves out the thresholds.
    for (unsigned d = 0; d < c.drive_count; ++d)
        if (drive_present(d) && !s.drive[d]) {
            s.buffer_missing = s.threshold_skip = true;
            break;
        }
    int result = 0;
    for (unsigned b = 0; b < c.bus_count; ++b)
        for (unsigned t = 0; t < c.drives_per_bus; ++t) {
            // Drives are numbered bus by bus. The break leaves just the inner loop, but the later
            // buses start at higher numbers and break at once.
            const unsigned d = b * c.drives_per_bus + t;
            if (d >= c.drive_count || d >= ARRAY_MAX_DRIVES)
                break;
            if (drive_present(d) && s.drive[d]) {
                if (phys_step(stage, s, d) != 0) {
                    std::fprintf(stderr, "\nCan't get physical drive Monitor & Performance info., device: %s, slot: %d\n",
                                 c.name.c_str(), c.slot);
                    result = -1;  // the drives after it still get their step
                }
            } else if (!drive_present(d) && s.drive_seen[d]) {
                drive_gone(s, d);
            }
        }
    return result;
}

// Covers the present drives that configured_map names, and stops at the first failure, whereas
// physical_drives_step goes on to the next drive.
int thresholds_step(int stage)
{
    array_state &st = array();
    const array_controller &c = cur();
    if (extended_map() && !any_configured())
        return 0;
    array_slot_state &s = st.slots[c.slot];
    for (unsigned d = 0; d < c.drive_count && d < ARRAY_MAX_DRIVES; ++d) {
        if (!drive_present(d) || !s.drive[d] || !map_bit(st.configured_map, d))
            continue;
        if (threshold_step(stage, s, d) != 0) {
            std::fprintf(stderr, "\nCan't get physical drive threshold, device: %s, slot: %d\n", c.name.c_str(), c.slot);
            return -1;
        }
    }
    return 0;
}
