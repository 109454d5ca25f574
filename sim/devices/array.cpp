// The simulated array controllers: /dev/xra/c<n>d0 (vdnarray) and
// /dev/vrqif/c<n>d0 (vrqif), two front ends over one controller model, and
// the lines of /proc/devices for the loaded drivers.
//
// Profile, section "array" (the run's state's "array" lies over it, member
// by member, so `vsxsim inject array.controllers.1.drives.5.present false`
// changes the running machine):
//   drivers {vdnarray: {loaded, version "M.m.p"}, vrqif: {...}}
//   controllers [{driver "vdnarray"|"vrqif", node n, board_id, bdf "bb:dd.f",
//     firmware "1.50", hw_rev "B", extended_map, buses, drives_per_bus,
//     redundancy {configured, mode, error, active, pair [a, b]},
//     serial, board_serial,
//     drives [{bus, target, present, external, monitoring,
//              predicted_failure, block_size, blocks, model, serial, firmware,
//              transfer, width 8|16, speed async|fast|ultra|ultra2,
//              failed, threshold_passed, counters {name: value},
//              functional_tests [[a, b] x 3], thresholds {name: value,
//              monitored [names], violated [names]}}],
//     logical_drives [{members [drive list indices], spares [...],
//              fault_tolerance, status, cylinders, heads, sectors,
//              blocks_per_stripe, blocks, block_size, blocks_left,
//              spare_state idle|building|active, spare_failed,
//              replaced {"<spare position>": replaced position},
//              perf {writes, reads, queue_depth, cache_hits, cache_misses,
//              read_ahead, sectors_read, sectors_written}}]; status is a
//              name (ok, failed, unconfigured, recovering,
//              ready_for_rebuild, rebuilding, wrong_drive, bad_connect,
//              overheating, shutdown, expanding, not_available,
//              queued_for_expansion) or the status byte,
//     boxes [{bus, present, vendor, model, firmware, serial, text (7
//              characters), board_revision, fan ok|failed|degraded|absent,
//              temperature ok|degraded|failed|absent, side_panel
//              in_place|removed|absent, power_supply ok|degraded|absent}],
//     interface, daughter_board, access_module [byte 116, byte 117],
//     accelerator {status enabled|temporarily_disabled|
//              permanently_disabled|disabled|unknown, bad_data, error_code,
//              memory, read_memory, total_memory, scale, batteries {count,
//              failed, charging (bit masks)}, read_errors, write_errors},
//     perf {samples, version, cpu_busy, commands, latency},
//     blink_mode echo|count_down|zero (SENSE_BLINK_PDRIVE, below),
//     raw {"<COMMAND>[.<unit, drive or bus>]": {"<offset>": "hex"}}}]
// A drive's index is bus x 7 + target with the legacy map, bus x
// drives_per_bus + target with the extended one. A node exists while its
// controller is listed and its driver is loaded (the driver's "loaded" is
// not false).
//
// Faults, "array.faults.<controller index>" of the run's state:
//   <COMMAND> N | true      the next N (every) such command fails with EIO,
//                           the buffer untouched
//   status.<COMMAND> N      vrqif: the next N answer command status N... 1
//   pci_info N | true, driver_version N | true   those requests fail (EIO)
// Every request is logged decoded in the requests log, a spoilt one marked
// "injected".
#include <sys/array_cmd.h>
#include <sys/vrqif.h>
#include <sys/xra.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <optional>

#include "platform.h"
#include "sim_device.h"
#include "sim_internal.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

// A row drives a request from start to end: the code byte selects it, length sizes the zero-filled
// reply, and address tells address_of which request field numbers the target. The name is more
// than log text: take() looks faults up by it and reply_of finds "raw" overrides by it, so
// renaming a row breaks the profiles and fault settings that use the old name.
struct command_row {
    uint8_t code;
    const char *name;
    uint32_t length;
    // The address kinds: unit is the request's logical drive byte, drive is a drive index in the
    // top byte of the block number, bus is the whole block number. With none the address is 0, so
    // a raw key such as "ID_CTLR.0" also matches.
    enum { none, unit, drive, bus } address;
};
// A command without a row is refused with EINVAL by both front ends. A row without its own case in
// reply_of, such as START_PERF_MON, answers zeros apart from any raw bytes laid over them.
constexpr command_row kCommands[] = {
    {ID_LDRIVE, "ID_LDRIVE", ID_LDRIVE_LEN, command_row::unit},
    {ID_CTLR, "ID_CTLR", ID_CTLR_LEN, command_row::none},
    {SENSE_LDRIVE_STAT, "SENSE_LDRIVE_STAT", SENSE_LDRIVE_STAT_LEN, command_row::unit},
    {ID_PDRIVE, "ID_PDRIVE", ID_PDRIVE_LEN, command_row::drive},
    {BLINK_PDRIVE, "BLINK_PDRIVE", BLINK_LEN, command_row::none},
    {SENSE_BLINK_PDRIVE, "SENSE_BLINK_PDRIVE", BLINK_LEN, command_row::none},
    {SENSE_CONFIG, "SENSE_CONFIG", SENSE_CONFIG_LEN, command_row::unit},
    {SENSE_BUS_PARM, "SENSE_BUS_PARM", SENSE_BUS_PARM_LEN, command_row::bus},
    {SENSE_SUBSYS_INFO, "SENSE_SUBSYS_INFO", SENSE_SUBSYS_INFO_LEN, command_row::none},
    {SENSE_RED_CNTL_PARM, "SENSE_RED_CNTL_PARM", SENSE_RED_CNTL_PARM_LEN, command_row::none},
    {RET_PHYS_STAT, "RET_PHYS_STAT", RET_PHYS_STAT_LEN, command_row::drive},
    {RET_MP_THRESH, "RET_MP_THRESH", RET_MP_THRESH_LEN, command_row::drive},
    {RET_THRESH_VIOL, "RET_THRESH_VIOL", RET_THRESH_VIOL_LEN, command_row::none},
    {RET_MP_CNTL, "RET_MP_CNTL", RET_MP_CNTL_LEN, command_row::drive},
    {START_PERF_MON, "START_PERF_MON", PERF_LEN, command_row::none},
    {RET_PERF_INFO, "RET_PERF_INFO", PERF_LEN, command_row::none},
    {STOP_PERF_MON, "STOP_PERF_MON", PERF_LEN, command_row::none},
    {RET_POSTED_WRITE_STAT, "RET_POSTED_WRITE_STAT", RET_POSTED_WRITE_STAT_LEN, command_row::none},
};

// The pointer refers to the static table, so callers may keep it for the whole request. Both
// pass-through methods turn nullptr into EINVAL.
const command_row *command_of(uint8_t code)
{
    for (const command_row &row : kCommands)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Short names for the profile readers of sim_json.cpp.
const json &member_or_null(const json &v, const char *key) { return json_member_or_null(v, key); }
int64_t num(const json &v, const char *key, int64_t fallback) { return json_member_number(v, key, fallback); }
bool flag(const json &v, const char *key, bool fallback) { return json_member_flag(v, key, fallback); }
std::string text(const json &v, const char *key) { return json_member_text(v, key); }

// Type 0 is vdnarray and every other value is vrqif. The same text serves as the key under
// "drivers" and as the value of a controller's "driver", so both places in the profile must spell
// it this way.
const char *driver_key(int type) { return type == 0 ? "vdnarray" : "vrqif"; }

// The controller's geometry and drives as its ID_CTLR reply describes them.
struct model {
    // A reference and not a copy: the model must not outlive the controller's JSON. reply_of
    // builds one on its stack for each reply.
    const json &c;
    // Must stay declared before per_bus: members are initialised in declaration order, and the
    // default for drives_per_bus is read from this one (16 when extended, otherwise 7).
    bool extended;
    // Both are clamped to 0..255 because ID_CTLR reports each of them in a single byte.
    unsigned buses, per_bus;
    explicit model(const json &controller)
        : c(controller), extended(flag(controller, "extended_map", false)),
          buses(static_cast<unsigned>(std::clamp<int64_t>(num(controller, "buses", 2), 0, 255))),
          per_bus(static_cast<unsigned>(std::clamp<int64_t>(num(controller, "drives_per_bus", extended ? 16 : 7), 0, 255)))
    {
    }
    // Callers test is_array() before they iterate, since a controller may come without the list.
    const json &drives() const { return member_or_null(c, "drives"); }
    // Index of a listed drive, -1 when it cannot be numbered.
    int index_of(const json &d) const
    {
        // A drive that names no bus or target counts as bus 0, target 0.
        const int64_t b = num(d, "bus", 0), t = num(d, "target", 0);
        // The legacy map counts seven drives to a bus whatever drives_per_bus says. Bus 1 target 3
        // is therefore drive 1 x 7 + 3 = 10, while an extended map of 16 per bus makes it 16 + 3 =
        // 19.
        const unsigned per = extended ? per_bus : 7;
        // The limits match the replies: there are eight per-bus map words, and a request carries a
        // drive index in seven bits, so indices stop at 127. A target at or above the per-bus
        // count is refused because its index would collide with a drive of the next bus. With an
        // extended map and drives_per_bus 0 no drive gets a number.
        if (b < 0 || t < 0 || t >= per || b >= 8 || b * per + t >= 128)
            return -1;
        return static_cast<int>(b * per + t);
    }
    const json *drive(int index) const
    {
        // Finds a drive by its computed index, the number a request carries. When two entries
        // yield the same index, the first in the list wins.
        if (!drives().is_array())
            return nullptr;
        for (const json &d : drives())
            if (index_of(d) == index)
                return &d;
        return nullptr;
    }
    // Takes a position in the profile's "drives" list, as members, spares and replaced use it,
    // which differs from the drive index. If the list holds bus 0 target 0 and then bus 1 target
    // 0, position 1 is drive index 7 under the legacy map.
    const json *listed_drive(int64_t position) const
    {
        if (!drives().is_array() || position < 0 || static_cast<size_t>(position) >= drives().size())
            return nullptr;
        return &drives()[static_cast<size_t>(position)];
    }
    const json &logical_drives() const { return member_or_null(c, "logical_drives"); }
};

// Writes the low byte first: 0x1234 with width 2 at offset 10 gives 0x34 at 10 and 0x12 at 11.
// Higher bytes of the value are dropped, as are bytes that would fall past the end of the reply.
// The width must not exceed 8, the size of the shifted value.
void put(std::string &r, size_t at, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width && at + i < r.size(); ++i)
        r[at + i] = static_cast<char>(value >> (8 * i));
}

// Adds neither terminator nor padding. Longer text is cut at the width, and after shorter text the
// bytes keep what they held, which is zero in a fresh reply.
void put_text(std::string &r, size_t at, const std::string &t, size_t width)
{
    for (size_t i = 0; i < width && i < t.size() && at + i < r.size(); ++i)
        r[at + i] = t[i];
}

// A logical drive's status byte: a name or a number.
int ld_status_byte(const json &ld)
{
    // The position of a name is the status byte itself, "rebuilding" being 5, so the order must
    // not change and new names can only go at the end.
    static constexpr const char *kNames[] = {"ok",        "failed",      "unconfigured",  "recovering",     "ready_for_rebuild",
                                             "rebuilding", "wrong_drive", "bad_connect",   "overheating",    "shutdown",
                                             "expanding", "not_available", "queued_for_expansion"};
    const json *v = json_member(ld, "status");
    // A logical drive without a status is reported as 0, the same byte as "ok".
    if (!v)
        return 0;
    if (v->is_string())
        for (size_t i = 0; i < std::size(kNames); ++i)
            if (v->get<std::string>() == kNames[i])
                return static_cast<int>(i);
    // Reached by a numeric status, of which the low eight bits are kept, and by a text that
    // matched no name.
    return static_cast<int>(json_number(*v, 0) & 0xFF);
}

// The spare flags byte: bit 0 with spares; idle 0x01, building 0x13, active
// 0x15; "spare_failed" adds bit 3.
int spare_flags_of(const json &ld)
{
    const json &spares = member_or_null(ld, "spares");
    const std::string state = text(ld, "spare_state");
    // A recognised spare_state decides the flags even if no spares are listed. Without one, a
    // non-empty spares list alone gives 0x01. An active spare with spare_failed ends as 0x15 |
    // 0x08 = 0x1D.
    int flags = state == "building" ? 0x13 : state == "active" ? 0x15 : state == "idle" ? 0x01
                : spares.is_array() && !spares.empty() ? 0x01 : 0x00;
    if (flag(ld, "spare_failed", false))
        flags |= 0x08;
    return flags;
}

// The maps of a list of drive positions: legacy word and per-bus words.
void map_of(const model &m, const json &positions, uint32_t &legacy, uint16_t bus[8], bool only_absent = false)
{
    // Both outputs are cleared before anything can return, so callers may pass uninitialised
    // variables and still get empty maps when the list is missing.
    legacy = 0;
    // The size is spelled out because an array parameter is really a pointer, and sizeof bus would
    // give the pointer's size.
    std::memset(bus, 0, 8 * sizeof(uint16_t));
    if (!positions.is_array())
        return;
    for (const json &p : positions) {
        const json *d = m.listed_drive(json_number(p, -1));
        // With only_absent, a drive that is present and not failed is skipped, which leaves the
        // missing and failed ones. Positions that name no listed drive are skipped in either mode.
        if (!d || (only_absent && flag(*d, "present", true) && !flag(*d, "failed", false)))
            continue;
        const int i = m.index_of(*d);
        if (i < 0)
            continue;
        // Just one of the two forms is filled, according to the controller's map. In the legacy
        // word, bus 1 target 2 is index 9 and sets 0x200; indices from 32 up have no bit there.
        if (!m.extended) {
            if (i < 32)
                legacy |= 1u << i;
        } else if (m.per_bus > 0 && m.per_bus <= 16) {
            // Splits the index back into bus and target: index 19 with 16 drives per bus sets bit
            // 3 of word 1. The guard above avoids a division by zero and keeps the bit inside a
            // 16-bit word, and index_of has already held the bus below 8.
            bus[i / m.per_bus] |= static_cast<uint16_t>(1u << (i % m.per_bus));
        }
    }
}

// A name of a JSON list of texts.
bool listed_name(const json &list, const char *name)
{
    // Anything but a list counts as containing no names, so callers can pass an absent member, and
    // entries that are not text are passed over.
    if (!list.is_array())
        return false;
    for (const json &n : list)
        if (n.is_string() && n.get<std::string>() == name)
            return true;
    return false;
}

void put_accelerator(std::string &r, const json &a)
{
    const std::string status = text(a, "status");
    // The three status flags exclude one another. Any other status, "unknown" or a missing one
    // included, gives 0.
    uint32_t flags = status == "enabled" ? 1 : status == "temporarily_disabled" ? 2 : status == "permanently_disabled" ? 4 : 0;
    // "disabled" has a byte of its own and leaves the flag word without a status bit.
    if (status == "disabled")
        r[PW_DISABLED] = 1;
    // Added on top of the status bit: an enabled accelerator with bad data reports 1 | 8 = 9.
    if (flag(a, "bad_data", false))
        flags |= 8;
    put(r, PW_FLAGS, flags, 4);
    put(r, PW_ERROR_CODE, static_cast<uint64_t>(num(a, "error_code", 0)), 2);
    put(r, PW_MEMORY, static_cast<uint64_t>(num(a, "memory", 0)), 2);
    put(r, PW_READ_MEMORY, static_cast<uint64_t>(num(a, "read_memory", 0)), 2);
    put(r, PW_TOTAL_MEMORY, static_cast<uint64_t>(num(a, "total_memory", 0)), 2);
    r[PW_SCALE] = static_cast<char>(num(a, "scale", 0));
    const json &bat = member_or_null(a, "batteries");
    put(r, PW_BATTERIES, static_cast<uint64_t>(num(bat, "count", 0)), 2);
    put(r, PW_FAILED, static_cast<uint64_t>(num(bat, "failed", 0)), 2);
    put(r, PW_CHARGING, static_cast<uint64_t>(num(bat, "charging", 0)), 2);
    put(r, PW_READ_ERRORS, static_cast<uint64_t>(num(a, "read_errors", 0)), 2);
    put(r, PW_WRITE_ERRORS, static_cast<uint64_t>(num(a, "write_errors", 0)), 2);
}

void put_box(std::string &r, const json &box)
{
    put_text(r, BOX_VENDOR, text(box, "vendor"), 8);
    put_text(r, BOX_MODEL, text(box, "model"), 16);
    put_text(r, BOX_TEXT, text(box, "text"), 7);
    put_text(r, BOX_FIRMWARE, text(box, "firmware"), 4);
    put_text(r, BOX_SERIAL, text(box, "serial"), 25);
    r[BOX_BOARD_REVISION] = static_cast<char>(num(box, "board_revision", 0));
    uint8_t failures = 0, temperature = 0, sensors = 0, degraded = 0;
    // A part the profile doesn't mention counts as fitted and healthy; the profile must say
    // "absent" to take it away. A box that names none of the four reports sensors 0x0F and no
    // trouble bits.
    const std::string fan = json_member(box, "fan") ? text(box, "fan") : "ok";
    const std::string temp = json_member(box, "temperature") ? text(box, "temperature") : "ok";
    const std::string panel = json_member(box, "side_panel") ? text(box, "side_panel") : "in_place";
    const std::string power = json_member(box, "power_supply") ? text(box, "power_supply") : "ok";
    // The sensors byte tells which parts exist, one bit each for fan, temperature, side panel and
    // power supply, and the other three bytes tell what is wrong with them. A part's trouble bit
    // isn't always in the same byte: a degraded fan goes to BOX_FAN_DEGRADED, but a degraded power
    // supply goes to BOX_FAILURES. A degraded fan with an absent power supply gives sensors 0x07
    // and degraded 0x01.
    if (fan != "absent") sensors |= 0x01;
    if (fan == "failed") failures |= 0x01;
    if (fan == "degraded") degraded |= 0x01;
    if (temp != "absent") sensors |= 0x02;
    if (temp == "degraded") temperature |= 0x01;
    if (temp == "failed") temperature |= 0x02;
    if (panel != "absent") sensors |= 0x04;
    if (panel == "removed") failures |= 0x04;
    if (power != "absent") sensors |= 0x08;
    if (power == "degraded") failures |= 0x08;
    r[BOX_FAILURES] = static_cast<char>(failures);
    r[BOX_TEMPERATURE] = static_cast<char>(temperature);
    r[BOX_SENSORS] = static_cast<char>(sensors);
    r[BOX_FAN_DEGRADED] = static_cast<char>(degraded);
}

uint8_t transfer_of(const json &d)
{
    // The profile's "transfer" byte is the base and the named settings only add bits to it, so
    // bits already set there survive. With base 0, width 16 and speed ultra2 the result is 0x04 |
    // 0x88 = 0x8C. "async" and unknown speeds add nothing.
    uint8_t t = static_cast<uint8_t>(num(d, "transfer", 0));
    if (num(d, "width", 8) >= 16)
        t |= 0x04;
    const std::string speed = text(d, "speed");
    if (speed == "fast") t |= 0x08;
    if (speed == "ultra") t |= 0x48;
    if (speed == "ultra2") t |= 0x88;
    return t;
}

void put_drive_pages(std::string &r, const json &d, uint8_t command, uint32_t block)
{
    const json &tests = member_or_null(d, "functional_tests");
    if (command == RET_PHYS_STAT) {
        // Bit 16 of the block number selects the page. The drive index sits in the top byte of the
        // same number, so block 0x05010000 asks for page 1 of drive 5.
        const uint8_t page = (block & 0x10000) ? 1 : 0;
        if (page == 0)
            put_text(r, 0, text(d, "serial"), 39);
        else
            put_text(r, 20, text(d, "firmware"), 4);
        const json &counters = member_or_null(d, "counters");
        // A counter belongs to one page, and the table gives its place and width there. Counters
        // the drive doesn't list stay zero.
        for (const array_counter_row &row : kArrayCounters)
            if (row.page == page && json_member(counters, row.name))
                put(r, row.offset, static_cast<uint64_t>(num(counters, row.name, 0)), row.width);
        // Up to three test pairs are reported as 16-bit words at 136, 138 and 140. The page picks
        // the half of the pair: page 0 sends the first number of each and page 1 the second.
        if (tests.is_array())
            for (size_t i = 0; i < 3 && i < tests.size(); ++i)
                if (tests[i].is_array() && tests[i].size() == 2)
                    put(r, 136 + 2 * i, static_cast<uint64_t>(json_number(tests[i][page], 0)), 2);
        return;
    }
    const json &values = member_or_null(d, "thresholds");
    const json &monitored = member_or_null(values, "monitored");
    const json &violated = member_or_null(values, "violated");
    // One table serves both remaining commands: RET_MP_THRESH fills in the threshold values and
    // RET_MP_CNTL the control words. The continue below keeps control words out of a threshold
    // reply.
    for (const array_threshold_row &row : kArrayThresholds) {
        if (command == RET_MP_THRESH) {
            // A threshold_width of 0 marks a row that has no threshold value to report.
            if (row.threshold_width != 0 && json_member(values, row.name))
                put(r, row.threshold, static_cast<uint64_t>(num(values, row.name, 0)), row.threshold_width);
            continue;
        }
        uint32_t word = 0;
        // Rows whose name starts with "FunctTest" count as monitored as soon as the drive has a
        // functional_tests list, without being named under "monitored".
        if (listed_name(monitored, row.name) || (tests.is_array() && std::strncmp(row.name, "FunctTest", 9) == 0))
            word |= MP_MONITORED;
        // A violated threshold is reported as monitored too, even if the profile lists it just
        // under "violated".
        if (listed_name(violated, row.name))
            word |= MP_MONITORED | MP_VIOLATED;
        if (word != 0)
            put(r, row.control, word, row.control_width);
    }
}

std::string reply_of(const json &array, const json &c, const command_row &cmd, int address, uint32_t block)
{
    // The reply starts as zeros at the command's full length, and that is also the answer for a
    // drive, box or logical drive that can't be found, except where a case below says otherwise.
    // put and put_text check the length themselves; a direct r[n] = ... does not, so such an
    // offset must lie below the command's length in kCommands.
    std::string r(cmd.length, '\0');
    const model m(c);
    switch (cmd.code) {
    case ID_CTLR: {
        const json &lds = m.logical_drives();
        r[0] = static_cast<char>(lds.is_array() ? lds.size() : 0);
        put_text(r, 5, text(c, "firmware"), 4);
        uint32_t present = 0, external = 0;
        uint16_t bus[8] = {};
        if (m.drives().is_array())
            for (const json &d : m.drives()) {
                const int i = m.index_of(d);
                if (i < 0)
                    continue;
                // Checked before "present", so an external drive that is currently missing keeps
                // its external bit.
                if (i < 32 && flag(d, "external", false))
                    external |= 1u << i;
                if (!flag(d, "present", true))
                    continue;
                // The same choice of form as in map_of: the legacy word or the per-bus words,
                // never both. A change to the numbering has to be made in both places.
                if (!m.extended && i < 32)
                    present |= 1u << i;
                else if (m.extended && m.per_bus > 0 && m.per_bus <= 16)
                    bus[i / m.per_bus] |= static_cast<uint16_t>(1u << (i % m.per_bus));
            }
        put(r, 18, present, 4);
        put(r, 22, external, 4);
        put(r, 26, static_cast<uint64_t>(num(c, "board_id", 0)), 4);
        put_text(r, 40, text(c, "hw_rev"), 1);
        // Tells the reader which presence map to use: the word at 18 for the legacy map, or the
        // eight words at 54 to 69 for the extended one. The map that doesn't apply is all zero.
        r[41] = static_cast<char>(m.extended ? ID_CTLR_EXTENDED_MAP : 0);
        r[44] = static_cast<char>(m.buses);
        r[53] = static_cast<char>(m.per_bus);
        for (int b = 0; b < 8; ++b)
            put(r, 54 + 2 * b, bus[b], 2);
        r[113] = static_cast<char>(num(c, "daughter_board", 0));
        const json &module = member_or_null(c, "access_module");
        if (module.is_array() && module.size() == 2) {
            r[116] = static_cast<char>(json_number(module[0], 0));
            r[117] = static_cast<char>(json_number(module[1], 0));
        }
        const json &red = member_or_null(c, "redundancy");
        // Without a configured redundancy the bytes 105 to 108 stay zero, whatever the other
        // members say. Once it is configured, the mode defaults to 1.
        if (flag(red, "configured", false)) {
            r[105] = 1;
            r[106] = static_cast<char>(num(red, "mode", 1));
            r[107] = static_cast<char>(flag(red, "active", false) ? ID_CTLR_ACTIVE : 0);
            r[108] = static_cast<char>(num(red, "error", 0));
        }
        break;
    }
    case SENSE_RED_CNTL_PARM: {
        const json &pair = member_or_null(member_or_null(c, "redundancy"), "pair");
        // The pair is reported whether or not redundancy is marked configured, unlike the
        // redundancy bytes of ID_CTLR.
        if (pair.is_array() && pair.size() == 2) {
            r[120] = static_cast<char>(json_number(pair[0], 0));
            r[121] = static_cast<char>(json_number(pair[1], 0));
        }
        break;
    }
    case SENSE_LDRIVE_STAT:
    case SENSE_CONFIG:
    case ID_LDRIVE: {
        const json &lds = m.logical_drives();
        // Null for a unit past the end of the list. The three commands treat that differently: the
        // status reply says not configured, the configuration reply keeps at most the controller's
        // interface, and ID_LDRIVE stays zero.
        const json *ld = lds.is_array() && address >= 0 && static_cast<size_t>(address) < lds.size()
                             ? &lds[static_cast<size_t>(address)]
                             : nullptr;
        if (cmd.code == SENSE_LDRIVE_STAT) {
            if (!ld) {
                r[0] = LDRIVE_NOT_CONFIGURED;
                break;
            }
            r[0] = static_cast<char>(ld_status_byte(*ld));
            // Failed or absent members and spares.
            uint32_t legacy = 0, spares_legacy = 0;
            uint16_t bus[8], spares_bus[8];
            map_of(m, member_or_null(*ld, "members"), legacy, bus, true);
            map_of(m, member_or_null(*ld, "spares"), spares_legacy, spares_bus, true);
            // Members and spares share one map of missing or failed drives. Two bytes are written,
            // so this field covers the legacy indices 0 to 15.
            put(r, 1, legacy | spares_legacy, 2);
            for (int b = 0; b < 8; ++b)
                put(r, 539 + 2 * b, bus[b] | spares_bus[b], 2);
            put(r, 421, static_cast<uint64_t>(num(*ld, "blocks_left", 0)), 4);
            r[498] = static_cast<char>(spare_flags_of(*ld));
            // The drives the spares replaced: byte 499 + the spare's index.
            const json &replaced = member_or_null(*ld, "replaced");
            // Keys and values are both positions in the drives list, while the reply wants drive
            // indices on both sides. With a legacy map, a spare at bus 0 target 5 that took over
            // for bus 1 target 0 sets r[499 + 5] = 7.
            if (replaced.is_object())
                for (auto it = replaced.begin(); it != replaced.end(); ++it) {
                    // JSON object keys are text, so the key is wrapped in a json value for
                    // json_number to read.
                    const json *spare = m.listed_drive(json_number(json(it.key()), -1));
                    const json *gone = m.listed_drive(json_number(*it, -1));
                    const int si = spare ? m.index_of(*spare) : -1, gi = gone ? m.index_of(*gone) : -1;
                    // The limit of 32 keeps the bytes within 499 to 530, clear of the per-bus
                    // words that start at 539. Entries that name an unlisted or unnumbered drive
                    // are skipped.
                    if (si >= 0 && si < 32 && gi >= 0)
                        r[499 + static_cast<size_t>(si)] = static_cast<char>(gi);
                }
        } else if (cmd.code == SENSE_CONFIG) {
            // The interface belongs to the controller and not to a logical drive, so it is
            // answered for unit 0 before the check below, even when no logical drives are listed.
            if (address == 0)
                put(r, 4, static_cast<uint64_t>(num(c, "interface", 0)), 2);
            if (!ld)
                break;
            put(r, 12, static_cast<uint64_t>(num(*ld, "fault_tolerance", 0)), 2);
            put(r, 30, static_cast<uint64_t>(num(*ld, "cylinders", 0)), 2);
            r[32] = static_cast<char>(num(*ld, "heads", 0));
            r[44] = static_cast<char>(num(*ld, "sectors", 0));
            put(r, 50, static_cast<uint64_t>(num(*ld, "blocks_per_stripe", 32)), 2);
            put(r, 78, static_cast<uint64_t>(num(*ld, "blocks", 0)), 4);
            // Each list is written in both forms, members at 46 and 98, spares at 52 and 114.
            // Unlike the status reply, these maps include every numbered drive, healthy or not,
            // and the legacy word has its full four bytes.
            for (const char *which : {"members", "spares"}) {
                uint32_t legacy;
                uint16_t bus[8];
                map_of(m, member_or_null(*ld, which), legacy, bus);
                const bool members = which[0] == 'm';
                put(r, members ? 46 : 52, legacy, 4);
                for (int b = 0; b < 8; ++b)
                    put(r, (members ? 98 : 114) + 2 * b, bus[b], 2);
            }
        } else if (ld) {
            put(r, 0, static_cast<uint64_t>(num(*ld, "block_size", 512)), 2);
            put(r, 2, static_cast<uint64_t>(num(*ld, "blocks", 0)), 4);
        }
        break;
    }
    case ID_PDRIVE: {
        // The address is a drive index here, not a position in the list. A missing drive answers
        // with zeros and the command still succeeds.
        const json *d = m.drive(address);
        if (!d || !flag(*d, "present", true))
            break;
        put(r, 2, static_cast<uint64_t>(num(*d, "block_size", 512)), 2);
        put(r, 4, static_cast<uint64_t>(num(*d, "blocks", 0)), 4);
        put_text(r, 12, text(*d, "model"), 39);
        put_text(r, 52, text(*d, "serial"), 39);
        put_text(r, 92, text(*d, "firmware"), 8);
        r[103] = static_cast<char>(transfer_of(*d));
        // The two bits are independent: a drive can have a predicted failure without being marked
        // as monitoring.
        r[104] = static_cast<char>((flag(*d, "monitoring", false) ? PDRIVE_MONITORING : 0) |
                                   (flag(*d, "predicted_failure", false) ? PDRIVE_PREDICTED_FAILURE : 0));
        break;
    }
    case SENSE_BUS_PARM: {
        const json &boxes = member_or_null(c, "boxes");
        // The address is the bus number. A box marked not present leaves BOX_PRESENT at 0, and two
        // boxes listed for the same bus are written over each other in list order.
        if (boxes.is_array())
            for (const json &box : boxes)
                if (num(box, "bus", -1) == address && flag(box, "present", true)) {
                    r[BOX_PRESENT] = 1;
                    put_box(r, box);
                }
        break;
    }
    case RET_POSTED_WRITE_STAT:
        put_accelerator(r, member_or_null(c, "accelerator"));
        break;
    case RET_PERF_INFO: {
        const json &perf = member_or_null(c, "perf");
        put(r, PERF_SAMPLES, static_cast<uint64_t>(num(perf, "samples", 0)), 4);
        put(r, PERF_VERSION, static_cast<uint64_t>(num(perf, "version", 0)), 4);
        put(r, PERF_CPU_BUSY, static_cast<uint64_t>(num(perf, "cpu_busy", 0)), 4);
        put(r, PERF_COMMANDS, static_cast<uint64_t>(num(perf, "commands", 0)), 4);
        put(r, PERF_LATENCY, static_cast<uint64_t>(num(perf, "latency", 0)), 4);
        // Each logical drive's 64-byte entry at 88 + 64 n.
        const json &lds = m.logical_drives();
        // The eight words fill the first 32 bytes of each entry and the rest stays zero. The reads
        // of logical drive 1 are at 88 + 64 + 4 = 156. Logical drives from the 33rd on are left
        // out.
        if (lds.is_array())
            for (size_t n = 0; n < lds.size() && n < 32; ++n) {
                const json &lp = member_or_null(lds[n], "perf");
                static constexpr const char *kWords[] = {"writes", "reads", "queue_depth", "cache_hits",
                                                         "cache_misses", "read_ahead", "sectors_read", "sectors_written"};
                // The word order is the order of kWords, so reordering the names moves the values
                // in the reply.
                for (size_t w = 0; w < 8; ++w)
                    put(r, 88 + 64 * n + 4 * w, static_cast<uint64_t>(num(lp, kWords[w], 0)), 4);
            }
        break;
    }
    case RET_PHYS_STAT:
    case RET_MP_THRESH:
    case RET_MP_CNTL: {
        const json *d = m.drive(address);
        // All three replies stay zero for a drive that is unlisted or not present. The block
        // number is passed on for its page bit, which RET_PHYS_STAT alone uses.
        if (d && flag(*d, "present", true))
            put_drive_pages(r, *d, cmd.code, block);
        break;
    }
    case RET_THRESH_VIOL:
        if (m.drives().is_array())
            for (const json &d : m.drives()) {
                const int i = m.index_of(d);
                // One byte for each drive index, so with the legacy map bus 1 target 0 sets byte
                // 7. "present" plays no part here: a missing drive marked threshold_passed is
                // still reported.
                if (i >= 0 && static_cast<size_t>(i) < r.size() && flag(d, "threshold_passed", false))
                    r[static_cast<size_t>(i)] = 1;
            }
        break;
    case SENSE_SUBSYS_INFO:
        put_text(r, 44, text(c, "serial"), 32);
        put_text(r, 76, text(c, "board_serial"), 32);
        break;
    // Commands that return no data of their own. The two blink commands don't get here, since both
    // pass-through methods send them to blink() first.
    default:
        break;
    }
    (void)array;
    // Raw bytes laid over the reply: for every command, then for its address.
    const json &raw = member_or_null(c, "raw");
    // The order lets the specific key win: bytes under "ID_PDRIVE.3" replace those under
    // "ID_PDRIVE" for drive 3. Both come after the fields built above and so override them.
    for (const std::string &key : {std::string(cmd.name), std::string(cmd.name) + "." + std::to_string(address)}) {
        const json &bytes = member_or_null(raw, key.c_str());
        if (!bytes.is_object())
            continue;
        for (auto it = bytes.begin(); it != bytes.end(); ++it) {
            const int64_t at = json_number(json(it.key()), -1);
            std::string hex;
            // An entry is dropped whole if its offset can't be read, its value isn't hex text or
            // its bytes wouldn't all fit. An override can thus never lengthen the reply, which
            // callers copy into a buffer checked for the command's length.
            if (at < 0 || !it->is_string() || !sim_decode_hex(it->get<std::string>(), hex) ||
                static_cast<uint64_t>(at) + hex.size() > r.size())
                continue;
            std::memcpy(r.data() + at, hex.data(), hex.size());
        }
    }
    return r;
}

bool parse_bdf_text(const std::string &s, unsigned &bus, unsigned &dev, unsigned &fn)
{
    // %n stores how many characters were read, so text after the function number is refused:
    // "02:04.0" uses all 7 characters, while "02:04.0x" leaves one over. The device and function
    // limits are those of the packed devfn byte, five and three bits.
    int used = 0;
    return std::sscanf(s.c_str(), "%2x:%2x.%1x%n", &bus, &dev, &fn, &used) == 3 &&
           static_cast<size_t>(used) == s.size() && dev < 32 && fn < 8;
}

uint32_t version_number(const std::string &s)
{
    // Parts missing from the text stay 0, and an empty version gives 0.
    unsigned major = 0, minor = 0, patch = 0;
    std::sscanf(s.c_str(), "%u.%u.%u", &major, &minor, &patch);
    // "2.6.14" becomes 0x0002060E: major in the upper half, then one byte each for minor and
    // patch. Larger parts are cut to their field.
    return (major & 0xFFFF) << 16 | (minor & 0xFF) << 8 | (patch & 0xFF);
}

// One simulated node, made by the factories of register_array_device. It holds nothing but its
// identity: the controller, fault counts and blink times are looked up in the profile and the
// run's state on each request, so an injected change shows at the next ioctl without opening the
// node again.
class ArrayDevice final : public SimDevice {
public:
    ArrayDevice(int type, int node, size_t index) : type_(type), node_(node), index_(index) {}

    int ioctl(SimContext &ctx, unsigned long request, void *arg) override
    {
        // Read anew for every request, so the overlay below reflects the state at this moment.
        const json state = ctx.state.read();
        const json *over = json_member(state, "array");
        // Owns the merged JSON. The controllers, c and the model in reply_of refer into it, so it
        // has to live until the request is answered.
        const json array = overlay(member_or_null(ctx.profile, "array"), over ? *over : json());
        const json &controllers = member_or_null(array, "controllers");
        // The index was found when the device was made. The state can replace the list since then,
        // so it is checked again, and a controller that has gone gives ENODEV.
        if (!controllers.is_array() || index_ >= controllers.size())
            return refuse(ENODEV);
        const json &c = controllers[index_];
        if (!arg)
            return refuse(EFAULT);
        const bool xra = type_ == 0;
        if (request == (xra ? static_cast<unsigned long>(XRAPASSTHRU) : static_cast<unsigned long>(VRQIF_PASSTHRU)))
            return xra ? xra_pass(ctx, array, c, static_cast<uint8_t *>(arg)) : vrqif_pass(ctx, array, c, arg);
        if (request == (xra ? static_cast<unsigned long>(XRAGETPCIINFO) : static_cast<unsigned long>(VRQIF_GETPCIINFO))) {
            // The fault comes before the address is parsed, so a counted one is used up even when
            // the controller has no usable bdf. The log line tells the two kinds of EIO apart.
            if (take(ctx, "pci_info")) {
                log(ctx, "PCI information = -1 EIO injected");
                return refuse(EIO);
            }
            unsigned bus = 0, dev = 0, fn = 0;
            if (!parse_bdf_text(text(c, "bdf"), bus, dev, fn)) {
                log(ctx, "PCI information = -1 EIO (no bdf)");
                return refuse(EIO);
            }
            array_pci_info info{};
            info.bus = static_cast<uint8_t>(bus);
            // Device in the upper five bits, function in the lower three: device 4, function 1 is
            // 0x21.
            info.devfn = static_cast<uint8_t>(dev << 3 | fn);
            info.board_id = static_cast<uint32_t>(num(c, "board_id", 0));
            std::memcpy(arg, &info, sizeof info);
            log(ctx, "PCI information = 0");
            return 0;
        }
        if (request == (xra ? static_cast<unsigned long>(XRADRIVERVERSION) : static_cast<unsigned long>(VRQIF_GETDRIVVER))) {
            if (take(ctx, "driver_version")) {
                log(ctx, "driver version = -1 EIO injected");
                return refuse(EIO);
            }
            // Taken from the merged array, so a version set in the run's state takes effect here.
            // A driver without one reports 0.
            const uint32_t v = version_number(text(member_or_null(member_or_null(array, "drivers"), driver_key(type_)), "version"));
            std::memcpy(arg, &v, sizeof v);
            log(ctx, "driver version = 0");
            return 0;
        }
        return refuse(ENOTTY);
    }

private:
    // Fails the way a system call does, with the code in errno and -1 returned, so callers can
    // return its result directly.
    static int refuse(int e)
    {
        errno = e;
        return -1;
    }

    void log(SimContext &ctx, const std::string &line) const
    {
        char head[64];
        std::snprintf(head, sizeof head, "array c%d %s ", node_, type_ == 0 ? "xra" : "vrqif");
        ctx.log_request(head + line);
    }

    // One of a counted fault (N), or a standing one (true).
    bool take(SimContext &ctx, const std::string &key) const
    {
        // The key holds the controller's position in the list and not its node number: the second
        // listed controller is "array.faults.1." even if its node is c0.
        const std::string path = "array.faults." + std::to_string(index_) + "." + key;
        const json state = ctx.state.read();
        const json *seen = find_dotted(state, path);
        if (!seen)
            return false;
        // A boolean is a standing setting: true spoils each such request without being used up,
        // and false spoils none.
        if (seen->is_boolean())
            return seen->get<bool>();
        bool taken = false;
        // The count is looked up again inside the update, so the decrement works on the document
        // being changed and not on the copy read above. A count of 2 goes to 1 and then 0,
        // spoiling two requests; the third finds 0 and goes through.
        ctx.state.update([&](json &doc) {
            json *counter = find_dotted(doc, path);
            const int64_t n = counter ? json_number(*counter, 0) : 0;
            if (n <= 0)
                return;
            *counter = n - 1;
            taken = true;
        });
        return taken;
    }

    // The command's address for its reply and for raw keys.
    static int address_of(const command_row &cmd, uint8_t unit, uint32_t block)
    {
        // For example, block 0x05010000 of a drive command gives drive 5: the top bit of the block
        // is masked off and the page bit lower down is ignored.
        switch (cmd.address) {
        case command_row::unit:
            return unit;
        case command_row::drive:
            return static_cast<int>(block >> 24 & 0x7F);
        case command_row::bus:
            return static_cast<int>(block);
        default:
            return 0;
        }
    }

    std::string describe(const command_row &cmd, uint8_t unit, uint32_t block, uint32_t length) const
    {
        char line[128];
        std::snprintf(line, sizeof line, "%s unit %u block 0x%08X len %u", cmd.name, unit, block, length);
        return line;
    }

    int xra_pass(SimContext &ctx, const json &array, const json &c, uint8_t *block_bytes)
    {
        // The caller's block holds both request and reply: command at byte 0, unit at byte 2,
        // block number at 4 to 7, data from XRA_DATA_OFFSET. The address is kept as a number for
        // the range check below.
        const uintptr_t at = reinterpret_cast<uintptr_t>(block_bytes);
        const command_row *cmd = command_of(block_bytes[0]);
        if (!cmd) {
            log(ctx, "command 0x" + std::to_string(block_bytes[0]) + " = -1 EINVAL unknown");
            return refuse(EINVAL);
        }
        // The command byte has to be read first, because it decides how long the data is. The
        // comparison with UINT32_MAX must come before the cast, which would otherwise cut a high
        // address down to one that looks low.
        if (at > UINT32_MAX || !vsx::low_range_ok(static_cast<uint32_t>(at), XRA_BLOCK_EXTRA + cmd->length)) {
            log(ctx, std::string(cmd->name) + " = -1 EFAULT block outside low memory");
            return refuse(EFAULT);
        }
        const uint8_t unit = block_bytes[2] & 0x7F;
        uint32_t block;
        // Copied in the machine's own byte order, whereas the vrqif command block carries the
        // number high byte first.
        std::memcpy(&block, block_bytes + 4, sizeof block);
        const std::string what = describe(*cmd, unit, block, cmd->length);
        // Comes after the checks, so a request refused for its command or address doesn't use up a
        // counted fault.
        if (take(ctx, cmd->name)) {
            log(ctx, what + " = -1 EIO injected");
            return refuse(EIO);
        }
        // Blink commands read their data area as well as write it and touch the run's state, so
        // they bypass reply_of, and raw overrides don't apply to them.
        if (cmd->code == BLINK_PDRIVE || cmd->code == SENSE_BLINK_PDRIVE) {
            log(ctx, what + blink(ctx, c, cmd->code, block_bytes + XRA_DATA_OFFSET, true) + " = 0");
            return 0;
        }
        const std::string reply = reply_of(array, c, *cmd, address_of(*cmd, unit, block), block);
        std::memcpy(block_bytes + XRA_DATA_OFFSET, reply.data(), reply.size());
        log(ctx, what + " = 0");
        return 0;
    }

    int vrqif_pass(SimContext &ctx, const json &array, const json &c, void *arg)
    {
        vrqif_passthru_req req;
        // Works on a copy of the request. It is written back, with the status, on the paths that
        // return 0; a refused request leaves the caller's structure unchanged.
        std::memcpy(&req, arg, sizeof req);
        array_cmd_cdb cdb;
        std::memcpy(&cdb, req.cdb, sizeof cdb);
        const command_row *cmd = command_of(cdb.command);
        // Length and block number are stored high byte first: length bytes 0x02 0x00 mean 512.
        const uint32_t length = static_cast<uint32_t>(cdb.length[0] << 8 | cdb.length[1]);
        const uint32_t block = static_cast<uint32_t>(cdb.block[0]) << 24 | cdb.block[1] << 16 | cdb.block[2] << 8 | cdb.block[3];
        // The direction is held above the low six bits of the request field.
        const unsigned direction = req.request >> 6;
        if (!cmd || req.cdb_length != ARRAY_CDB_LENGTH) {
            log(ctx, "command " + std::to_string(cdb.command) + " = -1 EINVAL unknown");
            return refuse(EINVAL);
        }
        const std::string what = describe(*cmd, cdb.logical_drive, block, length) + " dir " + std::to_string(direction);
        // Three lengths have to agree, the request's buffer size, the one in the command block and
        // the table's, and the buffer must lie in low memory. After this a reply of the table's
        // length fits exactly.
        if (req.buffer_size != length || length != cmd->length || !vsx::low_range_ok(req.buffer, length)) {
            log(ctx, what + " = -1 EFAULT buffer size or address");
            return refuse(EFAULT);
        }
        if (take(ctx, cmd->name)) {
            log(ctx, what + " = -1 EIO injected");
            return refuse(EIO);
        }
        const std::string status_key = std::string("status.") + cmd->name;
        // A different failure from the one above: the ioctl succeeds and the command status is 1,
        // with the data buffer untouched. If both faults are set the EIO comes first, and the
        // status count is not spent on that request.
        if (take(ctx, status_key)) {
            req.status = 1;
            std::memcpy(arg, &req, sizeof req);
            log(ctx, what + " = 0 status 1 injected");
            return 0;
        }
        req.status = 0;
        if (cmd->code == BLINK_PDRIVE || cmd->code == SENSE_BLINK_PDRIVE) {
            // Sent to the controller: nothing comes back into the buffer.
            const std::string seen = blink(ctx, c, cmd->code, static_cast<uint8_t *>(vsx::low_ptr(req.buffer)),
                                           direction == VRQIF_DIR_FROM_CONTROLLER);
            std::memcpy(arg, &req, sizeof req);
            log(ctx, what + seen + " = 0");
            return 0;
        }
        // For any other direction the request succeeds with status 0 and the buffer stays as it
        // was.
        if (direction == VRQIF_DIR_FROM_CONTROLLER) {
            const std::string reply = reply_of(array, c, *cmd, address_of(*cmd, cdb.logical_drive, block), block);
            std::memcpy(vsx::low_ptr(req.buffer), reply.data(), reply.size());
        }
        std::memcpy(arg, &req, sizeof req);
        log(ctx, what + " = 0");
        return 0;
    }

    // BLINK_PDRIVE keeps {drive, time, at} under "array.blink.<controller
    // index>" of the run's state; SENSE_BLINK_PDRIVE answers (when answer)
    // by the controller's "blink_mode": "echo" (the buffer's time
    // unchanged, the default), "count_down" (the time of the BLINK less the
    // seconds since), "zero". The text for the request log.
    std::string blink(SimContext &ctx, const json &c, uint8_t code, uint8_t *data, bool answer) const
    {
        blink_buffer b;
        std::memcpy(&b, data, sizeof b);
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        const std::string key = std::to_string(index_);
        if (code == BLINK_PDRIVE) {
            // The first byte equal to 1 marks the drive to blink. If there is none, -1 is recorded
            // and logged.
            int drive = -1;
            for (size_t i = 0; i < sizeof b.drive && drive < 0; ++i)
                if (b.drive[i] == 1)
                    drive = static_cast<int>(i);
            ctx.state.update([&](json &doc) {
                json &array = doc["array"];
                // The state may have no "array" yet, and one that isn't an object couldn't take
                // the member set below, so it is replaced by an empty object.
                if (!array.is_object())
                    array = json::object();
                // Stored under the controller's list index, so a later BLINK_PDRIVE for the same
                // controller replaces the earlier time and start.
                array["blink"][key] = {{"drive", drive}, {"time", static_cast<uint32_t>(b.time)}, {"at", now}};
            });
            return " drive " + std::to_string(drive) + " time " + std::to_string(static_cast<uint32_t>(b.time));
        }
        // Leaves before the buffer is touched when the transfer direction doesn't bring data back.
        if (!answer)
            return "";
        const std::string mode = text(c, "blink_mode");
        // Any mode other than "zero" or "count_down", a missing one included, keeps this value and
        // so echoes the caller's time.
        uint32_t time = b.time;
        if (mode == "zero") {
            time = 0;
        } else if (mode == "count_down") {
            const json state = ctx.state.read();
            const json *seen = find_dotted(state, "array.blink." + key);
            // A BLINK of 60 recorded at second 1000 and asked about at 1025 leaves 60 - 25 = 35.
            // At 1100 the result would be -40, which the next line raises to 0. Without a recorded
            // BLINK the answer is 0.
            const int64_t left = seen ? num(*seen, "time", 0) - (now - num(*seen, "at", now)) : 0;
            time = static_cast<uint32_t>(std::max<int64_t>(left, 0));
        }
        // Writes the time field alone; the drive bytes stay as the caller sent them.
        std::memcpy(data + offsetof(blink_buffer, time), &time, sizeof time);
        return " time " + std::to_string(time);
    }

    // 0 for the xra front end, 1 for vrqif. It decides which request codes and which block layout
    // apply.
    int type_;
    // The number in the device path, used here for log lines.
    int node_;
    // Position in the "controllers" list. It also keys the faults and the blink record, so it
    // can't be swapped for the node number.
    size_t index_;
};

// The controller listed for a node of a loaded driver, by list index.
std::optional<size_t> controller_at(const json &profile, int type, int node)
{
    const json &array = member_or_null(profile, "array");
    // A driver the profile doesn't mention counts as loaded here, so its nodes exist.
    // driver_listed_loaded is stricter.
    if (!flag(member_or_null(member_or_null(array, "drivers"), driver_key(type)), "loaded", true))
        return std::nullopt;
    const json &controllers = member_or_null(array, "controllers");
    if (!controllers.is_array())
        return std::nullopt;
    // The first match wins if two controllers claim the same driver and node. A controller without
    // a node number gets -1, which matches none of the nodes registered below.
    for (size_t i = 0; i < controllers.size(); ++i)
        if (text(controllers[i], "driver") == driver_key(type) && num(controllers[i], "node", -1) == node)
            return i;
    return std::nullopt;
}

bool driver_listed_loaded(const json &array, const char *name)
{
    const json &d = member_or_null(member_or_null(array, "drivers"), name);
    // Needs an actual entry for the driver, so one that is merely left out of "drivers" gets no
    // line in /proc/devices although its nodes work.
    return d.is_object() && flag(d, "loaded", true);
}

}  // namespace

void register_array_device()
{
    // All 64 possible paths are registered, and whether a node exists is settled later by its
    // factory, which returns null when no loaded driver has a controller there.
    for (int type = 0; type < 2; ++type)
        for (int node = 0; node < 32; ++node) {
            char path[32];
            std::snprintf(path, sizeof path, type == 0 ? XRA_NODE_FORMAT : VRQIF_NODE_FORMAT, node);
            // type and node are captured by value because the factory runs after the loop
            // variables are gone. The index found here stays with the device.
            register_sim_device(path, [type, node](const json &profile) -> std::unique_ptr<SimDevice> {
                const std::optional<size_t> index = controller_at(profile, type, node);
                if (!index)
                    return nullptr;
                return std::make_unique<ArrayDevice>(type, node, *index);
            });
        }
    // /proc/devices: the profile's text, if any, and the loaded array drivers.
    register_sim_file("/proc/devices", [](SimContext &ctx, const std::string &, std::string &out) {
        const json *files = json_member(ctx.profile, "files");
        const json *base = files ? json_member(*files, "/proc/devices") : nullptr;
        // The driver lines are appended straight to this text, so a profile's own version should
        // end with a newline, or the first driver would join its last line.
        out = base && base->is_string() ? base->get<std::string>() : "Character devices:\n  1 mem\n  4 tty\n";
        const json &array = member_or_null(ctx.profile, "array");
        if (driver_listed_loaded(array, "vdnarray"))
            out += "254 xra\n";
        if (driver_listed_loaded(array, "vrqif"))
            out += "253 vrqif\n";
        return true;
    });
}

}  // namespace vsx::sim
