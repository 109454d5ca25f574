// xra/log.<owner>.<n + 1>, xra/logpf.<owner>.<n + 1>.1 and
// xra/spare.<owner>.<display number>: the logical drives of a controller that
// is not a standby with their performance counters, and its online spares,
// with traps 3008 and 3017.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent.h"
#include "array_obj.h"
#include "array_objects.h"
#include "array_pass.h"

namespace {

// Publishes logical drives, their performance counters and online spares, and sends traps on
// status changes. Each step walks the configured logical drives and reads one drive's status into
// a shared buffer before handling that drive, so the buffer is valid for the drive in hand only.
// update_log leaves spare ids, rebuild percentages and the rebuilding spare map in the slot state,
// which the spare step reads, so spares show values from the last logical drive update. Spare
// status bytes go into a process-wide table from which spare_state derives each spare's state. The
// functions after the namespace do the decoding and list building.
#define U4(n) {n, 4, ITEM_UNSIGNED, ACCESS_RD, nullptr}
constexpr array_item_row kLogItems[] = {
    U4("vdnDaLogDrvCntlrIndex"), U4("vdnDaLogDrvIndex"), U4("vdnDaLogDrvFaultTol"), U4("vdnDaLogDrvStatus"),
    U4("vdnDaLogDrvAutoRel"), U4("vdnDaLogDrvRebuildBlks"), U4("vdnDaLogDrvHasAccel"),
    {"vdnDaLogDrvAvailSpares", 256, ITEM_RAW, ACCESS_RD, nullptr},
    U4("vdnDaLogDrvSize"),
    {"vdnDaLogDrvPhyDrvIDs", 256, ITEM_RAW, ACCESS_RD, nullptr},
    U4("vdnDaLogDrvCondition"), U4("vdnDaLogDrvPercentRebuild"), U4("vdnDaLogDrvStripeSize"),
};
// Positions in kLogItems, starting at 0; the two must be changed together.
enum { L_OWNER, L_INDEX, L_FT, L_STATUS, L_AUTOREL, L_BLOCKS, L_ACCEL, L_SPARES, L_SIZE, L_MEMBERS, L_COND,
       L_PERCENT, L_STRIPE };

// update_log_perf uses literal row numbers here and fills rows 8 to 12 in a loop, so those five
// must stay in the order of the reply's words.
constexpr array_item_row kLogPerfItems[] = {
    U4("vdnDaLogDrvPerfCntlrIndex"), U4("vdnDaLogDrvPerfIndex"), U4("vdnDaLogDrvPerfInstance"),
    U4("vdnDaLogDrvPerfSampleInterval"), U4("vdnDaLogDrvPerfAvgQueueDepth"), U4("vdnDaLogDrvPerfReads"),
    U4("vdnDaLogDrvPerfWrites"), U4("vdnDaLogDrvPerfTotalIO"), U4("vdnDaLogDrvPerfCacheHits"),
    U4("vdnDaLogDrvPerfCacheMisses"), U4("vdnDaLogDrvPerfReadAheadSectors"), U4("vdnDaLogDrvPerfSectorsRead"),
    U4("vdnDaLogDrvPerfSectorsWritten"),
};

constexpr array_item_row kSpareItems[] = {
    U4("vdnDaSpareCntlrIndex"), U4("vdnDaSparePhyDrvIndex"), U4("vdnDaSpareStatus"), U4("vdnDaSpareReplacedDrv"),
    U4("vdnDaSpareRebuildBlks"), U4("vdnDaSpareCondition"), U4("vdnDaSpareBusNumber"), U4("vdnDaSpareBay"),
    U4("vdnDaSpareReplacedDrvBusNumber"), U4("vdnDaSpareReplacedDrvBay"), U4("vdnDaSparePercentRebuild"),
};
// Positions in kSpareItems; four of them also go out with trap 3017.
enum { S_SLOT, S_DISPLAY, S_STATUS, S_REPLACED, S_BLOCKS, S_COND, S_BUS, S_BAY, S_REPLACED_BUS, S_REPLACED_BAY,
       S_PERCENT };
#undef U4

// Offset of logical drive n's 64-byte entry in the RET_PERF_INFO reply.
constexpr uint32_t kLogPerfEntry = 88, kLogPerfEntrySize = 64;
// Proves at compile time that the last logical drive's entry ends inside the buffer, so
// update_log_perf needs no check of its own.
static_assert(kLogPerfEntry + kLogPerfEntrySize * ARRAY_MAX_LOGICAL_DRIVES <= PERF_LEN);

constexpr size_t kSpareRows = 129;
// Slot, logical drive and spare together form the key, and record_spare_status keeps one row per
// key. The status is the raw spare flags byte of the reply.
struct spare_row {
    uint32_t slot, logical_drive, spare, status;
};
// Shared by all controllers, and rows stay until spare_status_reset.
std::vector<spare_row> g_spare_rows;
bool g_spare_table_full_told = false;

array_controller &cur() { return array().current; }

// For these controllers published drive numbers start at 1. The same answer has to be used
// wherever ids are built or compared, or ld_last_spare would not match.
bool plus_one() { return cur().low_byte() == 1 || cur().low_byte() == 2; }

int pass_command(uint8_t command, void *buffer, uint32_t length, uint8_t unit = 0)
{
    return ArrayPassthrough(cur().descriptor, command, buffer, length, unit, 0);
}

void say(const char *fmt, const char *device, int number)
{
    std::fprintf(stderr, fmt, device, number);
    std::fflush(stderr);
}

// The slot's spare words as uint32 (legacy map in word 0).
void slot_spare_words(const array_slot_state &s, uint32_t out[ARRAY_MAX_BUSES])
{
    for (unsigned b = 0; b < ARRAY_MAX_BUSES; ++b)
        out[b] = s.spare_map[b];
}

// The spare words of logical drive n per bus.
void ld_spare_words(const array_slot_state &s, unsigned n, uint16_t out[ARRAY_MAX_BUSES])
{
    // The map is indexed by bus first and logical drive second, so this gathers one column.
    for (unsigned b = 0; b < ARRAY_MAX_BUSES; ++b)
        out[b] = s.bus_ld_spare_map[b][n];
}

// Copies at most the item's size and clears the rest, so a list that has become shorter leaves no
// old ids behind. The length records how many bytes are valid.
void set_raw(obj_rec *obj, int item, const uint8_t *bytes, size_t count)
{
    item_desc &d = obj_items(obj)[item];
    count = std::min<size_t>(count, d.size);
    std::memset(item_value(&d), 0, d.size);
    std::memcpy(item_value(&d), bytes, count);
    d.length = static_cast<uint16_t>(count);
}

// The range test comes first because shifting a 32-bit word by 32 or more is undefined. The bus is
// not tested, so the caller must.
bool bit_of(const uint32_t *maps, unsigned bus, unsigned bit) { return bit < 32 && (maps[bus] >> bit & 1u); }

// Whether a member of logical drive n is failed, and (legacy map) whether a
// member passed a threshold.
bool member_failed(const sense_config_reply &cfg)
{
    const array_state &st = array();
    if (!extended_map())
        return (st.failed_map[0] & cfg.drive_map) != 0;
    // With the extended map, one failed drive on any bus that also belongs to this logical drive
    // is enough.
    for (unsigned b = 0; b < ARRAY_MAX_BUSES; ++b)
        if (st.failed_map[b] & cfg.bus_drive_map[b])
            return true;
    return false;
}

bool member_violated(const sense_config_reply &cfg)
{
    const array_state &st = array();
    // Threshold violations are considered for the legacy map only.
    if (extended_map() || cfg.drive_map == 0)
        return false;
    for (unsigned d = 0; d < ARRAY_LEGACY_DRIVES; ++d)
        if ((cfg.drive_map >> d & 1u) && (st.threshold_violations.drive[d] & 1u))
            return true;
    return false;
}

// Covers every slot, not just the current one, so it must run before any values worth keeping are
// stored. A previous status of 2 is "OK.", so a logical drive first seen in another state sends a
// trap.
void reset_log_tables()
{
    for (array_slot_state &slot : array().slots) {
        std::memset(slot.ld_previous_status, 2, sizeof slot.ld_previous_status);
        std::memset(slot.ld_condition, 0, sizeof slot.ld_condition);
        std::fill(std::begin(slot.ld_percent), std::end(slot.ld_percent), -1);
        std::memset(slot.ld_last_spare, 0, sizeof slot.ld_last_spare);
        std::memset(slot.ld_member_count, 0, sizeof slot.ld_member_count);
        // No one-bit mask equals -1, so no spare matches until a rebuild is seen.
        slot.rebuild_spare_map = -1;
    }
}

// Relies on st.ldrive_status holding the reply for this same n, which each_sensed_logical_drive
// reads just before the call.
void update_log(obj_rec *obj, array_slot_state &s, unsigned n)
{
    array_state &st = array();
    const array_controller &c = cur();
    const sense_config_reply &cfg = st.config[n];
    const ldrive_stat_reply &reply = st.ldrive_status;
    const int owner = owner_slot(c.slot);
    array_set(obj, L_OWNER, owner);
    array_set(obj, L_INDEX, n + 1);
    const int ft = ld_fault_tolerance(cfg.fault_tolerance);
    array_set(obj, L_FT, ft);
    const ld_status status = ld_status_of(reply.status);
    array_set(obj, L_STATUS, status.value);
    const std::string &release = release_text();
    // rfind with position 0 tests for a prefix, so any release text that begins with one of these
    // two gives -1.
    array_set(obj, L_AUTOREL, release.rfind("3.2v4.0", 0) == 0 || release.rfind("3.2v4.1", 0) == 0 ? -1 : 0);
    // These are raw codes, not published ones: 5 is published as 7 (rebuilding) and 10 as 12
    // (expanding). In other states blocks_left is not published.
    const bool rebuilding = reply.status == 5 || reply.status == 10;
    array_set(obj, L_BLOCKS, rebuilding ? static_cast<int64_t>(reply.blocks_left) : -1);
    // The first word of the posted write buffer has one bit per logical drive: 4 if it is set, 3
    // if not. Controllers outside this test get 2.
    if (c.low_byte() == 2 || c.bus_aware)
        array_set(obj, L_ACCEL, (le32(st.posted_write, 0) >> n & 1u) ? 4 : 3);
    else
        array_set(obj, L_ACCEL, 2);

    uint32_t slot_words[ARRAY_MAX_BUSES];
    uint16_t ld_words[ARRAY_MAX_BUSES];
    slot_spare_words(s, slot_words);
    ld_spare_words(s, n, ld_words);
    uint8_t ids[ARRAY_MAX_DRIVES];
    const size_t spares = list_spare_ids(extended_map() != 0, ft, slot_words, ld_words, plus_one(), ids);
    // The last id in the list, or 0 for none. choose_spares later uses it to pick the spare that
    // belongs to this logical drive.
    s.ld_last_spare[n] = spares > 0 ? ids[spares - 1] : 0;
    set_raw(obj, L_SPARES, ids, spares);

    // The first factor is widened so the product cannot overflow 32 bits. With 512-byte sectors,
    // 32 sectors, 1024 cylinders and 64 heads are 2097152 blocks, or 1024 MB.
    const uint64_t mb = static_cast<uint64_t>(cfg.sectors) * cfg.cylinders * cfg.heads / 2048;
    array_set(obj, L_SIZE, static_cast<int64_t>(mb));

    const size_t members = list_member_ids(extended_map() != 0, cfg, slot_words, plus_one(), s.ld_members[n]);
    s.ld_member_count[n] = static_cast<uint8_t>(members);
    set_raw(obj, L_MEMBERS, s.ld_members[n], members);

    const int cond = ld_condition_of(status.value, member_failed(cfg), member_violated(cfg));
    array_set(obj, L_COND, cond);
    s.ld_condition[n] = static_cast<uint8_t>(cond);

    int32_t percent = -1;
    // The two states measure progress against different sizes: a rebuild against config_blocks, an
    // expansion against id_blocks.
    if (reply.status == 5)
        percent = ld_percent_rebuilt(reply.blocks_left, s.config_blocks[n]);
    else if (reply.status == 10)
        percent = ld_percent_rebuilt(reply.blocks_left, s.id_blocks[n]);
    array_set(obj, L_PERCENT, percent);
    s.ld_percent[n] = percent;
    // Not cleared when the rebuild ends, so replaced_drive can still match the spare after it has
    // turned active.
    if (percent != -1)
        s.rebuild_spare_map = s.ld_spare_map[n];
    array_set(obj, L_STRIPE, s.stripe_kb[n]);

    if (status.value != s.ld_previous_status[n]) {
        char msg[256];
        std::snprintf(msg, sizeof msg,
                      "Logical Drive Status Change, device: %s, slot number: %d, drive: %d.\nStatus is now %s\n",
                      c.name.c_str(), c.slot, static_cast<int>(n) + 1, status.text);
        const int32_t items[] = {L_STATUS};
        send_trap(obj, items, 1, msg, 3008);
    }
    // Stored after the comparison, so a lasting state sends one trap and not one per pass.
    s.ld_previous_status[n] = static_cast<uint8_t>(status.value);
    array_obj_write_on_change(obj);
}

// The object, created when missing (at stage 2, or for a logical drive or
// spare first met later); null on failure.
template <size_t N>
obj_rec *find_or_create(const std::string &name, uint32_t flag, const array_item_row (&rows)[N])
{
    obj_rec *obj = array_obj_find(xra_dir(), name);
    return obj != nullptr ? obj : array_obj_create(xra_dir(), name, flag, rows);
}

// Stage 1 resets the tables and creates nothing; since the reset has the same result each time,
// repeating it for every logical drive does no harm. Stage 2 stops once the object exists, and
// other stages fill it.
int log_step(int stage, array_slot_state &s, unsigned n)
{
    const array_controller &c = cur();
    if (stage == 1) {
        reset_log_tables();
        return 0;
    }
    const int owner = owner_slot(c.slot);
    const std::string name = "log." + std::to_string(owner) + "." + std::to_string(n + 1);
    obj_rec *obj = find_or_create(name, 2, kLogItems);
    if (obj == nullptr) {
        std::fprintf(stderr, "\nLogical drive initialization failed, device: %s, slot: %d, inst: %d\n", c.name.c_str(),
                     owner, static_cast<int>(n) + 1);
        return -1;
    }
    if (stage == 2)
        return 0;
    update_log(obj, s, n);
    return 0;
}

void update_log_perf(obj_rec *obj, unsigned n)
{
    const array_state &st = array();
    const uint8_t *e = st.perf + kLogPerfEntry + kLogPerfEntrySize * n;
    const uint32_t t = le32(st.perf, PERF_SAMPLES);
    // Reads the i-th 32-bit word of this drive's entry, at byte offset 4 * i.
    auto word = [e](int i) { return le32(e, 4 * static_cast<size_t>(i)); };
    array_set(obj, 0, cur().slot);
    array_set(obj, 1, n + 1);
    array_set(obj, 2, 1);
    array_set(obj, 3, get_poll_time());
    // The queue depth is published as it stands; the other counters are turned into rates over the
    // samples.
    array_set(obj, 4, word(2));
    // The entry holds writes in word 0 and reads in word 1, the reverse of the published order.
    const uint32_t reads = ld_perf_rate(word(1), t), writes = ld_perf_rate(word(0), t);
    array_set(obj, 5, reads);
    array_set(obj, 6, writes);
    array_set(obj, 7, static_cast<uint32_t>(reads + writes));
    // Words 3 to 7 go to items 8 to 12.
    for (int i = 3; i <= 7; ++i)
        array_set(obj, i + 5, ld_perf_rate(word(i), t));
    array_obj_write_on_change(obj);
}

int log_perf_step(int stage, unsigned n)
{
    const array_controller &c = cur();
    if (stage == 1)
        return 0;
    const int owner = owner_slot(c.slot);
    const std::string name = "logpf." + std::to_string(owner) + "." + std::to_string(n + 1) + ".1";
    obj_rec *obj = find_or_create(name, 3, kLogPerfItems);
    if (obj == nullptr) {
        std::fprintf(stderr, "\nLogical drive performance monitoring initialization failed, device: %s, slot: %d, inst: %d\n",
                     c.name.c_str(), owner, static_cast<int>(n) + 1);
        return -1;
    }
    if (stage == 2)
        return 0;
    update_log_perf(obj, n);
    return 0;
}

// The configured logical drives in number order, at most the identify
// count; f(n) false ends the walk.
template <typename F>
void each_logical_drive(F f)
{
    const array_controller &c = cur();
    unsigned handled = 0;
    // Both limits apply: with map bits 0, 2 and 5 set and an identify count of 2, logical drives 0
    // and 2 are visited and 5 is not.
    for (unsigned n = 0; n < ARRAY_MAX_LOGICAL_DRIVES && handled < c.identify.logical_drives; ++n) {
        if (!(c.logical_drive_map >> n & 1u))
            continue;
        ++handled;
        if (!f(n))
            return;
    }
}

// For each configured logical drive of a controller with logical drives:
// its SENSE_LDRIVE_STAT, then f(slot state, n); false from f or a status
// that cannot be read ends the walk with -1.
template <typename F>
int each_sensed_logical_drive(F f)
{
    array_state &st = array();
    const array_controller &c = cur();
    // The slot is checked before it indexes the slot table. A controller without logical drives
    // counts as success.
    if (c.identify.logical_drives == 0 || c.slot < 0 || c.slot >= ARRAY_SLOTS)
        return 0;
    array_slot_state &s = st.slots[c.slot];
    int result = 0;
    each_logical_drive([&](unsigned n) {
        // Overwrites the one shared reply, so f must take what it needs from it before returning.
        if (pass_command(SENSE_LDRIVE_STAT, &st.ldrive_status, sizeof st.ldrive_status, static_cast<uint8_t>(n)) < 0) {
            say("\nCan't identify logical drive status, device: %s, slot: %d\n", c.name.c_str(), c.slot);
            result = -1;
            return false;
        }
        if (!f(s, n)) {
            result = -1;
            return false;
        }
        return true;
    });
    return result;
}

// A failing step is reported but the walk goes on to the next logical drive; only a status that
// cannot be read makes this return -1.
int logical_drives_step(int stage)
{
    const array_controller &c = cur();
    return each_sensed_logical_drive([&](array_slot_state &s, unsigned n) {
        if (log_step(stage, s, n) != 0)
            say("\nCan't get logical drive info., device: %s, slot: %d\n", c.name.c_str(), c.slot);
        if (c.perf_capable && log_perf_step(stage, n) != 0)
            say("\nCan't get logical drive performance monitoring info., device: %s, slot: %d\n", c.name.c_str(), c.slot);
        return true;
    });
}

// The spare's drive index as identification numbers drives: the extended
// map's bus x 16 + target becomes bus x drives-per-bus + target.
bool identify_index(unsigned d, unsigned &index)
{
    const array_controller &c = cur();
    if (!extended_map()) {
        index = d;
        return d < ARRAY_LEGACY_DRIVES;
    }
    const unsigned bus = d / ARRAY_MAX_DRIVES_PER_BUS, target = d % ARRAY_MAX_DRIVES_PER_BUS;
    // A target beyond the controller's drives per bus has no identification number. With 7 per
    // bus, extended drive 19 (bus 1, target 3) becomes 10, while drive 25 (target 9) is refused.
    if (target >= c.drives_per_bus)
        return false;
    index = bus * c.drives_per_bus + target;
    return index < ARRAY_MAX_DRIVES;
}

// The position on the bus: index 10 with 7 drives per bus gives 3. A zero drives-per-bus count
// returns the index itself instead of dividing by zero.
int target_of(unsigned index)
{
    const array_controller &c = cur();
    return c.drives_per_bus ? static_cast<int>(index % c.drives_per_bus) : static_cast<int>(index);
}

// Takes an identification index, not an extended drive number, because it divides by the
// controller's own drives per bus.
bool failed_bit(unsigned index)
{
    const array_controller &c = cur();
    const array_state &st = array();
    if (!extended_map())
        return bit_of(st.failed_map, 0, index);
    if (c.drives_per_bus == 0)
        return false;
    const unsigned bus = index / c.drives_per_bus;
    return bus < ARRAY_MAX_BUSES && bit_of(st.failed_map, bus, index % c.drives_per_bus);
}

// Items 3, 8 and 9: the drive the spare replaces.
void replaced_drive(obj_rec *obj, const array_slot_state &s, unsigned d, int status)
{
    const array_controller &c = cur();
    const ldrive_stat_reply &reply = array().ldrive_status;
    // Has the form of the stored spare map, so the two can be compared directly. With the extended
    // map it holds the target alone: drive 19 gives bit 3, the same as drive 3.
    const uint32_t bit = extended_map() ? 1u << (d % ARRAY_MAX_DRIVES_PER_BUS) : (d < 32 ? 1u << d : 0u);
    auto none = [obj] {
        array_set(obj, S_REPLACED, -1);
        array_set(obj, S_REPLACED_BUS, -1);
        array_set(obj, S_REPLACED_BAY, -1);
    };
    // The spare is not the one last seen in a rebuild. An active spare (6) keeps the replaced
    // drive already published; in other states the three items become -1.
    if (s.rebuild_spare_map != static_cast<int64_t>(bit)) {
        if (status != 6)
            none();
        return;
    }
    if (status != 6 && status != 5) {
        none();
        return;
    }
    if (plus_one()) {
        // Here the reply names the replaced drive itself, and one is added for numbering from 1.
        // The bus and bay items are not touched on this path.
        if (d < sizeof reply.replaced)
            array_set(obj, S_REPLACED, reply.replaced[d] + 1);
        return;
    }
    for (unsigned i = 0; i < c.drive_count && i < ARRAY_MAX_DRIVES; ++i) {
        if (!failed_bit(i))
            continue;
        const unsigned bus = drive_bus(i);
        // A failed drive is accepted only if its bit is the sole one in the reply's failed map,
        // for its bus or for the legacy map. With two failed drives on one bus neither qualifies,
        // so the replaced drive is not guessed.
        const bool alone = extended_map()
                               ? bus < ARRAY_MAX_BUSES && reply.bus_failed_map[bus] == (1u << target_of(i))
                               : i < 16 && reply.failed_map == (1u << i);
        if (!alone)
            continue;
        array_set(obj, S_REPLACED, i);
        array_set(obj, S_REPLACED_BUS, bus + 1);
        array_set(obj, S_REPLACED_BAY, target_of(i));
        return;
    }
}

// d numbers the drive as the spare maps do, index as identification does and display as published.
// d selects the previous status and the table rows, while index selects the drive data and the
// failed bit.
void update_spare(obj_rec *obj, array_slot_state &s, unsigned d, unsigned index, int display, unsigned n)
{
    const array_controller &c = cur();
    const ldrive_stat_reply &reply = array().ldrive_status;
    const unsigned bus = drive_bus(index);
    array_set(obj, S_SLOT, c.slot);
    array_set(obj, S_DISPLAY, display);
    array_set(obj, S_BUS, bus + 1);
    array_set(obj, S_BAY, target_of(index));
    (void)GetSpareStatus(c.slot, static_cast<int>(n), static_cast<int>(d));
    // A failed spare is 3 without asking the table, since recorded flags may still describe it as
    // building or active.
    const bool failed = failed_bit(index);
    int status;
    const char *text;
    if (failed) {
        status = 3;
        text = "Failed.";
    } else {
        status = spare_state(c.slot, static_cast<int>(d));
        text = status == 5 ? "Building." : status == 6 ? "Active." : "Inactive.";
    }
    array_set(obj, S_STATUS, status);
    array_set(obj, S_BLOCKS, status == 5 ? static_cast<int64_t>(reply.blocks_left) : -1);
    if (status != s.previous_spare_status[d]) {
        char msg[256];
        // Bus-aware controllers name the spare by bus and target, the others by slot and published
        // number.
        if (c.bus_aware)
            std::snprintf(msg, sizeof msg, "Spare Drive Status Change, device: %s, bus number: %d, drive: %d.\nStatus is now %s\n",
                          c.name.c_str(), static_cast<int>(bus) + 1, target_of(index), text);
        else
            std::snprintf(msg, sizeof msg, "Spare Drive Status Change, device: %s, slot number: %d, drive: %d.\nStatus is now %s\n",
                          c.name.c_str(), c.slot, display, text);
        const int32_t items[] = {S_STATUS, S_SLOT, S_BUS, S_BAY};
        send_trap(obj, items, 4, msg, 3017);
    }
    // Stored before replaced_drive runs, which uses the new status passed to it and not this copy.
    s.previous_spare_status[d] = static_cast<uint8_t>(status);
    replaced_drive(obj, s, d, status);

    int cond;
    if (failed || status == 3) {
        cond = 4;
    } else {
        // Without drive data the record counts as 0, which gives condition 2.
        const uint8_t record = s.drive[index] ? s.drive[index]->record[DRIVE_RECORD_CONDITION] : 0;
        cond = record == 3 ? 3 : record == 1 ? 1 : 2;
    }
    array_set(obj, S_COND, cond);
    // One value per slot: each spare updated overwrites the one before, and controller_condition
    // reads what is left.
    s.spare_condition = static_cast<uint8_t>(cond);

    int32_t percent = -1;
    if (status != 4 && status != 3) {
        const uint32_t bit = extended_map() ? 1u << (d % ARRAY_MAX_DRIVES_PER_BUS) : (d < 32 ? 1u << d : 0u);
        each_logical_drive([&](unsigned m) {
            // Takes the highest percentage among the logical drives whose spare map is exactly
            // this one bit. If none match, or none is rebuilding, the result stays -1.
            if (s.ld_spare_map[m] == bit)
                percent = std::max(percent, s.ld_percent[m]);
            return true;
        });
    }
    array_set(obj, S_PERCENT, percent);
    array_obj_write_on_change(obj);
}

int spare_step(int stage, array_slot_state &s, unsigned d, int display, unsigned n)
{
    const array_controller &c = cur();
    if (stage == 1) {
        for (array_slot_state &slot : array().slots) {
            // The status is kept in bytes, so memset can set each to 4, inactive. A spare first
            // found failed, building or active therefore sends trap 3017.
            std::memset(slot.previous_spare_status, 4, sizeof slot.previous_spare_status);
            slot.spare_condition = 0;
        }
        return 0;
    }
    unsigned index;
    // Tested before the object is created, so a drive without a valid index leaves no object
    // behind; d is also the index into previous_spare_status.
    if (!identify_index(d, index) || d >= ARRAY_MAX_DRIVES)
        return -1;
    const std::string name = "spare." + std::to_string(owner_slot(c.slot)) + "." + std::to_string(display);
    obj_rec *obj = find_or_create(name, 2, kSpareItems);
    if (obj == nullptr) {
        say("\nSpare drive initialization failed, device: %s, inst: %d\n", c.name.c_str(), display);
        return -1;
    }
    if (stage == 2)
        return 0;
    update_spare(obj, s, d, index, display, n);
    return 0;
}

int spares_step(int stage)
{
    array_state &st = array();
    const array_controller &c = cur();
    const bool ext = extended_map() != 0;
    return each_sensed_logical_drive([&](array_slot_state &s, unsigned n) {
        // Bit 0 must be set for the logical drive to be handled. The values 17, 19 and 21 that
        // spare_state looks for all have it.
        if (!(st.ldrive_status.spare_flags & 0x01))
            return true;
        uint32_t slot_words[ARRAY_MAX_BUSES];
        uint16_t ld_words[ARRAY_MAX_BUSES];
        slot_spare_words(s, slot_words);
        ld_spare_words(s, n, ld_words);
        spare_choice chosen[ARRAY_MAX_DRIVES];
        const size_t count = choose_spares(ext, stage, slot_words, ld_words, s.ld_last_spare[n], plus_one(), chosen);
        for (size_t i = 0; i < count; ++i) {
            // Must come before spare_step, so that update_spare finds this pass's flags in the
            // table and not those of an earlier one.
            if (chosen[i].record)
                record_spare_status(c.slot, static_cast<int>(n), static_cast<int>(chosen[i].drive),
                                    st.ldrive_status.spare_flags);
            if (spare_step(stage, s, chosen[i].drive, chosen[i].id, n) != 0) {
                say("\nCan't get spare drive status, device: %s, slot: %d\n", c.name.c_str(), c.slot);
                // Returning false also ends the walk over the remaining logical drives and makes
                // the whole step return -1.
                if (!ext)
                    return false;  // the legacy map's loop ends; the extended one goes on
            }
        }
        return true;
    });
}

}  // namespace

ld_status ld_status_of(uint8_t byte)
{
    // Indexed by the raw byte, so the published value is the byte plus two: 5 gives 7,
    // "Rebuilding." The table ends at 12, and a larger byte gives 1.
    static constexpr ld_status kStatus[] = {
        {2, "OK."},          {3, "Failed."},      {4, "Unconfigured."}, {5, "Recovering."},
        {6, "Ready for rebuilt."}, {7, "Rebuilding."}, {8, "Wrong drive."}, {9, "Bad connect."},
        {10, "Overheating."}, {11, "Shutdown."},  {12, "Expanding."},   {13, "NotAvailable."},
        {14, "QueuedForExpansion."},
    };
    return byte < std::size(kStatus) ? kStatus[byte] : ld_status{1, "Unknown status."};
}

// An unlisted code gives 1, and that has an effect elsewhere: list_spare_ids returns no spares for
// it.
int ld_fault_tolerance(uint16_t code)
{
    switch (code) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 3;
    case 3: return 5;
    case 5: return 7;
    default: return 1;
    }
}

// 250 blocks left of 1000 give 75. The remaining share is rounded down, so 1 block left of 1000
// already shows 100. An unknown size gives -1, which callers treat as no rebuild, and more blocks
// left than the size gives 0.
int32_t ld_percent_rebuilt(uint32_t blocks_left, uint32_t size)
{
    if (size == 0)
        return -1;
    if (blocks_left > size)
        return 0;
    return static_cast<int32_t>(100 - static_cast<uint64_t>(blocks_left) * 100 / size);
}

// A count of 600 over 300 samples gives 20. The product is formed in 64 bits because a count above
// 429496729 times ten would overflow 32.
uint32_t ld_perf_rate(uint32_t count, uint32_t samples)
{
    return samples == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(count) * 10 / samples);
}

int ld_condition_of(int status, bool member_failed, bool member_violated)
{
    switch (status) {
    case 2:
        // A failed member or one past a threshold matters only here; every other status already
        // has a worse or unknown condition.
        return member_failed || member_violated ? 3 : 2;
    case 3: case 4: case 8: case 9: case 11:
        return 4;
    case 5: case 6: case 7: case 10: case 12: case 13: case 14:
        return 3;
    default:
        return 1;
    }
}

// The legacy map lists all spares of the slot, whichever logical drive is asked about. The
// extended map lists at most one per bus, the one assigned to this logical drive. Returns the
// number of ids written.
size_t list_spare_ids(bool extended, int fault_tolerance, const uint32_t slot_spares[ARRAY_MAX_BUSES],
                      const uint16_t ld_spares[ARRAY_MAX_BUSES], bool plus_one, uint8_t out[ARRAY_MAX_DRIVES])
{
    size_t count = 0;
    if (fault_tolerance == 1)
        return 0;
    const unsigned add = plus_one ? 1 : 0;
    if (!extended) {
        for (unsigned d = 0; d < ARRAY_LEGACY_DRIVES; ++d)
            if (slot_spares[0] >> d & 1u)
                out[count++] = static_cast<uint8_t>(d + add);
        return count;
    }
    for (unsigned bus = 0; bus < ARRAY_MAX_BUSES; ++bus) {
        if (slot_spares[bus] == 0)
            continue;
        // The logical drive's word must be exactly one bit that is also a spare of the slot. With
        // slot word 0x0018, a word of 0x0008 matches target 3, while 0x0018 matches none.
        for (unsigned t = 0; t < ARRAY_MAX_DRIVES_PER_BUS && count < ARRAY_MAX_DRIVES; ++t)
            if (ld_spares[bus] != 0 && ld_spares[bus] == (slot_spares[bus] & (1u << t)))
                out[count++] = static_cast<uint8_t>(bus * ARRAY_MAX_DRIVES_PER_BUS + t + add);
    }
    return count;
}

size_t list_member_ids(bool extended, const sense_config_reply &cfg, const uint32_t slot_spares[ARRAY_MAX_BUSES],
                       bool plus_one, uint8_t out[ARRAY_MAX_DRIVES])
{
    size_t count = 0;
    const unsigned add = plus_one ? 1 : 0;
    if (!extended) {
        for (unsigned d = 0; d < ARRAY_LEGACY_DRIVES; ++d)
            if (cfg.drive_map >> d & 1u)
                out[count++] = static_cast<uint8_t>(d + add);
        return count;
    }
    for (unsigned bus = 0; bus < ARRAY_MAX_BUSES; ++bus)
        for (unsigned t = 0; t < ARRAY_MAX_DRIVES_PER_BUS && count < ARRAY_MAX_DRIVES; ++t)
            if ((cfg.bus_drive_map[bus] >> t & 1u) && !(slot_spares[bus] >> t & 1u))
                out[count++] = static_cast<uint8_t>(bus * ARRAY_MAX_DRIVES_PER_BUS + t + add);
    return count;
}

// With last_id 0 every candidate is taken and none is marked for recording. Otherwise only the
// candidate whose published id equals last_id is taken, and it is marked, so flags are recorded
// just for the spare that update_log listed.
size_t choose_spares(bool extended, int stage, const uint32_t slot_spares[ARRAY_MAX_BUSES],
                     const uint16_t ld_spares[ARRAY_MAX_BUSES], int32_t last_id, bool plus_one,
                     spare_choice out[ARRAY_MAX_DRIVES])
{
    size_t count = 0;
    const int add = plus_one ? 1 : 0;
    auto take = [&](unsigned d) {
        const int id = static_cast<int>(d) + add;
        if (last_id == 0)
            out[count++] = {d, id, false};
        else if (id == last_id)
            out[count++] = {d, id, true};
    };
    if (!extended) {
        if (slot_spares[0] == 0)
            return 0;
        for (unsigned d = 0; d < ARRAY_LEGACY_DRIVES; ++d)
            if (slot_spares[0] >> d & 1u)
                take(d);
        return count;
    }
    for (unsigned bus = 0; bus < ARRAY_MAX_BUSES; ++bus) {
        if (slot_spares[bus] == 0)
            continue;
        for (unsigned t = 0; t < ARRAY_MAX_DRIVES_PER_BUS && count < ARRAY_MAX_DRIVES; ++t) {
            // Up to stage 2 any spare of the slot is a candidate, so objects can be created before
            // update_log has stored ids. Later stages require the logical drive's own single-bit
            // word.
            const bool chosen = stage <= 2 ? (slot_spares[bus] >> t & 1u) != 0
                                           : ld_spares[bus] != 0 && ld_spares[bus] == (slot_spares[bus] & (1u << t));
            if (chosen)
                take(bus * ARRAY_MAX_DRIVES_PER_BUS + t);
        }
    }
    return count;
}

// Updates the row with the same key or appends a new one. In a full table existing rows can still
// be updated, while a new one is dropped with one message; the result is 0 in each case.
int record_spare_status(int slot, int logical_drive, int spare, int status)
{
    for (spare_row &row : g_spare_rows)
        if (row.slot == static_cast<uint32_t>(slot) && row.logical_drive == static_cast<uint32_t>(logical_drive) &&
            row.spare == static_cast<uint32_t>(spare)) {
            row.status = static_cast<uint32_t>(status);
            return 0;
        }
    if (g_spare_rows.size() >= kSpareRows) {
        if (!g_spare_table_full_told) {
            g_spare_table_full_told = true;
            std::fprintf(stderr,
                         "vsxarrayd: the spare status table is full (%zu rows); the row of slot %d, logical drive %d, "
                         "spare %d is dropped\n",
                         kSpareRows, slot, logical_drive, spare);
        }
        return 0;
    }
    // Reserves the full size once, so later appends never reallocate.
    if (g_spare_rows.capacity() < kSpareRows)
        g_spare_rows.reserve(kSpareRows);
    g_spare_rows.push_back({static_cast<uint32_t>(slot), static_cast<uint32_t>(logical_drive),
                            static_cast<uint32_t>(spare), static_cast<uint32_t>(status)});
    return 0;
}

// A missing row prints a message and gives -1. update_spare discards the result, so there only the
// message has an effect.
int GetSpareStatus(int slot, int logical_drive, int spare)
{
    for (const spare_row &row : g_spare_rows)
        if (row.slot == static_cast<uint32_t>(slot) && row.logical_drive == static_cast<uint32_t>(logical_drive) &&
            row.spare == static_cast<uint32_t>(spare))
            return static_cast<int>(row.status);
    std::fprintf(stderr, "GetSpareStatus Error: slot %d logic drive id %d spare id %d \n", slot, logical_drive, spare);
    return -1;
}

int spare_state(int slot, int spare)
{
    bool active = false;
    for (const spare_row &row : g_spare_rows) {
        if (row.slot != static_cast<uint32_t>(slot) || row.spare != static_cast<uint32_t>(spare))
            continue;
        // Building wins over active: one logical drive with 17 or 19 gives 5 at once, even if
        // another row for this spare holds 21. With neither, the result is 4, as it is when the
        // spare has no row.
        if (row.status == 19 || row.status == 17)
            return 5;
        active = active || row.status == 21;
    }
    return active ? 6 : 4;
}

size_t spare_status_rows() { return g_spare_rows.size(); }

// Also rearms the message for a full table.
void spare_status_reset()
{
    g_spare_rows.clear();
    g_spare_table_full_told = false;
}

// These two have external linkage so that the step table can reach the functions kept inside the
// unnamed namespace.
int logical_drives_object_step(int stage) { return logical_drives_step(stage); }
int spares_object_step(int stage) { return spares_step(stage); }
