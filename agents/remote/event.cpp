// The board's event log: vtqm/entries (the number of entries, settable to
// 0 to clear the log on the board) and vtqm/event.N, one per entry from the
// newest (N = 0). Each poll probes the log for one entry; it is read whole
// only when its count or its newest entry's time moved.
#include <algorithm>
#include <cstring>
#include <vector>

#include "agent.h"
#include "agent_obj.h"
#include "log.h"
#include "remoted.h"
#include "tqm.h"

namespace {

constexpr char ENTRIES[] = "entries";
constexpr uint32_t ENTRIES_DATA_SIZE = 4;
constexpr uint16_t ENTRIES_TOTAL = 0;
constexpr agent_item ENTRIES_ITEMS[] = {
    {ENTRIES_TOTAL, "vdnRb2EventTotalEntries", ITEM_SIGNED, ACCESS_RDWR, 4, 0, entries_set},
};

constexpr char EVENT[] = "event";
constexpr uint32_t EVENT_DATA_SIZE = 115;
enum : uint16_t { E_INDEX = 0, E_NUMBER = 1, E_DATE = 2, E_MESSAGE = 3 };
constexpr uint16_t MESSAGE_SIZE = 100;
constexpr agent_item EVENT_ITEMS[] = {
    {E_INDEX, "vdnRb2EventLogIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {E_NUMBER, "vdnRb2EventLogNumber", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {E_DATE, "vdnRb2EventLogDate", ITEM_RAW, ACCESS_RD, 7, 8, nullptr},
    {E_MESSAGE, "vdnRb2EventLogMessage", ITEM_STRING, ACCESS_RD, MESSAGE_SIZE, 15, nullptr},
};

constexpr size_t ENTRY_LEN = sizeof(tqm_event_entry);
constexpr size_t REPLY_HEAD_LEN = sizeof(tqm_event_reply_hdr);
// The newest entry's time in a reply: the first entry's time word.
constexpr size_t NEWEST_TIME_AT = REPLY_HEAD_LEN + offsetof(tqm_event_entry, time);
constexpr size_t PROBE_LEN = REPLY_HEAD_LEN + ENTRY_LEN;

bool g_first_call = true;
bool g_first_read = true;
uint32_t g_full_count = 0;    // the count and newest time of the last full read
uint32_t g_full_time = 0;

enum : int { REFRESH_NO_OBJECT = -1 };

uint32_t u32_at(const std::vector<uint8_t> &reply, size_t at)
{
    uint32_t v = 0;
    if (at + sizeof v <= reply.size())
        std::memcpy(&v, reply.data() + at, sizeof v);
    return v;
}

// Command 15 for up to wanted entries; the reply area is sized for them.
int read_log(uint16_t wanted, std::vector<uint8_t> &reply)
{
    reply.assign(REPLY_HEAD_LEN + ENTRY_LEN * wanted, 0);
    tqm_event_req req{};
    req.minus_one = -1;
    req.wanted = wanted;
    return tqm_command(tqm_fd, TQM_CMD_EVENT_LOG, reinterpret_cast<const uint8_t *>(&req) + TQM_PKT_HDR_LEN,
                       sizeof req - TQM_PKT_HDR_LEN, reply.data(), reply.size());
}

// Removes vtqm/event.N from first on, up to the first one missing (the
// objects are always made from 0 without a gap).
void delete_events_from(uint32_t first)
{
    for (uint32_t n = first;; ++n) {
        obj_rec *obj = agent_obj_find(agent_obj_name(EVENT, static_cast<int>(n)));
        if (obj == nullptr)
            return;
        if (delete_obj(&obj_list, obj, 0) != 0)
            agentlog_fprintf(stderr, "vsxremoted : delete_obj() failed\n");
    }
}

int write_entries(uint32_t count)
{
    obj_rec *entries = agent_obj_find(ENTRIES);
    if (entries == nullptr)
        return REFRESH_NO_OBJECT;
    agent_set_int(entries, ENTRIES_TOTAL, count);
    agent_obj_write(entries);
    return TQM_OK;
}

// 1 done or unchanged, 2 error reply, 0 failure, -1 when an object cannot
// be made.
int refresh()
{
    std::vector<uint8_t> reply;
    int rc = read_log(1, reply);
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : rb2_cntrl_set():TQM_SENDPKT ioctl failed\n");
        return TQM_FAILED;
    }
    if (rc == TQM_ERROR_REPLY)
        return TQM_ERROR_REPLY;
    tqm_event_reply_hdr head;
    std::memcpy(&head, reply.data(), sizeof head);
    const uint32_t count = head.count;
    const uint32_t newest = u32_at(reply, NEWEST_TIME_AT);
    if (!g_first_read && count == g_full_count && newest == g_full_time)
        return TQM_OK;
    if (write_entries(count) != TQM_OK)
        return REFRESH_NO_OBJECT;
    if (count == 0) {
        // An emptied log: nothing to read, and no entry objects stay.
        delete_events_from(0);
        g_full_count = 0;
        g_full_time = newest;
        g_first_read = false;
        return TQM_OK;
    }

    // A reply of more entries would not fit its 16-bit length.
    const uint16_t wanted = static_cast<uint16_t>(std::min<size_t>(count, TQM_EVENT_MAX_WANTED));
    rc = read_log(wanted, reply);
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : rb2_cntrl_set():TQM_SENDPKT ioctl failed\n");
        return TQM_FAILED;
    }
    if (rc == TQM_ERROR_REPLY)
        return TQM_ERROR_REPLY;
    std::memcpy(&head, reply.data(), sizeof head);
    g_full_count = head.count;
    g_full_time = u32_at(reply, NEWEST_TIME_AT);
    g_first_read = false;

    // Only the entries the reply holds: its count, its length and the area
    // asked for bound them.
    const size_t length = std::min<size_t>(head.hdr.length, reply.size());
    const size_t held =
        std::min<size_t>({head.count, wanted, length > REPLY_HEAD_LEN ? (length - REPLY_HEAD_LEN) / ENTRY_LEN : 0});
    for (size_t n = 0; n < held; ++n) {
        const std::string name = agent_obj_name(EVENT, static_cast<int>(n));
        obj_rec *obj = agent_obj_find(name);
        if (obj == nullptr)
            obj = agent_obj_create(name, EVENT_DATA_SIZE, EVENT_ITEMS);
        if (obj == nullptr) {
            agentlog_fprintf(stderr, "vsxremoted : event_init() :fail to create obj for event no: <%d>\n",
                             static_cast<int>(n));
            return REFRESH_NO_OBJECT;
        }
        tqm_event_entry entry;
        std::memcpy(&entry, reply.data() + REPLY_HEAD_LEN + n * ENTRY_LEN, sizeof entry);
        uint8_t date[7];
        tqm_time_raw7(entry.time, date);
        agent_set_int(obj, E_INDEX, static_cast<int64_t>(n));
        agent_set_int(obj, E_NUMBER, entry.number);
        agent_set_raw(obj, E_DATE, date, sizeof date);
        agent_set_text(obj, E_MESSAGE, reply_text(entry.text, sizeof entry.text, MESSAGE_SIZE).c_str());
        agent_obj_write(obj);
    }
    // A log that shrank leaves no objects of entries it no longer has.
    delete_events_from(static_cast<uint32_t>(held));
    return TQM_OK;
}

// Asks the board to empty its log: set-status with bit 9 from the flags as
// they are. False when the board did not take it (an error reply counts as
// taken).
bool clear_board_log()
{
    tqm_status st;
    if (read_status(st) == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : rb2_cntrl_set():TQM_SENDPKT ioctl failed\n");
        return false;
    }
    const uint16_t low = static_cast<uint16_t>((st.flags & 0xFFFF) | TQM_STS_CLEAR_EVENT_LOG);
    return set_zbk_sts(low) != TQM_FAILED;
}

}  // namespace

int do_event()
{
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : Updating Event Group variables  \n");
    if (g_first_call) {
        g_first_call = false;
        obj_rec *entries = agent_obj_create(ENTRIES, ENTRIES_DATA_SIZE, ENTRIES_ITEMS);
        if (entries == nullptr) {
            agentlog_fprintf(stderr, "vsxremoted : entries_init() : failed \n");
            return -1;
        }
        agent_obj_write(entries);
    }
    return refresh() == TQM_FAILED ? 0 : 1;
}

int entries_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (item == nullptr || item->id != ENTRIES_TOTAL) {
        agentlog_fprintf(stderr, "vsxremoted : set for event entries failed \n");
        return -1;
    }
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : vdnRb2EventEntries set routine is called \n");
    int32_t wanted = -1;
    if (obj == nullptr || value == nullptr || length < sizeof wanted)
        return -1;
    std::memcpy(&wanted, value, sizeof wanted);
    // Only 0, which clears the log, is a value the board can be given.
    if (wanted != 0)
        return -1;
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    if (!clear_board_log()) {
        agentlog_fprintf(stderr, "vsxremoted : Event log clear ioctl failed\n");
        return -1;
    }
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : Deleting Logical objects for Event Group Variables \n");
    // Every entry object goes, also those past the last probe's count.
    delete_events_from(0);
    refresh();
    return 0;
}
