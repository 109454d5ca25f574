// health/crit_log_status, health/crit_log.n, the processor marks of the
// critical error log and the SET that marks an entry repaired.
#include "critlog.h"

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include <sys/cecc.h>
#include <sys/crom.h>

#include "agent_obj.h"
#include "critlog_text.h"
#include "envmond.h"
#include "health_condition.h"
#include "health_devices.h"
#include "log.h"
#include "memlog_rom.h"
#include "platform.h"
#include "rom.h"
#include "seheshm.h"

namespace {

using health::CritEntry;
using health::kRomLogEntrySize;

constexpr char STATUS_OBJECT[] = "crit_log_status";
constexpr char ENTRY_KIND[] = "crit_log";
constexpr char ABEND_VARIABLE[] = "ABEND";

enum : uint16_t { ITEM_SUPPORTED = 0, ITEM_CONDITION = 1, ITEM_ABEND = 2 };
enum : uint16_t { ITEM_INDEX = 0, ITEM_STATUS = 1, ITEM_TYPE = 2, ITEM_TIME = 3, ITEM_INFO = 4, ITEM_DESC = 5 };

// vdnHeCritLogSupported.
constexpr int32_t LOG_ABSENT = 2;
constexpr int32_t LOG_PRESENT = 3;
// vdnHeCriticalErrorStatus.
constexpr int32_t NOT_REPAIRED = 1;
constexpr int32_t REPAIRED = 2;

constexpr uint8_t REPAIRED_FLAG = 0x80;
constexpr uint8_t TYPE_PROCESSOR_THRESHOLD = 37;
constexpr uint32_t ABEND_LENGTH = 256;

constexpr uint32_t STATUS_DATA_SIZE = 264;
constexpr agent_item STATUS_ITEMS[] = {
    {ITEM_SUPPORTED, "vdnHeCritLogSupported", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ITEM_CONDITION, "vdnHeCritLogCondition", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {ITEM_ABEND, "vdnHeLastCritErrorAbendMsg", ITEM_STRING, ACCESS_RD, ABEND_LENGTH, 8, nullptr},
};

constexpr uint32_t ENTRY_DATA_SIZE = 276;
constexpr agent_item ENTRY_ITEMS[] = {
    {ITEM_INDEX, "vdnHeCriticalErrorIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ITEM_STATUS, "vdnHeCriticalErrorStatus", ITEM_SIGNED, ACCESS_RDWR, 4, 4, crit_status_set},
    {ITEM_TYPE, "vdnHeCriticalErrorType", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {ITEM_TIME, "vdnHeCriticalErrorTime", ITEM_RAW, ACCESS_RD, 3, 12, nullptr},
    {ITEM_INFO, "vdnHeCriticalErrorInfo", ITEM_RAW, ACCESS_RD, 4, 15, nullptr},
    {ITEM_DESC, "vdnHeCriticalErrorDesc", ITEM_STRING, ACCESS_RD, health::kCritDescSize, 19, nullptr},
};

using entry_data = std::array<uint8_t, ENTRY_DATA_SIZE>;

struct group_state {
    bool probed = false;
    uint32_t count = 0;              // entries of the log, 0 for none
    std::vector<uint8_t> entries;    // count x 8 bytes as the last read gave them
    bool read_ok = false;            // this poll's read succeeded
    uint8_t walk_start = 0;          // DL of the last read
    condition_latch latch;
    std::array<uint8_t, STATUS_DATA_SIZE> status_copy{};
    // What was last written for each position of the walk: one copy per
    // entry, however long the log.
    std::vector<entry_data> entry_copies;
    bool start_beyond_logged = false;
};

group_state g;

// The size probe: the entry count, 0 when the ROM keeps no log.
uint32_t probe_entry_count()
{
    return rom_log_probe(ROM_LOG_CRITICAL, "poll_critical_log");
}

// Reads the whole log into the buffer and keeps DL; false when the ROM
// call failed (the buffer keeps the last read).
bool read_log()
{
    return rom_log_read(ROM_LOG_CRITICAL, g.count, g.entries.data(), &g.walk_start) == 0;
}

CritEntry entry_at(uint32_t index)
{
    return health::crit_entry_decode(
        std::span<const uint8_t, kRomLogEntrySize>(g.entries.data() + index * kRomLogEntrySize, kRomLogEntrySize));
}

bool any_unrepaired()
{
    for (uint32_t i = 0; i < g.count; ++i) {
        const CritEntry e = entry_at(i);
        if (!health::crit_entry_empty(e) && !e.repaired)
            return true;
    }
    return false;
}

// Writes obj when its data differ from copy, and keeps them in copy.
template <size_t N>
void write_when_changed(obj_rec *obj, std::array<uint8_t, N> &copy)
{
    const uint8_t *data = obj_data(obj);
    if (std::memcmp(data, copy.data(), N) == 0)
        return;
    agent_obj_write(obj);
    std::memcpy(copy.data(), data, N);
}

int status_step()
{
    obj_rec *obj = nullptr;
    if (!g.probed) {
        obj = agent_obj_create(STATUS_OBJECT, STATUS_DATA_SIZE, STATUS_ITEMS);
        if (obj == nullptr)
            return -1;
        g.probed = true;
        g.count = probe_entry_count();
        g.entries.assign(static_cast<size_t>(g.count) * kRomLogEntrySize, 0);
        g.entry_copies.assign(g.count, entry_data{});
    } else {
        obj = agent_obj_find(STATUS_OBJECT);
        if (obj == nullptr)
            return -1;
    }

    g.read_ok = false;
    int32_t supported = LOG_ABSENT;
    int32_t condition = COND_OTHER;
    if (g.count > 0) {
        supported = LOG_PRESENT;
        if (g_driver_vars.evt_present == 0) {
            g.read_ok = read_log();
            condition = !g.read_ok ? COND_FAILED : any_unrepaired() ? COND_DEGRADED : COND_OK;
        }
    }
    report_condition(g.latch, condition, SLOT_CRITICAL_LOG);

    char abend[ABEND_LENGTH + 1] = {};
    if (g_driver_vars.evt_present == 0) {
        uint32_t length = ABEND_LENGTH;
        ev_read(ABEND_VARIABLE, abend, &length);
    }
    agent_set_int(obj, ITEM_SUPPORTED, supported);
    agent_set_int(obj, ITEM_CONDITION, condition);
    agent_set_text(obj, ITEM_ABEND, abend);
    write_when_changed(obj, g.status_copy);
    return 0;
}

// The walk's first index: DL, or the top entry when DL lies beyond the log.
uint32_t walk_start()
{
    if (g.walk_start < g.count)
        return g.walk_start;
    if (!g.start_beyond_logged) {
        g.start_beyond_logged = true;
        agentlog_fprintf(stderr, "critical error log: walk start %u beyond the %u entries; from the top entry\n",
                         g.walk_start, g.count);
    }
    return g.count - 1;
}

void fill_entry(obj_rec *obj, uint32_t index, const CritEntry &e, bool &starred)
{
    const uint8_t *raw = g.entries.data() + index * kRomLogEntrySize;
    agent_set_int(obj, ITEM_INDEX, index);
    agent_set_int(obj, ITEM_STATUS, e.repaired ? REPAIRED : NOT_REPAIRED);
    agent_set_int(obj, ITEM_TYPE, e.type + 2);
    agent_set_raw(obj, ITEM_TIME, raw + 1, 3);
    agent_set_raw(obj, ITEM_INFO, raw + 4, 4);
    agent_set_text(obj, ITEM_DESC, health::crit_description(e, starred).c_str());
}

int entry_pass()
{
    if (g.count == 0 || !g.read_ok)
        return 0;
    // (slot, socket) of every unrepaired processor-threshold entry.
    std::vector<uint8_t> marks;
    bool starred = false;
    uint32_t index = walk_start();
    for (uint32_t position = 0; position < g.count; ++position, index = index == 0 ? g.count - 1 : index - 1) {
        const CritEntry e = entry_at(index);
        if (health::crit_entry_empty(e))
            continue;
        if (e.type == TYPE_PROCESSOR_THRESHOLD && !e.repaired) {
            marks.push_back(e.info[0]);
            marks.push_back(e.info[1]);
        }
        const std::string name = agent_obj_name(ENTRY_KIND, static_cast<int>(position + 1));
        obj_rec *obj = agent_obj_find(name);
        if (obj == nullptr)
            obj = agent_obj_create(name, ENTRY_DATA_SIZE, ENTRY_ITEMS);
        if (obj == nullptr)
            return -1;
        fill_entry(obj, index, e, starred);
        write_when_changed(obj, g.entry_copies[position]);
    }
    // Only when the standard equipment agent asks for marks; a missing
    // segment means no marks.
    seheshm_write_marks(reinterpret_cast<const uint8_t(*)[2]>(marks.data()), marks.size() / 2);
    return 0;
}

}  // namespace

int poll_critical_log()
{
    if (status_step() != 0)
        return -1;
    if (g_driver_vars.evt_present != 0)
        return 0;
    return entry_pass();
}

int crit_status_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (obj == nullptr || item == nullptr || item->id != ITEM_STATUS || value == nullptr || length < 4)
        return -1;
    if (set_value_int32(value) != REPAIRED)
        return -1;
    const int32_t index = agent_get_int(obj, ITEM_INDEX);
    if (index < 0 || static_cast<uint32_t>(index) >= g.count || health::crit_entry_empty(entry_at(index)))
        return -1;
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    if (agent_get_int(obj, ITEM_STATUS) == REPAIRED)
        return 0;
    // The driver takes the index itself as the argument.
    if (health_request(g_health_dev.cecc, ECC_MARK_REPAIRED, reinterpret_cast<void *>(static_cast<uintptr_t>(index))) !=
        0)
        return -1;
    g.entries[static_cast<size_t>(index) * kRomLogEntrySize] |= REPAIRED_FLAG;
    agent_set_int(obj, ITEM_STATUS, REPAIRED);
    return 0;
}

crit_log_view crit_log_view_now()
{
    return {g.probed, g.count, g.walk_start};
}

void crit_log_reset_for_tests()
{
    g = group_state{};
}
