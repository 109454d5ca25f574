// The event log group: health/event_log_status, health/event_log.<number>,
// the processor marks, traps 6029 and 6046 and the severity SET (see
// eventlog.h).
#include "eventlog.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/cevt.h>

#include "agent.h"
#include "agent_obj.h"
#include "envmond.h"
#include "event_text.h"
#include "event_walk.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_groups.h"
#include "log.h"
#include "rom.h"
#include "seheshm.h"

namespace {

// Polls the event log device and mirrors its entries as agent objects, one per entry number,
// beside one status object. After a first full read, each poll compares the device's counter with
// the one kept in g: no change reuses the kept list, one step reads only the newest entry, and
// anything else reads the whole log again. A successful read then rewrites the processor marks,
// sends traps for newly seen memory or accelerator faults and gives the log's condition. The
// severity SET works apart from the poll: it rereads the entry from the device, changes it there
// and then updates the object.
constexpr char STATUS_OBJECT[] = "event_log_status";
constexpr char ENTRY_KIND[] = "event_log";

enum : uint16_t { ITEM_SUPPORTED = 0, ITEM_CONDITION = 1 };
enum : uint16_t {
    ITEM_NUMBER = 0,
    ITEM_SEVERITY = 1,
    ITEM_CLASS = 2,
    ITEM_CODE = 3,
    ITEM_COUNT = 4,
    ITEM_INITIAL = 5,
    ITEM_UPDATE = 6,
    ITEM_DESC = 7,
    ITEM_FREE_FORM = 8,
};

constexpr int32_t LOG_SUPPORTED = 3;
// One below SEVERITY_MARKS, so an entry listed with this severity neither marks a processor nor
// counts toward a trap.
constexpr int32_t SEVERITY_REPAIRED = 6;
constexpr uint8_t SEVERITY_MARKS = 7;   // entries at or above it mark processors and raise traps
constexpr uint16_t CLASS_POST = 10;
constexpr char POST_VARIABLE[] = "VXHPMS";
constexpr uint32_t POST_VARIABLE_LENGTH = 9;

constexpr uint32_t STATUS_DATA_SIZE = 8;
constexpr agent_item STATUS_ITEMS[] = {
    {ITEM_SUPPORTED, "vdnHeEventLogSupported", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ITEM_CONDITION, "vdnHeEventLogCondition", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
};

constexpr uint32_t ENTRY_DATA_SIZE = 420;
constexpr size_t DESC_SIZE = health::kEventTextSize;
static_assert(DESC_SIZE == 256);
constexpr size_t FREE_FORM_MAX = 128;
// The count of valid free-form bytes lies behind the last item (288 + 128 = 416) and no item
// describes it; its 4 bytes bring the data to 420.
constexpr uint32_t FREE_FORM_COUNT_AT = 416;
constexpr agent_item ENTRY_ITEMS[] = {
    {ITEM_NUMBER, "vdnHeEventLogEntryNumber", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ITEM_SEVERITY, "vdnHeEventLogEntrySeverity", ITEM_SIGNED, ACCESS_RDWR, 4, 4, event_severity_set},
    {ITEM_CLASS, "vdnHeEventLogEntryClass", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {ITEM_CODE, "vdnHeEventLogEntryCode", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {ITEM_COUNT, "vdnHeEventLogEntryCount", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
    {ITEM_INITIAL, "vdnHeEventLogInitialTime", ITEM_RAW, ACCESS_RD, 6, 20, nullptr},
    {ITEM_UPDATE, "vdnHeEventLogUpdateTime", ITEM_RAW, ACCESS_RD, 6, 26, nullptr},
    {ITEM_DESC, "vdnHeEventLogErrorDesc", ITEM_STRING, ACCESS_RD, DESC_SIZE, 32, nullptr},
    {ITEM_FREE_FORM, "vdnHeEventLogFreeFormData", ITEM_RAW, ACCESS_RD, FREE_FORM_MAX, 288, nullptr},
};

// The {class, code} pairs that count toward the log's condition.
struct event_pair {
    uint16_t event_class, code;
};
constexpr event_pair CONDITION_PAIRS[] = {
    {3, 1},  {3, 2},  {3, 3},  {3, 5},  {3, 6},  {3, 8},  {3, 9},  {4, 1},  {5, 1},  {5, 2},  {6, 1},
    {7, 1},  {7, 2},  {7, 3},  {7, 4},  {8, 1},  {9, 5},  {9, 7},  {11, 2}, {11, 3}, {11, 7}, {11, 12},
    {13, 1}, {13, 2}, {13, 3}, {14, 1}, {14, 2}, {14, 3}, {14, 4}, {20, 1}, {20, 2},
};
static_assert(std::size(CONDITION_PAIRS) == 31);

constexpr event_pair MEMORY_THRESHOLD = {3, 1};
constexpr event_pair ACCELERATOR_PARITY = {4, 1};
constexpr event_pair PROCESSOR_THRESHOLD = {5, 1};

constexpr char MEMORY_TRAP_TEXT[] = "A correctable memory log entry indicates a memory module needs to be replaced.";
constexpr char ACCELERATOR_TRAP_TEXT[] = "Cache accelerator parity error occured. A cache module needs to be replaced.";

constexpr uint32_t ONE_ENTRY_BLOCK = 312;
constexpr uint32_t READ_ALL_START = 32768;
constexpr uint32_t READ_ALL_STEP = 4096;
constexpr uint32_t READ_ALL_LIMIT = 1u << 20;   // largest block a whole-log read asks for
constexpr size_t MIN_ENTRY = 6;                 // the length and the number

using entry_bytes = std::vector<uint8_t>;

// An entry's header; bytes the entry lacks read as 0.
evt_entry header_of(const uint8_t *entry, size_t length)
{
    // The zeros stand in for what a short entry lacks: a 6-byte one still gives its number, while
    // class and code come out 0 and match no pair.
    uint8_t head[EVT_ENTRY_HEADER] = {};
    std::memcpy(head, entry, std::min(length, EVT_ENTRY_HEADER));
    evt_entry e;
    std::memcpy(&e, head, sizeof e);
    return e;
}
evt_entry header_of(const entry_bytes &entry) { return header_of(entry.data(), entry.size()); }

bool is(const evt_entry &e, event_pair pair) { return e.event_class == pair.event_class && e.code == pair.code; }

uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Takes the size from the block, so the block must have its final length before the call. Only the
// front is overwritten; what follows stays, which lets the severity SET send back the entry it has
// just read.
void request_header(std::vector<uint8_t> &block, uint32_t operation, uint32_t number, uint32_t capacity)
{
    evt_request head{};
    head.size = static_cast<uint32_t>(block.size());
    head.operation = operation;
    head.number = number;
    // The field has 16 bits. A whole-log read at a = 65536 asks for 65574, which goes out as 65535
    // instead of wrapping to 38.
    head.capacity = static_cast<uint16_t>(std::min<uint32_t>(capacity, 0xFFFF));
    std::memcpy(block.data(), &head, sizeof head);
}

// What survives between polls. The status tells which device state the list was last read at, so
// the two must move together; the trap states remember which faults were already reported.
struct group_state {
    bool first_read = true;
    std::array<uint8_t, EVT_STATUS_KEPT> status{};
    bool status_created = false;
    condition_latch latch;
    std::array<uint8_t, STATUS_DATA_SIZE> status_copy{};
    int32_t memory_trap_state = COND_OK;
    int32_t accelerator_trap_state = COND_OK;
    std::map<uint32_t, entry_bytes> list;   // by entry number, ascending
    bool malformed_logged = false;
};

group_state g;
eventlog_trap_sender g_send = send_trap;

int passthrough(std::vector<uint8_t> &block)
{
    return health_request(g_health_dev.cevt, EVT_PASSTHROUGH, block.data());
}

// Reads entry n into block (its entry at offset 16). 0, or the error.
int read_one(uint32_t n, std::vector<uint8_t> &block)
{
    block.assign(ONE_ENTRY_BLOCK, 0);
    // The capacity stays 18 bytes below the block size, here 312 - 18 = 294. The retry keeps the
    // same distance: an entry of 400 bytes gets a block of 418.
    request_header(block, EVT_OP_READ_ONE, n, ONE_ENTRY_BLOCK - 18);
    int rc = passthrough(block);
    // A request can fail with -1 and errno or return the error itself; both forms become one code,
    // taken before another call can change errno.
    int error = rc == -1 ? errno : rc;
    if (rc != 0 && error == EVT_ERR_TOO_SMALL) {
        // After a too-small error the entry's length word is read as the room needed. There is one
        // retry with that size, and its result is final.
        const uint32_t needed = get16(block.data() + EVT_REQUEST_HEADER);
        block.assign(needed + 18, 0);
        request_header(block, EVT_OP_READ_ONE, n, needed);
        rc = passthrough(block);
        error = rc == -1 ? errno : rc;
    }
    if (rc != 0)
        return error != 0 ? error : -1;
    const size_t length = get16(block.data() + EVT_REQUEST_HEADER);
    // reply_entry copies as many bytes as this word says without checking, so a length beyond the
    // reply has to be refused here. The 312-byte block accepts lengths from 6 to 296.
    if (length < MIN_ENTRY || length > block.size() - EVT_REQUEST_HEADER) {
        agentlog_fprintf(stderr, "event log: entry %u of %zu bytes does not fit its %zu-byte reply; refused\n", n,
                         length, block.size() - EVT_REQUEST_HEADER);
        return -1;
    }
    return 0;
}

entry_bytes reply_entry(const std::vector<uint8_t> &block)
{
    const uint8_t *entry = block.data() + EVT_REQUEST_HEADER;
    return entry_bytes(entry, entry + get16(entry));
}

// Reads the whole log into block. 0, or the error.
int read_all(std::vector<uint8_t> &block)
{
    // Each too-small answer adds 4096 bytes: the first block has 32824 bytes, the second 36920.
    // Another error ends the loop, and the limit stops it when the device keeps asking for more.
    for (uint32_t a = READ_ALL_START;; a += READ_ALL_STEP) {
        if (a + 56 > READ_ALL_LIMIT) {
            agentlog_fprintf(stderr, "event log: the whole log does not fit %u bytes; not read\n", READ_ALL_LIMIT);
            return -1;
        }
        block.assign(a + 56, 0);
        request_header(block, EVT_OP_READ_ALL, 0, a + 38);
        if (passthrough(block) == 0)
            return 0;
        const int error = errno;
        if (error != EVT_ERR_TOO_SMALL)
            return error != 0 ? error : -1;
    }
}

// Packs the year as two bytes, high byte first, whatever the host's byte order: century 20 and
// year 24 give 2024, stored as 07 E8 in hex. The other four bytes pass through unchanged.
void put_time(uint8_t *out, uint8_t century, uint8_t year, const uint8_t rest[4])
{
    const uint16_t full = static_cast<uint16_t>(century * 100 + year);
    out[0] = static_cast<uint8_t>(full >> 8);
    out[1] = static_cast<uint8_t>(full);
    std::memcpy(out + 2, rest, 4);
}

// Looks for the object before creating one, so an entry read again updates its object in place.
// The caller picks the list: a fresh one during a whole read, g.list for a single new entry. When
// no object can be made, the result is -1 and the list stays as it was.
int publish_event_entry(const entry_bytes &entry, std::map<uint32_t, entry_bytes> &list)
{
    const evt_entry e = header_of(entry);
    const std::string name = std::string(ENTRY_KIND) + "." + std::to_string(e.number);
    obj_rec *obj = agent_obj_find(name);
    if (obj == nullptr)
        obj = agent_obj_create(name, ENTRY_DATA_SIZE, ENTRY_ITEMS);
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, ITEM_NUMBER, e.number);
    agent_set_int(obj, ITEM_SEVERITY, e.severity);
    agent_set_int(obj, ITEM_CLASS, e.event_class);
    agent_set_int(obj, ITEM_CODE, e.code);
    agent_set_int(obj, ITEM_COUNT, e.count);
    uint8_t time[6];
    put_time(time, e.initial_century, e.initial_year, e.initial_rest);
    agent_set_raw(obj, ITEM_INITIAL, time, sizeof time);
    put_time(time, e.update_century, e.update_year, e.update_rest);
    agent_set_raw(obj, ITEM_UPDATE, time, sizeof time);
    char text[DESC_SIZE];
    health::event_entry_text(entry.data(), entry.size(), text, sizeof text);
    agent_set_text(obj, ITEM_DESC, text);
    // With a 28-byte header, a 40-byte entry gives 12 free-form bytes, a 200-byte one 128 of its
    // 172, and one that ends inside the header 0. The start pointer below is bounded too, so it
    // cannot pass the entry's end.
    const uint32_t free_form =
        entry.size() > EVT_ENTRY_HEADER ? std::min<uint32_t>(entry.size() - EVT_ENTRY_HEADER, FREE_FORM_MAX) : 0;
    agent_set_raw(obj, ITEM_FREE_FORM, entry.data() + std::min(entry.size(), EVT_ENTRY_HEADER), free_form);
    std::memcpy(obj_data(obj) + FREE_FORM_COUNT_AT, &free_form, 4);
    agent_obj_write(obj);
    const uint32_t number = e.number;   // a packed field: copied, never bound by reference
    list[number] = entry;
    return 0;
}

void delete_entry_object(uint32_t number)
{
    const std::string name = std::string(ENTRY_KIND) + "." + std::to_string(number);
    obj_rec *obj = agent_obj_find(name);
    if (obj == nullptr) {
        agentlog_fprintf(stderr, "Error: cannot find event log entry object in %s\n", name.c_str());
        return;
    }
    delete_obj(&obj_list, obj, 0);
}

// The gravest condition among the listed pairs; other entries do not count, however severe. It
// relies on the condition constants rising from COND_OK to COND_FAILED, and can stop at the latter
// because nothing exceeds it. An empty list gives COND_OK.
int32_t event_log_condition(const std::map<uint32_t, entry_bytes> &list)
{
    int32_t condition = COND_OK;
    for (const auto &[number, entry] : list) {
        const evt_entry e = header_of(entry);
        const bool counts = std::any_of(std::begin(CONDITION_PAIRS), std::end(CONDITION_PAIRS),
                                        [&](event_pair p) { return is(e, p); });
        if (counts)
            condition = std::max(condition, severity_to_condition(e.severity));
        if (condition == COND_FAILED)
            break;
    }
    return condition;
}

// Works the marks and fault flags out from the entire list each time, so an entry that left the
// list or fell below severity 7 stops counting without any bookkeeping of its own.
void marks_and_traps()
{
    std::vector<uint8_t> marks;   // (slot, socket) pairs
    bool memory = false, accelerator = false;
    for (const auto &[number, entry] : g.list) {
        const evt_entry e = header_of(entry);
        if (e.severity < SEVERITY_MARKS)
            continue;
        // Socket at byte 28, slot at 29: only when the entry has them.
        if (is(e, PROCESSOR_THRESHOLD) && entry.size() >= EVT_ENTRY_HEADER + 2) {
            // Byte 29 goes in before byte 28 because the pairs are handed on with the slot first.
            marks.push_back(entry[EVT_ENTRY_HEADER + 1]);
            marks.push_back(entry[EVT_ENTRY_HEADER]);
        }
        memory = memory || is(e, MEMORY_THRESHOLD);
        accelerator = accelerator || is(e, ACCELERATOR_PARITY);
    }
    seheshm_write_marks(reinterpret_cast<const uint8_t(*)[2]>(marks.data()), marks.size() / 2);

    // Sends a trap only on the step from OK to degraded. A fault that stays in the list is
    // reported once, several entries of one kind share one trap, and a pass without the fault
    // returns the state to OK so that a later one is reported again.
    const auto edge = [](int32_t &kept, bool now, const char *text, int32_t trap) {
        const int32_t state = now ? COND_DEGRADED : COND_OK;
        if (kept == COND_OK && state != COND_OK)
            g_send(nullptr, nullptr, 0, text, trap);
        kept = state;
    };
    edge(g.memory_trap_state, memory, MEMORY_TRAP_TEXT, EVT_MEMORY_TRAP);
    edge(g.accelerator_trap_state, accelerator, ACCELERATOR_TRAP_TEXT, EVT_ACCELERATOR_TRAP);
}

// The whole log into a new list; a failed read keeps the list and its
// objects. True when read.
bool read_whole_log()
{
    std::vector<uint8_t> block;
    if (const int error = read_all(block); error != 0) {
        agentlog_fprintf(stderr, "event log: reading the whole log failed, error %d\n", error);
        return false;
    }
    // Old objects go only after the new list is built. With 5, 6 and 7 kept and 6, 7 and 8 read, 8
    // gets an object, 6 and 7 are updated and 5 is deleted.
    std::map<uint32_t, entry_bytes> fresh;
    const bool clean = walk_event_entries(block.data(), block.size(), [&](const uint8_t *entry, size_t length) {
        publish_event_entry(entry_bytes(entry, entry + length), fresh);
    });
    // Logged once until the state is reset, so that a bad entry met on repeated reads does not
    // fill the log.
    if (!clean && !g.malformed_logged) {
        g.malformed_logged = true;
        agentlog_fprintf(stderr, "event log: malformed entry in the whole-log reply; the walk ends there\n");
    }
    for (const auto &[number, entry] : g.list)
        if (fresh.find(number) == fresh.end())
            delete_entry_object(number);
    g.list = std::move(fresh);
    return true;
}

// Gives -1 only when the status request fails. When reading entries fails it returns 0 and leaves
// condition alone, so the caller's COND_OTHER is what gets published.
int read_event_log(int32_t &condition)
{
    std::array<uint8_t, EVT_STATUS_BLOCK> block{};
    if (health_request(g_health_dev.cevt, EVT_JALOG, block.data()) != 0) {
        agentlog_fprintf(stderr, "ERROR: ioctl dev_cevt EVT_JALOG failed!\n");
        return -1;
    }
    std::array<uint8_t, EVT_STATUS_KEPT> status{};
    std::memcpy(status.data(), block.data(), status.size());
    evt_status now, before;
    std::memcpy(&now, status.data(), sizeof now);
    std::memcpy(&before, g.status.data(), sizeof before);

    bool whole = g.first_read;
    if (!g.first_read) {
        // From 41 to 42 the difference is 1 and the newest entry is enough. From 41 to 44 several
        // changes were missed, and a counter that went back gives a huge unsigned value; both lead
        // to a whole read.
        const uint32_t difference = now.counter - before.counter;
        if (difference == 0) {
            condition = event_log_condition(g.list);
            return 0;
        }
        whole = difference != 1;
    }
    if (whole) {
        if (!read_whole_log())
            return 0;   // condition stays 1; the next poll reads again
        g.first_read = false;
    } else {
        std::vector<uint8_t> reply;
        if (read_one(now.last_entry, reply) != 0)
            return 0;
        const entry_bytes entry = reply_entry(reply);
        const uint32_t number = header_of(entry).number;
        if (number != now.last_entry) {
            agentlog_fprintf(stderr, "ERROR: event number %lu not found!\n", static_cast<unsigned long>(now.last_entry));
            return 0;
        }
        publish_event_entry(entry, g.list);
    }
    // Stored only after the read succeeded. The failure returns above keep the old status, so the
    // next poll still sees a difference and tries again.
    g.status = status;
    marks_and_traps();
    condition = event_log_condition(g.list);
    return 0;
}

// Spares a write when neither status value changed. The copy starts as zeros while the supported
// item holds 3, so the first poll writes.
void write_when_changed(obj_rec *obj)
{
    const uint8_t *data = obj_data(obj);
    if (std::memcmp(data, g.status_copy.data(), g.status_copy.size()) == 0)
        return;
    agent_obj_write(obj);
    std::memcpy(g.status_copy.data(), data, g.status_copy.size());
}

}  // namespace

// Severities 9 to 14 are degraded and 15 upward failed; 8 and below, the repaired value 6
// included, are OK. An entry of severity 7 or 8 can therefore raise a trap while the condition
// stays OK.
int32_t severity_to_condition(int32_t severity)
{
    if (severity > 14)
        return COND_FAILED;
    if (severity > 8)
        return COND_DEGRADED;
    return COND_OK;
}

int poll_event_log()
{
    // A missing device is no error: the poll succeeds without creating a status object.
    if (g_health_dev.cevt < 0)
        return 0;
    int32_t condition = COND_OTHER;
    if (read_event_log(condition) != 0)
        return -1;
    obj_rec *obj = nullptr;
    if (!g.status_created) {
        g.status_created = true;
        obj = agent_obj_create(STATUS_OBJECT, STATUS_DATA_SIZE, STATUS_ITEMS);
    } else {
        obj = agent_obj_find(STATUS_OBJECT);
    }
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, ITEM_SUPPORTED, LOG_SUPPORTED);
    agent_set_int(obj, ITEM_CONDITION, condition);
    report_condition(g.latch, condition, SLOT_EVENT_LOG);
    write_when_changed(obj);
    return 0;
}

// Accepts one value, 6 for repaired, and works in two phases: the check validates without touching
// the device, the commit validates again and then makes the change.
int event_severity_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (obj == nullptr || item == nullptr || item->id != ITEM_SEVERITY || value == nullptr || length < 4)
        return -1;
    if (set_value_int32(value) != SEVERITY_REPAIRED)
        return -1;
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    const auto number = static_cast<uint32_t>(agent_get_int(obj, ITEM_NUMBER));
    std::vector<uint8_t> block;
    if (read_one(number, block) != 0)
        return -1;
    // The change is made to the entry as the device holds it now, not to the kept copy; a reply
    // for a different number is refused before anything is written.
    const evt_entry e = header_of(reply_entry(block));
    if (e.number != number)
        return -1;
    // The block carries the entry as read (its length word in the capacity
    // place), only its severity changed.
    request_header(block, EVT_OP_MODIFY, number, get16(block.data() + EVT_REQUEST_HEADER));
    block[EVT_REQUEST_HEADER + offsetof(evt_entry, severity)] = SEVERITY_REPAIRED;
    if (passthrough(block) != 0) {
        agentlog_fprintf(stderr, "set_action: EVT_PASSTHROUGH MODIFY ioctl failed! err=%dh\n", errno);
        return -1;
    }
    // A power-on entry also has its firmware variable overwritten with zeros. A failure there is
    // only logged, since the log entry itself is already changed by then.
    if (e.event_class == CLASS_POST) {
        const uint8_t zeros[POST_VARIABLE_LENGTH] = {};
        uint32_t post_length = POST_VARIABLE_LENGTH;
        if (ev_write(POST_VARIABLE, zeros, &post_length) != 0)
            agentlog_fprintf(stderr, "reset POST EV VXHPMS failed!\n");
    }
    // Comes last, so the object shows the repaired severity only after the device accepted it.
    agent_set_int(obj, ITEM_SEVERITY, SEVERITY_REPAIRED);
    return 0;
}

// Clears first_read along with the rest, so the next poll reads the whole log. It also puts the
// default trap sender back, so a test must install its own sender after this call.
void eventlog_reset_for_tests()
{
    g = group_state{};
    g_send = send_trap;
}

void eventlog_set_trap_sender(eventlog_trap_sender sender)
{
    g_send = sender != nullptr ? sender : send_trap;
}
