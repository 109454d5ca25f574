// The tree of host controllers, array controllers, controller records and
// drives: its build with reuse of the records that stand for the same
// hardware, its refresh with the condition roll-ups, and the configuration
// probe that tells when to build again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "fca.h"

namespace {

// Builds and refreshes a tree in which host records own controller nodes, and nodes point at boxes
// that two or more nodes may share. CreateFcaLists walks the hosts, build_ctlrs gives the
// controllers it meets their nodes, and fill_node ties a node to its box and fills the box through
// the active controller. Reference counts on boxes and controller records decide when they go, so
// a node is released before it is dropped. UpdateFcaLists queries the hardware again and rolls
// conditions up from drives to boxes, hosts and the whole; end_fca_pass then clears the
// once-per-pass flags. Differences in the configuration only set lists.changed, and rebuilding is
// left to the caller.
fca_lists *g_lists = nullptr;

// The range test comes first because shifting a 32-bit value by a negative count or by 32 or more
// is undefined; such positions read as not set.
bool bit(uint32_t map, int n) { return n >= 0 && n < 32 && (map >> n & 1u); }

// Identity of a box against a SENSE_SUBSYS_INFO reply: 1 same, 0 other,
// -1 when neither has a serial number or a SCSI board serial.
int box_identity(const fca_box_rec &b, const uint8_t *s)
{
    // A serial number on one side only already means a different box: a record with a serial
    // against a blank reply gives 0, and the SCSI serials are not consulted.
    const std::string serial = fca_text(s + fca_subsys::box_serial, fca_subsys::text_len);
    if (!b.serial.empty() || !serial.empty())
        return b.serial == serial;
    const std::string scsi = fca_text(s + fca_subsys::scsi_serial, fca_subsys::board_serial_len);
    if (!b.scsi_serial.empty() || !scsi.empty())
        return b.scsi_serial == scsi;
    return -1;
}

// Drops one reference and frees the record when none is left. A count already at zero is not
// lowered further but still leads to the reset, which covers a record whose reference build_ctlrs
// has just taken back.
void release_ctlr(fca_box_rec *box, uint8_t position)
{
    if (!box || position > 1 || !box->ctlr[position])
        return;
    if (box->ctlr[position]->refs > 0)
        --box->ctlr[position]->refs;
    if (box->ctlr[position]->refs == 0)
        box->ctlr[position].reset();
}

void release_node(fca_ctlr_node &n)
{
    if (!n.box)
        return;
    // The controller record lives inside the box, so its reference has to go first; after
    // remove_box the box pointer may no longer be used.
    release_ctlr(n.box, n.position);
    if (n.box->refs > 0)
        --n.box->refs;
    if (n.box->refs == 0)
        remove_box(n.box);
    // Clearing the pointer makes a second release harmless and tells fill_node to look for a box
    // again.
    n.box = nullptr;
}

// The codes are not a plain offset: 1 gives 4 while 2 gives 3. Values above 3 fall to 1.
uint8_t fault_tolerance_of(uint16_t v)
{
    switch (v) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 3;
    case 3: return 5;
    default: return 1;
    }
}

// Divides by the number of blocks in a megabyte. With 512-byte blocks that is 2048, so 4194304
// blocks give 2048. A block size of zero, or one above 1048576 that would make the inner quotient
// zero, returns 0 instead of dividing by zero.
uint32_t megabytes(uint32_t blocks, uint32_t block_size)
{
    if (block_size == 0 || block_size > 1048576)
        return 0;
    return blocks / (1048576 / block_size);
}

// Shared by new_ctlr and refresh_ctlr, so role and standby follow the latest identify reply even
// when the record is reused.
void fill_ctlr_from_id(fca_ctlr_rec &c, const uint8_t *id)
{
    c.time = fca_get32(id, FCA_ID_CTLR_TIME);
    const uint8_t type = id[106], err = id[108];
    c.redundancy_type = type == 1 ? 3 : type == 2 ? 4 : 2;
    // Codes 0 to 10 are shifted up by two, leaving 1 for values outside the table: 10 becomes 12
    // and 11 becomes 1.
    c.redundancy_error = err <= 10 ? static_cast<uint8_t>(err + 2) : 1;
    const bool configured = (id[105] & 3) != 0, active = (id[107] & ID_CTLR_ACTIVE) != 0;
    // A controller that is not configured for redundancy counts as active, whatever its active bit
    // says; only a configured and inactive one is standby.
    c.role = !configured || active ? 3 : 4;
    c.standby = configured && !active ? 1 : 0;
}

// The same test as in fill_ctlr_from_id, needed by fill_node before a controller record exists.
bool standby_of(const uint8_t *id) { return (id[105] & 3) != 0 && !(id[107] & ID_CTLR_ACTIVE); }

std::unique_ptr<fca_ctlr_rec> new_ctlr(const fca_box_rec &box, uint8_t position, const uint8_t *s, const uint8_t *id)
{
    auto c = std::make_unique<fca_ctlr_rec>();
    c->box_index = box.index;
    c->io_slot = static_cast<uint8_t>(position + 1);
    c->model = fca_get32(id, 26) == FCA_CTLR_BOARD ? 2 : 1;
    c->firmware = fca_text(id + 5, 4);
    // The byte is taken as a revision letter only from 65, the code of A, upwards; lower values
    // leave the text empty.
    c->product_rev = id[40] > 64 ? std::string(1, static_cast<char>(id[40])) : "";
    c->wwn = fca_hex(s + fca_subsys::wwn, fca_subsys::wwn_len);
    c->serial = fca_text(s + fca_subsys::ctlr_serial, fca_subsys::text_len);
    fill_ctlr_from_id(*c, id);
    c->accel.box_index = box.index;
    c->accel.io_slot = c->io_slot;
    c->accel.serial = fca_text(s + fca_subsys::accel_serial, fca_subsys::text_len);
    c->accel.time = c->time;
    return c;
}

// Rebuilds the logical drive list in ascending number, moving over old records that still match
// and querying the rest in full. It also gathers the box's drive_map and the spare map, which
// build_pdrives and build_spares need afterwards. On an error the drives finished so far stay in
// the box and the code is returned.
int build_ldrives(const fca_handle *h, fca_box_rec *box, const uint8_t *id, uint32_t *spare_map)
{
    box->drive_map = 0;
    *spare_map = 0;
    std::vector<std::unique_ptr<fca_ldrive_rec>> old = std::move(box->ldrives);
    box->ldrives.clear();
    int result = 0, found = 0;
    // The id[0] value bounds the configured drives found, not the numbers tried. With two drives
    // at numbers 0 and 5, the loop passes over 1 to 4 and stops after 5.
    for (int n = 0; n < FCA_MAX_LDRIVES && found < id[0]; ++n) {
        uint8_t cfg[FCA_SENSE_CONFIG_LEN];
        const int r = fca_sense_config(h, n, cfg);
        if (r == FCA_NOT_CONFIGURED)
            continue;
        if (r != 0) {
            result = r;
            break;
        }
        if (cfg[fca_ld::cfg_drives] == 0)
            continue;
        ++found;
        const uint32_t members = fca_get32(cfg, fca_ld::cfg_drive_map), spares = fca_get32(cfg, fca_ld::cfg_spare_map);
        // Spares are put in the map with the members, so that they too get physical drive records
        // and are not later taken for unassigned drives.
        box->drive_map |= members | spares;
        *spare_map |= spares;
        const uint32_t identity = fca_get32(cfg, fca_ld::cfg_identity);
        std::unique_ptr<fca_ldrive_rec> ld;
        // Number, identity and drive count must all agree, since a drive recreated under the same
        // number must not inherit old sizes or state. Old records left unmatched are freed with
        // the local vector.
        for (auto &o : old)
            if (o && o->index == n + 1 && o->identity == identity && o->drive_count == cfg[fca_ld::cfg_drives])
                ld = std::move(o);
        if (!ld) {
            uint8_t idl[FCA_ID_LDRIVE_LEN], parm[FCA_SENSE_LDRIVE_PARM_LEN];
            const int ri = fca_id_ldrive(h, n, idl);
            if (ri != 0) {
                result = ri;
                break;
            }
            ld = std::make_unique<fca_ldrive_rec>();
            ld->box_index = box->index;
            ld->index = static_cast<uint8_t>(n + 1);
            ld->block_size = fca_get16(idl, fca_ld::id_block_size);
            ld->total_blocks = fca_get32(idl, fca_ld::id_blocks);
            ld->size = megabytes(ld->total_blocks, ld->block_size);
            // A failed reliability query is not fatal; it is recorded as -1 and the drive is still
            // built.
            ld->auto_reliability =
                fca_sense_ldrive_parm(h, n, parm) == 0 ? fca_get16(parm, fca_ld::parm_reliability) / 10 : -1;
            ld->identity = identity;
            ld->drive_count = cfg[fca_ld::cfg_drives];
            ld->fault_tolerance = fault_tolerance_of(fca_get16(cfg, fca_ld::cfg_fault_tolerance));
            // Turns a stripe counted in blocks into kilobytes: 128 blocks of 512 bytes give 64.
            ld->stripe = fca_get16(cfg, fca_ld::cfg_stripe) * static_cast<uint32_t>(ld->block_size) / 1024;
            ld->drive_map = members;
            ld->rebuild_blocks = fca_get32(cfg, fca_ld::cfg_rebuild_blocks);
            ld->drives.clear();
            for (int b = 0; b < 32; ++b)
                if (bit(members, b))
                    ld->drives.push_back(static_cast<uint8_t>(b));
        }
        // Set for reused records as well, because spares can be reassigned and the box renamed
        // without changing what the match above compares.
        ld->spare_map = spares;
        ld->box_name = box->name;
        box->ldrives.push_back(std::move(ld));
    }
    return result;
}

// Rebuilds the physical drive list in ascending bay order. It must run after build_ldrives, which
// sets box->drive_map.
int build_pdrives(const fca_handle *h, fca_box_rec *box, const uint8_t *id)
{
    // Drives named by a logical drive are added to those the controller reports, so that a
    // configured member missing from the report is still asked for and listed.
    const uint32_t map = fca_get32(id, 18) | box->drive_map, placement = fca_get32(id, 22);
    std::vector<std::unique_ptr<fca_pdrive_rec>> old = std::move(box->pdrives);
    box->pdrives.clear();
    for (int bay = 0; bay < FCA_BAYS; ++bay) {
        if (!bit(map, bay))
            continue;
        uint8_t pid[FCA_ID_PDRIVE_LEN];
        const int r = fca_id_pdrive(h, bay, pid);
        if (r != 0)
            return r;
        std::unique_ptr<fca_pdrive_rec> *was = nullptr;
        for (auto &o : old)
            if (o && o->index == bay)
                was = &o;
        const std::string serial = fca_text(pid + fca_pdrive::serial, fca_pdrive::serial_len);
        std::unique_ptr<fca_pdrive_rec> d;
        // An old record for this bay is kept when the serial matches, and also when the drive
        // refused the identify command, as there is then no reply to compare. A different serial
        // means a swapped drive and a fresh record.
        if (was && (fca_pdrive_refused() || (*was)->serial == serial)) {
            d = std::move(*was);
        } else {
            d = std::make_unique<fca_pdrive_rec>();
            d->box_index = box->index;
            // The index must be set before fill_pdrive_identity, which uses it to look up the
            // drive's bit in the placement map.
            d->index = static_cast<uint8_t>(bay);
            fill_pdrive_identity(*d, pid, placement);
            uint8_t thr[FCA_RET_MP_THRESH_LEN];
            // Thresholds are optional: if the read fails, the record keeps its initial values and
            // the build goes on.
            if (fca_ret_mp_thresh(h, bay, thr) == 0) {
                for (int &t : d->thresholds)
                    t = 80;
                d->thr_spinup = fca_get16(thr, fca_mon::thr_spinup);
                d->thr_reallocs = fca_get32(thr, fca_mon::thr_reallocs);
                for (int k = 0; k < 3; ++k)
                    d->thr_tests[k] = fca_get16(thr, fca_mon::thr_tests + 2 * static_cast<size_t>(k));
            }
        }
        d->box_name = box->name;
        box->pdrives.push_back(std::move(d));
    }
    return 0;
}

// Makes one record per bay in the spare map, even if several logical drives share that spare. It
// runs after build_pdrives because a new record copies its bus and bay from the physical drive
// there.
void build_spares(fca_box_rec *box, uint32_t spare_map)
{
    std::vector<std::unique_ptr<fca_spare_rec>> old = std::move(box->spares);
    box->spares.clear();
    for (int bay = 0; bay < FCA_BAYS; ++bay) {
        if (!bit(spare_map, bay))
            continue;
        std::unique_ptr<fca_spare_rec> s;
        for (auto &o : old)
            if (o && o->index == bay)
                s = std::move(o);
        if (!s) {
            s = std::make_unique<fca_spare_rec>();
            s->box_index = box->index;
            s->index = static_cast<uint8_t>(bay);
            for (auto &d : box->pdrives)
                if (d->index == bay) {
                    s->bus = d->bus;
                    s->bay = d->bay;
                }
        }
        s->box_name = box->name;
        box->spares.push_back(std::move(s));
    }
}

// Ties a node to its box and controller record, then reads the configuration if the controller is
// active. The node is expected to have its handle and position set, and to hold no counted
// reference on a controller record, since one is added here.
int fill_node(fca_ctlr_node &node, const uint8_t *s)
{
    const fca_handle *h = node.handle.get();
    uint8_t id[FCA_ID_CTLR_LEN];
    int r = fca_id_ctlr(h, id);
    if (r != 0)
        return r;
    const bool standby = standby_of(id);
    // Only a definite mismatch parts the node from its box; the answer -1, with no serials on
    // either side, keeps it.
    if (node.box && box_identity(*node.box, s) == 0)
        release_node(node);
    if (!node.box) {
        fca_box_rec *box = find_box(s);
        if (!box)
            box = new_box();
        // The box is counted only when the node takes it. A node that keeps its box across builds
        // already holds that reference.
        ++box->refs;
        node.box = box;
    }
    fca_box_rec *box = node.box;
    r = fill_box(h, box, s, standby);
    if (r != 0)
        return r;
    std::unique_ptr<fca_ctlr_rec> &slot = box->ctlr[node.position];
    // A different worldwide name at the same position means the controller was exchanged, so its
    // record, accelerator data included, is made anew.
    if (slot && slot->wwn != fca_hex(s + fca_subsys::wwn, fca_subsys::wwn_len))
        slot.reset();
    if (!slot)
        slot = new_ctlr(*box, node.position, s, id);
    slot->box_name = box->name;
    slot->accel.box_name = box->name;
    ++slot->refs;
    // A standby controller stops here, leaving the drives as the active controller of the box has
    // built them.
    if (standby)
        return 0;
    uint32_t spare_map = 0;
    // The order of the three builds is fixed: logical drives yield the drive and spare maps,
    // physical drives use the first, and spares use the second along with the physical records.
    r = build_ldrives(h, box, id, &spare_map);
    if (r != 0)
        return r;
    r = build_pdrives(h, box, id);
    if (r != 0)
        return r;
    build_spares(box, spare_map);
    return 0;
}

void say_position_once(const fca_handle &h, uint8_t position)
{
    // The set lasts as long as the process, so repeated builds do not print the message again for
    // the same descriptor.
    static std::set<int> said;
    if (said.insert(h.descriptor).second)
        std::fprintf(stderr, "fibre: controller on descriptor %d at position %u skipped\n", h.descriptor, position);
}

int build_ctlrs(fca_host_rec &host)
{
    std::vector<std::unique_ptr<fca_ctlr_node>> old = std::move(host.nodes);
    host.nodes.clear();
    uint8_t subsys[FCA_SENSE_SUBSYS_INFO_LEN];
    fca_handle prev{};
    bool have_prev = false;
    int result = 0, last = 0;
    while (auto h = next_array_controller(*host.handle, have_prev ? &prev : nullptr, subsys, &last)) {
        // The handle is copied because the original is moved into the node below, while the walk
        // still needs it to find the next controller.
        prev = *h;
        have_prev = true;
        const uint8_t position = subsys[fca_subsys::position];
        // A box has only two controller slots, 0 and 1, so a higher position would index outside
        // box->ctlr.
        if (position > 1) {
            say_position_once(*h, position);
            continue;
        }
        std::unique_ptr<fca_ctlr_node> node;
        for (auto &o : old)
            if (o && o->node == h->node)
                node = std::move(o);
        if (node) {
            // Takes back the reference from the last build, because fill_node will add one again;
            // without this the count would grow with each rebuild. The record itself is kept at
            // zero if the position is unchanged, so that fill_node can reuse it, and dropped if
            // the controller moved and nobody else holds it.
            if (node->box && node->box->ctlr[node->position] && node->box->ctlr[node->position]->refs > 0) {
                --node->box->ctlr[node->position]->refs;
                if (node->box->ctlr[node->position]->refs == 0 && node->position != position)
                    node->box->ctlr[node->position].reset();
            }
        } else {
            node = std::make_unique<fca_ctlr_node>();
        }
        node->handle = std::move(h);
        node->node = node->handle->node;
        node->position = position;
        fca_ctlr_node *raw = node.get();
        // Inserting before the first larger number keeps the nodes in ascending order. The raw
        // pointer stays valid, since only the owning pointers move within the vector.
        auto at = std::find_if(host.nodes.begin(), host.nodes.end(),
                               [raw](const auto &n) { return n->node > raw->node; });
        host.nodes.insert(at, std::move(node));
        // The node is already in the list when it is filled, so after a failure it stays owned by
        // the host and can be released or reused later.
        result = fill_node(*raw, subsys);
        if (result != 0)
            break;
    }
    // Nodes not met again: kept while their controller record stands and
    // the device no longer answers, so that the refresh reports it failed.
    for (auto &o : old) {
        if (!o)
            continue;
        if (o->box && o->box->ctlr[o->position] && !fca_device_present(o->handle.get())) {
            fca_ctlr_node *raw = o.get();
            auto at = std::find_if(host.nodes.begin(), host.nodes.end(),
                                   [raw](const auto &n) { return n->node > raw->node; });
            host.nodes.insert(at, std::move(o));
        } else {
            release_node(*o);
        }
    }
    return result;
}

// Uses the slot number as index if free, otherwise the first free number from 256 up: if slot 3 is
// taken, the host gets 256, or 257 when that is taken too. Both lists are searched so that an old
// host not yet reached keeps its index; moved-out entries are null and skipped.
uint16_t host_index(const std::vector<std::unique_ptr<fca_host_rec>> &a,
                    const std::vector<std::unique_ptr<fca_host_rec>> &b, uint16_t slot)
{
    auto held = [&](uint16_t i) {
        for (const auto *list : {&a, &b})
            for (const auto &h : *list)
                if (h && h->index == i)
                    return true;
        return false;
    };
    if (!held(slot))
        return slot;
    uint16_t i = 256;
    while (held(i))
        ++i;
    return i;
}

void insert_host(std::vector<std::unique_ptr<fca_host_rec>> &list, std::unique_ptr<fca_host_rec> rec)
{
    auto at = std::find_if(list.begin(), list.end(), [&](const auto &h) { return h->index > rec->index; });
    list.insert(at, std::move(rec));
}

// The nodes are released before the list is cleared, so that shared boxes lose these references.
void free_host(fca_host_rec &h)
{
    for (auto &n : h.nodes)
        release_node(*n);
    h.nodes.clear();
}

}  // namespace

int CreateFcaLists(fca_lists &lists)
{
    // Remembered for blink_drive, which is given no lists of its own.
    g_lists = &lists;
    std::vector<std::unique_ptr<fca_host_rec>> old = std::move(lists.hosts), fresh;
    lists.hosts.clear();
    int result = 0;
    fca_handle prev{};
    bool have_prev = false;
    while (auto h = next_host_controller(have_prev ? &prev : nullptr)) {
        prev = *h;
        have_prev = true;
        std::unique_ptr<fca_host_rec> rec;
        // A host is recognised by its bus, device and function. A reused record keeps its old
        // handle, and the new one is discarded.
        for (auto &o : old)
            if (o && o->handle->bus == h->bus && o->handle->device == h->device && o->handle->function == h->function)
                rec = std::move(o);
        if (!rec) {
            rec = std::make_unique<fca_host_rec>();
            rec->host = h->host;
            rec->slot = static_cast<uint8_t>(h->slot);
            rec->index = host_index(fresh, old, static_cast<uint16_t>(h->slot));
            fill_host_info(*h, *rec);
            // The handle is moved last because the lines above still read from it.
            rec->handle = std::move(h);
        }
        fca_host_rec *raw = rec.get();
        insert_host(fresh, std::move(rec));
        result = build_ctlrs(*raw);
        if (result != 0)
            break;
    }
    for (auto &o : old)
        if (o) {
            // After an error the walk was cut short, so hosts not reached are not known to be gone
            // and are kept as they were. Only a complete walk frees the ones left over.
            if (result != 0)
                insert_host(fresh, std::move(o));
            else
                free_host(*o);
        }
    lists.hosts = std::move(fresh);
    return result;
}

int rebuild_fca_lists(fca_lists &lists)
{
    // Both calls come before the build so that its walk and any new boxes are affected by them;
    // CreateFcaLists alone does neither.
    fca_set_rescan();
    fca_box_numbering_restart();
    return CreateFcaLists(lists);
}

void free_fca_lists(fca_lists &lists)
{
    for (auto &h : lists.hosts)
        free_host(*h);
    lists.hosts.clear();
    // Cleared only if it points at these lists, so that freeing one set does not disturb another
    // that was built later.
    if (g_lists == &lists)
        g_lists = nullptr;
}

// ---- Rules -----------------------------------------------------------------

int fca_threshold(uint16_t a, uint16_t b, uint16_t c, int e)
{
    if (e == 0 || c == 0)
        return 255;
    int d;
    // Equal values would make the divisor zero. When b is above c, zero is used as the base, and c
    // is known to be nonzero by then.
    if (b == c) {
        d = 100;
    } else {
        int32_t bb = b > c ? 0 : b;
        d = ((bb - static_cast<int32_t>(a)) * 640 / (static_cast<int32_t>(c) - bb)) / 32 + 100;
    }
    d = std::clamp(d, 0, 100);
    // Integer division can round a value near the threshold onto 80, so the side is forced. With b
    // 20 and c 60, a value of 61 computes to 80 but is returned as 79, while values below 60 never
    // drop under 81.
    if (a == c)
        d = 80;
    else if (a > c && d > 79)
        d = 79;
    else if (a < c && d <= 80)
        d = 81;
    if (a == 0xFFFF)
        return 255;
    return d;
}

// Tests failures before charge, in whole percents. One failed and three charged out of four give
// 25 and 75, which pass both limits and return 5; two failed out of four give 50 and return 4. No
// batteries returns 6, before the divisions.
uint8_t battery_status(const uint8_t *pw)
{
    const unsigned n = fca_get16(pw, fca_accel::batteries);
    const unsigned p = static_cast<unsigned>(__builtin_popcount(fca_get16(pw, fca_accel::charged)));
    const unsigned f = static_cast<unsigned>(__builtin_popcount(fca_get16(pw, fca_accel::failed)));
    if (n == 0)
        return 6;
    if (f * 100 / n > 25)
        return 4;
    if (p * 100 / n <= 74)
        return 3;
    return f ? 5 : 2;
}

// The worst case is tested first, so a failed battery outweighs an unknown status.
uint8_t accel_condition(const fca_accel_rec &a)
{
    if (a.battery == 4 || a.status == 5)
        return 4;
    if (a.battery == 3 || a.battery == 5 || a.bad_data == 3 || a.status == 4)
        return 3;
    if (a.battery == 1 || a.status == 1 || a.status == 2)
        return 1;
    return 2;
}

void fill_accel(fca_accel_rec &a, const uint8_t *pw)
{
    const uint32_t st = fca_get32(pw, fca_accel::status);
    if (pw[fca_accel::disabled]) {
        a.status = 2;
    } else {
        // Only the exact values 1, 2 and 4 are recognised; zero or a combination such as 3 ends as
        // 1.
        switch (st & 7) {
        case 1: a.status = 3; break;
        case 2: a.status = 4; break;
        case 4: a.status = 5; break;
        default: a.status = 1;
        }
    }
    a.bad_data = (st & 0x10) ? 3 : 2;
    if (st & 6) {
        static const uint8_t codes[] = {3, 4, 5, 6, 7, 12, 13, 14, 15, 16};
        const uint16_t e = fca_get16(pw, fca_accel::error);
        // Codes 0 to 9 go through the table, 16 to 19 become 8 to 11, 20 becomes 17, and others
        // become 1. For example, 5 gives 12 and 17 gives 9.
        a.error_code = e < 10 ? codes[e] : (e >= 16 && e <= 19) ? static_cast<uint8_t>(e - 8) : e == 20 ? 17 : 1;
    } else {
        a.error_code = 2;
    }
    a.battery = battery_status(pw);
    // Must follow the status, bad data and battery assignments, as the condition is worked out
    // from them.
    a.condition = accel_condition(a);
    a.read_errors = fca_get16(pw, fca_accel::read_errors);
    a.write_errors = fca_get16(pw, fca_accel::write_errors);
    a.write_cache = fca_get16(pw, fca_accel::write_cache);
    a.read_cache = fca_get16(pw, fca_accel::read_cache);
    a.total_memory = fca_get16(pw, fca_accel::memory);
}

uint8_t ldrive_status(uint8_t b0) { return b0 <= 12 ? static_cast<uint8_t>(b0 + 2) : 1; }

// Returns the finished share, measured against rebuild_blocks for status 7 and total_blocks for
// status 12; otherwise, or with a zero total, 255. With 250 of 1000 blocks remaining it gives 75.
// Truncation keeps 99.9 from showing as 100, and a remainder above the total is clamped to 0.
uint8_t percent_rebuild(uint8_t status, uint32_t remaining, uint32_t rebuild_blocks, uint32_t total_blocks)
{
    uint32_t whole = 0;
    if (status == 7)
        whole = rebuild_blocks;
    else if (status == 12)
        whole = total_blocks;
    if (whole == 0)
        return 255;
    const double p = 100.0 - static_cast<double>(remaining) * 100.0 / static_cast<double>(whole);
    return static_cast<uint8_t>(std::clamp(std::trunc(p), 0.0, 100.0));
}

// The drive's own status decides first; a spare with condition 3 or 4 can only degrade the result
// to 3, never to 4.
uint8_t ldrive_condition(uint8_t status, uint8_t spare_condition)
{
    switch (status) {
    case 3: case 4: case 8: case 9: case 11: return 4;
    case 5: case 6: case 7: case 10: case 12: case 13: case 14: return 3;
    default: break;
    }
    if (spare_condition > 2)
        return 3;
    if (status == 1 && spare_condition == 1)
        return 1;
    return 2;
}

void fill_pdrive_identity(fca_pdrive_rec &d, const uint8_t *id, uint32_t placement_map)
{
    using namespace fca_pdrive;
    d.model = fca_text(id + model, model_len);
    d.firmware = fca_text(id + firmware, firmware_len);
    d.serial = fca_text(id + serial, serial_len);
    d.bay = id[bay];
    d.bus = static_cast<uint8_t>(id[bus] + 1);
    d.size = megabytes(fca_get32(id, blocks), fca_get16(id, block_size));
    d.has_monitor = id[monitor] ? 2 : 1;
    d.hot_plug = 2;
    d.placement = bit(placement_map, d.index) ? 3 : 2;
    d.prefail_monitoring = (id[monitoring] & 0x04) ? 3 : 2;
    const uint8_t t = id[transfer];
    // Bit 0 tells whether the transfer byte is usable; without it width and speed are 1 and the
    // failure byte is ignored. A value of 0x4D has bits 0, 2, 3 and 6 set and gives width 3 and
    // speed 4.
    if (!(t & 1)) {
        d.width = d.speed = 1;
    } else {
        d.width = (t & 4) ? 3 : 2;
        d.speed = (t & 8) ? ((t & 0x40) ? 4 : 3) : 2;
    }
    d.failure = (t & 1) ? id[failure] : 0;
}

uint8_t pdrive_condition(uint8_t s)
{
    if (s == 6)
        return 4;
    if (s == 4 || s == 5)
        return 3;
    if (s == 1 || s == 2)
        return 1;
    return 2;
}

void refresh_spare(fca_spare_rec &s, const uint8_t *stat, uint8_t percent)
{
    // A spare may be seen through several logical drives in one pass. Once found rebuilding, it
    // keeps that state until end_fca_pass clears the flag.
    if (s.refreshed && s.status == 4)
        return;
    s.replaced_bay = 255;
    s.replaced_bus = 255;
    s.percent = 255;
    if (bit(fca_get32(stat, fca_ld::stat_failed), s.index)) {
        s.status = 3;
    } else {
        s.status = 2;
        if (bit(fca_get32(stat, fca_ld::stat_spares_used), s.index)) {
            s.status = 5;
            if (s.index == stat[fca_ld::stat_rebuilding] && percent != 255) {
                s.status = 4;
                s.percent = percent;
            }
            // The byte packs bus and bay in sevens: 16 gives bus 3 and bay 2. The bus counts from
            // 1, the bay from 0.
            const uint8_t r = stat[fca_ld::stat_replaced + s.index];
            s.replaced_bus = static_cast<uint8_t>(r / 7 + 1);
            s.replaced_bay = static_cast<uint8_t>(r % 7);
        }
    }
    s.condition = s.status == 3 ? 4 : s.status == 1 ? 1 : 2;
    s.refreshed = true;
}

// Tells whether an event calls for a new look at the configuration: class 1 in full, class 0 only
// with subclass 1 and detail 0, and class 5 only for certain pairs of state bytes.
bool event_is_change(const uint8_t *e)
{
    const uint16_t c = fca_get16(e, fca_event::cls), sc = fca_get16(e, fca_event::subclass),
                   d = fca_get16(e, fca_event::detail);
    const uint8_t b12 = e[fca_event::b12], b13 = e[fca_event::b13];
    if (c == 5 && sc == 0 && d == 0 && (b12 == 2 || b13 == 2 || b13 == 12 || b12 == b13))
        return true;
    return c == 1 || (c == 0 && sc == 1 && d == 0);
}

uint8_t box_overall(const fca_box_rec &b)
{
    uint8_t o = std::max<uint8_t>({1, b.psu_cond, b.fan_cond, b.temp_cond, b.ctlr_cond, b.ld_cond});
    // A failed physical drive alone only degrades the box: drive condition 4 with the rest at 2
    // gives 3. The box reaches 4 only through another part, such as a logical drive.
    if (b.pd_cond > o)
        o = b.pd_cond == 4 ? std::max<uint8_t>(o, 3) : b.pd_cond;
    return o;
}

// ---- Refresh ---------------------------------------------------------------

namespace {

// Lets a refresh carry on after an error while the caller still learns of the first one.
void keep_first(int &result, int r)
{
    if (result == 0 && r != 0)
        result = r;
}

void refresh_ctlr(fca_lists &lists, fca_ctlr_node &n, fca_ctlr_rec &c, int &result)
{
    fca_box_rec *box = n.box;
    if (fca_device_present(n.handle.get())) {
        c.status = 2;
        uint8_t id[FCA_ID_CTLR_LEN];
        int r = fca_id_ctlr(n.handle.get(), id);
        keep_first(result, r);
        if (r == 0) {
            fill_ctlr_from_id(c, id);
            box->time = c.time;
            box->model = 2;
            c.accel.time = c.time;
        }
        // Zeroed before the read, so that after a failure or with the accelerator disabled no
        // logical drive is shown as accelerated.
        box->accel_map = 0;
        uint8_t pw[FCA_RET_POSTED_WRITE_STAT_LEN];
        r = fca_ret_posted_write_stat(n.handle.get(), pw);
        keep_first(result, r);
        if (r == 0) {
            fill_accel(c.accel, pw);
            if (pw[fca_accel::disabled] == 0)
                box->accel_map = ~fca_get32(pw, fca_accel::no_accel_map);
        }
        uint8_t name[FCA_SENSE_CHASSIS_NAME_LEN];
        r = fca_sense_chassis_name(n.handle.get(), name);
        keep_first(result, r);
        if (r == 0) {
            std::string now = fca_text(name + FCA_CHASSIS_NAME_AT, fca_subsys::text_len);
            if (now.empty())
                now = box->serial;
            // Only flagged here; the names held in the box and its records are left for the
            // rebuild.
            if (now != box->name)
                lists.changed = true;
        }
    } else {
        c.status = 4;
        c.time = 0;
        // The other position is 0 for 1 and 1 for 0. The silent controller takes the role opposite
        // to its partner's, or 4 if there is no partner.
        const fca_ctlr_rec *partner = box->ctlr[n.position ^ 1].get();
        c.role = partner && partner->role == 4 ? 3 : 4;
    }
    const uint8_t ac = c.accel.condition;
    if (c.status == 3 || c.status == 4)
        c.condition = 4;
    else if (ac == 3 || ac == 4)
        c.condition = 3;
    else if (c.status == 1 && ac == 1)
        c.condition = 1;
    else
        c.condition = 2;
    // At least one of the two records exists, because the caller has checked the one at this
    // node's position.
    if (box->ctlr[0] && box->ctlr[1])
        box->ctlr_cond = pair_condition(box->ctlr[0]->condition, box->ctlr[1]->condition);
    else
        box->ctlr_cond = (box->ctlr[0] ? box->ctlr[0] : box->ctlr[1])->condition;
}

void refresh_ldrives(fca_lists &lists, const fca_handle *h, fca_box_rec *box, uint32_t &failed, uint32_t &in_use,
                     int &result)
{
    failed = 0;
    in_use = 0;
    for (auto &ld : box->ldrives) {
        ld->time = box->time;
        ld->has_accel = bit(box->accel_map, ld->index - 1) ? 3 : 4;
        // The status block stays in the record for ldrive_roll_up, which needs the failed map of
        // the whole box first. An empty block marks a failed read.
        ld->stat.assign(FCA_SENSE_LDRIVE_STAT_LEN, 0);
        int r = fca_sense_ldrive_stat(h, ld->index - 1, ld->stat.data());
        if (r != 0) {
            keep_first(result, r);
            ld->stat.clear();
            continue;
        }
        const uint8_t *st = ld->stat.data();
        // The value 255 stands for no state seen yet, so the first refresh does not report a
        // change. After that, only a flip of the lowest bit counts.
        if (ld->saved_state != 255 && ((ld->saved_state ^ st[fca_ld::stat_state]) & 1))
            lists.changed = true;
        ld->saved_state = st[fca_ld::stat_state];
        ld->status = ldrive_status(st[0]);
        ld->percent_rebuild = percent_rebuild(ld->status, fca_get32(st, fca_ld::stat_remaining), ld->rebuild_blocks,
                                              ld->total_blocks);
        failed |= fca_get32(st, fca_ld::stat_failed);
        const uint32_t used = fca_get32(st, fca_ld::stat_spares_used);
        in_use |= used;
        // While no spare is in use, the drive's assigned spares are refreshed; afterwards only
        // those this drive uses. If drive 1 has taken spare 8, drive 2, which shares it, does not
        // set it back to idle.
        for (auto &s : box->spares)
            if (bit(ld->spare_map, s->index) && (bit(used, s->index) || in_use == 0))
                refresh_spare(*s, st, ld->percent_rebuild);
        uint8_t cfg[FCA_SENSE_CONFIG_LEN];
        r = fca_sense_config(h, ld->index - 1, cfg);
        // A logical drive that has gone is a configuration change and not an error.
        if (r == FCA_NOT_CONFIGURED) {
            lists.changed = true;
        } else if (r != 0) {
            keep_first(result, r);
        } else {
            ld->fault_tolerance = fault_tolerance_of(fca_get16(cfg, fca_ld::cfg_fault_tolerance));
            ld->stripe = fca_get16(cfg, fca_ld::cfg_stripe) * static_cast<uint32_t>(ld->block_size) / 1024;
        }
    }
}

void read_monitoring(const fca_handle *h, fca_pdrive_rec &d)
{
    uint8_t s0[FCA_RET_PHYS_STAT_LEN], s1[FCA_RET_PHYS_STAT_LEN], cn[FCA_RET_MP_CNTL_LEN];
    // The fill matters when set 0 cannot be read but set 1 can: the reference is then 0xFFFF, and
    // for a lower threshold fca_threshold falls back to zero as its base.
    std::memset(s0, 0xFF, sizeof s0);
    std::memset(s1, 0xFF, sizeof s1);
    const bool mon = d.has_monitor == 2;
    const bool ok0 = mon && fca_ret_phys_stat(h, d.index, 0, s0) == 0;
    const bool ok1 = mon && fca_ret_phys_stat(h, d.index, 1, s1) == 0;
    const bool okc = mon && fca_ret_mp_cntl(h, d.index, cn) == 0;
    for (int k = 0; k < 3; ++k) {
        const size_t at = fca_mon::stat_tests + 2 * static_cast<size_t>(k);
        d.test_percent[k] =
            ok1 && okc ? static_cast<uint8_t>(fca_threshold(fca_get16(s1, at), fca_get16(s0, at),
                                                            static_cast<uint16_t>(d.thr_tests[k]),
                                                            cn[fca_mon::cntl_tests + 2 * static_cast<size_t>(k)] >> 5 & 1))
                       : 255;
    }
    if (ok1)
        d.stats.spinup = fca_get16(s1, fca_mon::stat_spinup);
    fca_pdrive_stats st;
    if (ok0) {
        static const size_t v32[12] = {76, 72, 100, 96, 116, 112, 80, 84, 104, 108, 124, 120};
        static const size_t w16[9] = {152, 158, 160, 162, 198, 200, 202, 204, 206};
        st.used_reallocs = fca_get32(s0, fca_mon::stat_reallocs);
        st.ref_hours = fca_get32(s0, fca_mon::stat_hours) / 60;
        for (int i = 0; i < 12; ++i)
            st.v[i] = fca_get32(s0, v32[i]);
        st.not_ready = fca_get32(s0, fca_mon::stat_not_ready);
        st.hot_plugs = fca_get32(s0, fca_mon::stat_hot_plugs);
        st.bus_faults = fca_get32(s0, fca_mon::stat_bus_faults);
        for (int i = 0; i < 9; ++i)
            st.w[i] = fca_get16(s0, w16[i]);
    }
    // The spin-up time comes from set 1 and the other counters from set 0, so it is carried over
    // before the whole structure is replaced.
    st.spinup = d.stats.spinup;
    d.stats = st;
    static const size_t vb[5] = {fca_mon::cntl_reallocs, fca_mon::cntl_spinup, 33, 35, 37};
    // The value is 3 if the control data is missing or bit 0x20 is clear; otherwise bit 0x10
    // chooses between 2, violated, and 1.
    for (int i = 0; i < 5; ++i)
        d.violation[i] = okc && (cn[vb[i]] & 0x20) ? ((cn[vb[i]] & 0x10) ? 2 : 1) : 3;
}

void refresh_pdrives(const fca_handle *h, fca_box_rec *box, uint32_t failed, int &result)
{
    uint8_t worst = 1;
    for (auto &d : box->pdrives) {
        d->time = box->time;
        // The monitoring data is read once per pass, even if the box is reached through more than
        // one node.
        if (!d->stats_read) {
            read_monitoring(h, *d);
            d->stats_read = true;
        }
        bool prefail = false;
        // The status tested is that of the previous refresh, so a drive already marked failed is
        // not asked again here.
        if (d->prefail_monitoring == 3 && d->status != 6) {
            uint8_t pid[FCA_ID_PDRIVE_LEN];
            const int r = fca_id_pdrive(h, d->index, pid);
            keep_first(result, r);
            prefail = r == 0 && !fca_pdrive_refused() && (pid[fca_pdrive::monitoring] & 0x0A);
        }
        const bool violated = std::any_of(std::begin(d->violation), std::end(d->violation), [](uint8_t v) { return v == 2; });
        // The order sets the priority: failed, threshold violated, failure predicted, in no
        // logical drive, then normal. A drive both failed and violated therefore gets 6.
        if (bit(failed, d->index))
            d->status = 6;
        else if (violated)
            d->status = 4;
        else if (prefail)
            d->status = 5;
        else if (!bit(box->drive_map, d->index))
            d->status = 2;
        else
            d->status = 3;
        d->condition = pdrive_condition(d->status);
        worst = std::max(worst, d->condition);
    }
    box->pd_cond = worst;
}

// Runs after refresh_ldrives, whose status blocks it uses and then clears, and whose failed map
// covers the drives of the box as a whole.
void ldrive_roll_up(fca_box_rec *box, uint32_t failed)
{
    uint8_t worst = 1;
    for (auto &s : box->spares)
        s->time = box->time;
    for (auto &ld : box->ldrives) {
        // With no status block from this pass, the drive's earlier condition still counts towards
        // the box.
        if (ld->stat.size() != FCA_SENSE_LDRIVE_STAT_LEN) {
            worst = std::max(worst, ld->condition);
            continue;
        }
        const uint32_t avail = (~fca_get32(ld->stat.data(), fca_ld::stat_spares_used) ^ failed) & ld->spare_map;
        ld->spares_available.clear();
        uint8_t spare_cond = 0;
        for (auto &s : box->spares)
            if (bit(avail, s->index)) {
                // Only the first, lowest bay is listed, but the condition takes in each spare
                // found available.
                if (ld->spares_available.empty())
                    ld->spares_available.push_back(s->index);
                spare_cond = std::max(spare_cond, s->condition);
            }
        ld->condition = ldrive_condition(ld->status, spare_cond);
        worst = std::max(worst, ld->condition);
        ld->stat.clear();
    }
    box->ld_cond = worst;
}

}  // namespace

// Refreshes as much as it can and returns the first error met. A host starts at 2 and the global
// value at 1, so without hosts the overall result is 1.
int UpdateFcaLists(fca_lists &lists)
{
    int result = 0;
    uint8_t global = 1;
    for (auto &host : lists.hosts) {
        host->condition = 2;
        host->overall = 2;
        host->boxes.clear();
        for (auto &n : host->nodes)
            if (n->box && host->boxes.size() < 36)
                host->boxes.push_back(n->box->index);
        for (auto &n : host->nodes) {
            fca_box_rec *box = n->box;
            if (!box || !box->ctlr[n->position])
                continue;
            fca_ctlr_rec &c = *box->ctlr[n->position];
            refresh_ctlr(lists, *n, c, result);
            // Drive, power, fan and temperature data are read only through a controller that
            // answers and is active. The standby flag was renewed in refresh_ctlr just above, so a
            // takeover is noticed in the same pass.
            if (c.status != 4 && !c.standby) {
                const fca_handle *h = n->handle.get();
                uint32_t failed = 0, in_use = 0;
                refresh_ldrives(lists, h, box, failed, in_use, result);
                refresh_pdrives(h, box, failed, result);
                ldrive_roll_up(box, failed);
                keep_first(result, refresh_power_supplies(h, box));
                keep_first(result, refresh_fan(h, box));
                keep_first(result, refresh_temperature(h, box));
            }
            box->overall = box_overall(*box);
            host->overall = std::max(host->overall, box->overall);
        }
        global = std::max(global, host->overall);
    }
    lists.overall = global;
    return result;
}

// To be called after a refresh pass: otherwise the monitoring data would not be read again, and a
// spare once seen rebuilding would keep that status.
void end_fca_pass(fca_lists &lists)
{
    for (auto &b : fca_boxes()) {
        for (auto &d : b->pdrives)
            d->stats_read = false;
        for (auto &s : b->spares)
            s->refreshed = false;
    }
    (void)lists;
}

// Drains pending events and marks the lists as changed where one calls for it. A failing
// controller does not stop the others from being read.
int probe_fca_config(fca_lists &lists)
{
    int result = 0;
    for (auto &host : lists.hosts)
        for (auto &n : host->nodes) {
            // The limit of 64 keeps a controller that goes on delivering events from holding up
            // the probe; normally an event with class, subclass and detail all zero ends the loop.
            for (int i = 0; i < 64; ++i) {
                uint8_t e[FCA_READ_CTLR_EVENT_LEN];
                const int r = fca_read_ctlr_event(n->handle.get(), e);
                if (r != 0) {
                    keep_first(result, r);
                    break;
                }
                if (!fca_get16(e, fca_event::cls) && !fca_get16(e, fca_event::subclass) &&
                    !fca_get16(e, fca_event::detail))
                    break;
                if (event_is_change(e))
                    lists.changed = true;
            }
        }
    return result;
}

// Sends the request through the first controller of the box that is active and present. The drive
// is a bay number from 0, and -1 is returned when the lists are not built, the bay is out of range
// or no controller qualifies.
int blink_drive(int box_index, int drive, uint32_t time)
{
    if (!g_lists || drive < 0 || drive >= FCA_BAYS)
        return -1;
    for (auto &host : g_lists->hosts)
        for (auto &n : host->nodes) {
            if (!n->box || n->box->index != box_index)
                continue;
            const fca_ctlr_rec *c = n->box->ctlr[n->position].get();
            if (!c || c->standby || !fca_device_present(n->handle.get()))
                continue;
            return fca_blink_bytes(n->handle->descriptor, drive, time);
        }
    return -1;
}
