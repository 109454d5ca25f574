// The correctable memory log group: health/corr_log_status, the entry
// objects health/corr_log.n and the SET that clears an entry (see corrlog.h).
#include "corrlog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include <sys/cecc.h>
#include <sys/crom.h>

#include "agent.h"
#include "agent_obj.h"
#include "corrlog_desc.h"
#include "envmond.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_groups.h"
#include "log.h"
#include "memlog_rom.h"
#include "memdecode.h"
#include "platform.h"
#include "rom.h"

namespace {

using health::kRomLogEntrySize;

constexpr char STATUS_OBJECT[] = "corr_log_status";
constexpr char ENTRY_KIND[] = "corr_log";
constexpr uint16_t ITEM_STATUS = 0;
constexpr uint16_t ITEM_CONDITION = 1;
constexpr uint16_t ITEM_THRESHOLD = 2;

constexpr uint32_t STATUS_DATA_SIZE = 12;
constexpr agent_item STATUS_ITEMS[] = {
    {ITEM_STATUS, "vdnHeCorrMemLogStatus", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ITEM_CONDITION, "vdnHeCorrMemLogCondition", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {ITEM_THRESHOLD, "vdnHeCorrMemErrorCntThresh", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
};

constexpr uint32_t ENTRY_DATA_SIZE = 96;
// Offsets are packed without gaps from the time on: 8 + 3 = 11 for the syndrome, 11 + 2 = 13 for
// the ddr bytes, 13 + 2 = 15 for the text. The rows are not in offset order.
constexpr agent_item ENTRY_ITEMS[] = {
    {CORR_ITEM_INDEX, "vdnHeCorrMemErrIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {CORR_ITEM_COUNT, "vdnHeCorrMemErrCount", ITEM_SIGNED, ACCESS_RDWR, 4, 4, corrlog_count_set},
    {CORR_ITEM_TIME, "vdnHeCorrMemErrTime", ITEM_RAW, ACCESS_RD, 3, 8, nullptr},
    {CORR_ITEM_DDR, "vdnHeCorrMemErrDdr", ITEM_RAW, ACCESS_RD, 2, 13, nullptr},
    {CORR_ITEM_SYNDROME, "vdnHeCorrMemErrSyndrome", ITEM_RAW, ACCESS_RD, 2, 11, nullptr},
    {CORR_ITEM_DESC, "vdnHeCorrMemErrDesc", ITEM_STRING, ACCESS_RD, health::kCorrDescSize, 15, nullptr},
};

constexpr char REPLACE_TRAP_TEXT[] = "A correctable memory log entry indicates a memory module needs to be replaced.";
constexpr char DISABLED_TRAP_TEXT[] =
    "The frequency of correctable memory errors is so high that correctable \n"
    "error detection/correction has been disabled.\n";

using EntryData = std::array<uint8_t, ENTRY_DATA_SIZE>;

// What the group keeps for the life of the process.
struct corr_state {
    bool started = false;
    int64_t supported = -1;           // cecc request 20; -1 when it could not be asked
    // Fixed by the first poll; entries and entry_copies are sized from it, so every index has to
    // stay below it.
    size_t count = 0;                 // entries the size probe gave
    std::vector<uint8_t> entries;     // the last good read, count * 8 bytes
    uint8_t walk_start = 0;           // DL of the last good read
    bool replace = false;             // the last entry pass met a module to replace
    int32_t replace_trap_sent = 0;    // 1 from trap 6029 until ok is reported again
    condition_latch latch;
    int32_t last_status = 0;          // status of the previous poll
    std::array<uint8_t, STATUS_DATA_SIZE> status_copy{};
    std::vector<EntryData> entry_copies;   // one per position of the walk
};

corr_state g;
corrlog_trap_sender g_send = send_trap;

// The size probe: the number of entries, 0 when the probe fails or gives no
// entry size.
size_t probe_entry_count()
{
    return rom_log_probe(ROM_LOG_CORRECTABLE, "poll_correctable_log");
}

// Reads the whole log into g.entries and its walk start. 0, or -1 when the
// call fails (the last good read is kept).
int read_log()
{
    return rom_log_read(ROM_LOG_CORRECTABLE, static_cast<uint32_t>(g.count), g.entries.data(), &g.walk_start);
}

health::CorrEntry entry_at(size_t index)
{
    return health::corr_entry_decode(
        std::span<const uint8_t, kRomLogEntrySize>(g.entries.data() + index * kRomLogEntrySize, kRomLogEntrySize));
}

// The first poll: the supported word, the status object, the size probe and
// one read. Null when the object cannot be created.
obj_rec *start_log()
{
    uint32_t word = 0;
    // Kept in 64 bits so that no 32-bit answer can be taken for -1: a word of 0xFFFFFFFF stays
    // 4294967295.
    g.supported = health_request(g_health_dev.cecc, ECC_GET_SUPPORTED, &word) == 0 ? int64_t{word} : int64_t{-1};
    obj_rec *obj = agent_obj_create(STATUS_OBJECT, STATUS_DATA_SIZE, STATUS_ITEMS);
    if (obj == nullptr)
        return nullptr;
    agent_set_int(obj, ITEM_THRESHOLD, health::corr_mem_threshold());
    if (g.supported == 1) {
        g.count = probe_entry_count();
        if (g.count > 0) {
            g.entries.assign(g.count * kRomLogEntrySize, 0);
            g.entry_copies.assign(g.count, EntryData{});
            read_log();
        }
    }
    g.started = true;
    return obj;
}

// Looks at the raw entries of the latest read, so a count cleared since the last entry pass is
// seen at once; g.replace alone would still hold the older answer.
bool some_entry_to_replace()
{
    for (size_t i = 0; i < g.count; ++i) {
        const health::CorrEntry e = entry_at(i);
        if (!health::corr_entry_empty(e) && e.count >= health::corr_mem_threshold())
            return true;
    }
    return false;
}

// Works out status and condition, reports the condition in its slot, sends the traps on a change
// and writes the object only when its bytes differ from the last written ones. -1 only when the
// status object cannot be created or found.
int status_step()
{
    obj_rec *obj = g.started ? agent_obj_find(STATUS_OBJECT) : start_log();
    if (obj == nullptr)
        return -1;

    int32_t status, condition;
    if (g.supported == -1) {
        status = CORR_STATUS_OTHER;
        condition = COND_OTHER;
    } else if (g.supported == 0 || g.count == 0) {
        status = CORR_STATUS_NOT_SUPPORTED;
        condition = COND_OTHER;
    } else {
        uint32_t enabled = 0;
        if (health_request(g_health_dev.cecc, ECC_GET_ENABLED, &enabled) != 0)
            status = CORR_STATUS_OTHER;
        else
            status = enabled != 0 ? CORR_STATUS_ENABLED : CORR_STATUS_DISABLED;
        if (g_driver_vars.evt_present != 0) {
            condition = COND_OTHER;
        } else {
            const bool read = read_log() == 0;
            // Disabled comes before a failed read, so a disabled log is degraded even when it
            // cannot be read. Otherwise degraded needs both the mark of the previous entry pass,
            // which runs after this step, and an entry at the threshold in the fresh read.
            if (status == CORR_STATUS_DISABLED)
                condition = COND_DEGRADED;
            else if (!read)
                condition = COND_FAILED;
            else
                condition = g.replace && some_entry_to_replace() ? COND_DEGRADED : COND_OK;
        }
    }

    report_condition(g.latch, condition, SLOT_CORRECTABLE_LOG);
    // One trap per spell of trouble: only ok clears the flag, so degraded, failed, degraded sends
    // a single trap.
    if (condition == COND_DEGRADED && g.replace_trap_sent == 0) {
        g.replace_trap_sent = 1;
        g_send(nullptr, nullptr, 0, REPLACE_TRAP_TEXT, CORR_REPLACE_TRAP);
    } else if (condition == COND_OK) {
        g.replace_trap_sent = 0;
    }

    agent_set_int(obj, ITEM_STATUS, status);
    agent_set_int(obj, ITEM_CONDITION, condition);
    if (std::memcmp(obj_data(obj), g.status_copy.data(), STATUS_DATA_SIZE) != 0) {
        agent_obj_write(obj);
        std::memcpy(g.status_copy.data(), obj_data(obj), STATUS_DATA_SIZE);
    }

    // The ROM turns the log off when errors come too often: told once per
    // change from enabled to disabled.
    if (g.last_status == CORR_STATUS_ENABLED && status == CORR_STATUS_DISABLED) {
        const int32_t item = ITEM_STATUS;
        g_send(obj, &item, 1, DISABLED_TRAP_TEXT, CORR_DISABLED_TRAP);
    }
    g.last_status = status;
    return 0;
}

void set_description(obj_rec *obj, const std::string &text)
{
    // The zeroed array overwrites the rest of an older, longer text. A text of the full size or
    // more is cut there and fills the item without a closing zero.
    char value[health::kCorrDescSize] = {};
    std::memcpy(value, text.data(), std::min(text.size(), sizeof value));
    agent_set_bytes(obj, CORR_ITEM_DESC, value, sizeof value);
}

// Rereads the log and brings the entry objects up to date, creating each when its position first
// holds an entry. A failed read returns 0 and leaves objects and g.replace as they were; -1 only
// when an object cannot be created.
int entry_pass()
{
    if (g.count == 0 || read_log() != 0)
        return 0;
    g.replace = false;
    // A start the log does not hold begins the walk at the top entry.
    size_t index = g.walk_start < g.count ? g.walk_start : g.count - 1;
    // n is the position in the walk and names the object, index is the place in the log. Walking
    // down with a wrap, 4 entries and a start of 1 give indexes 1, 0, 3, 2 for objects 0 to 3.
    // Empty entries use up their n, so the object numbers can have gaps.
    for (size_t n = 0; n < g.count; ++n, index = index == 0 ? g.count - 1 : index - 1) {
        const health::CorrEntry e = entry_at(index);
        if (health::corr_entry_empty(e))
            continue;
        const std::string name = agent_obj_name(ENTRY_KIND, static_cast<int>(n));
        obj_rec *obj = agent_obj_find(name);
        if (obj == nullptr && (obj = agent_obj_create(name, ENTRY_DATA_SIZE, ENTRY_ITEMS)) == nullptr)
            return -1;
        // corrlog_count_set finds the log entry through this item, since the object's own number
        // is only the walk position.
        agent_set_int(obj, CORR_ITEM_INDEX, static_cast<int64_t>(index));
        agent_set_int(obj, CORR_ITEM_COUNT, e.count);
        agent_set_raw(obj, CORR_ITEM_TIME, e.time.data(), e.time.size());
        // High byte first, whatever the host's order: 0x1234 becomes 12 34.
        const uint8_t syndrome[2] = {static_cast<uint8_t>(e.syndrome >> 8), static_cast<uint8_t>(e.syndrome)};
        const uint8_t ddr[2] = {static_cast<uint8_t>(e.ddr >> 8), static_cast<uint8_t>(e.ddr)};
        agent_set_raw(obj, CORR_ITEM_SYNDROME, syndrome, sizeof syndrome);
        agent_set_raw(obj, CORR_ITEM_DDR, ddr, sizeof ddr);
        const health::CorrDesc desc = health::corr_description(e);
        if (desc.replace)
            g.replace = true;
        set_description(obj, desc.text);

        EntryData &copy = g.entry_copies[n];
        if (std::memcmp(obj_data(obj), copy.data(), ENTRY_DATA_SIZE) != 0) {
            agent_obj_write(obj);
            std::memcpy(copy.data(), obj_data(obj), ENTRY_DATA_SIZE);
        }
    }
    return 0;
}

}  // namespace

// status_step has to run first: it sets up the group on the first poll and uses the g.replace of
// the previous pass before entry_pass resets it. With supported at -1 the count is 0 and
// entry_pass returns at once.
int poll_correctable_log()
{
    if (status_step() != 0)
        return -1;
    if (g_driver_vars.evt_present != 0 || g.supported == 0)
        return 0;
    return entry_pass();
}

int corrlog_count_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (obj == nullptr || item == nullptr || item->id != CORR_ITEM_COUNT || value == nullptr || length < 4)
        return -1;
    int32_t wanted;
    std::memcpy(&wanted, value, sizeof wanted);
    if (wanted != 0)
        return -1;
    // Looked up for the check and again for the commit, as a poll between the two could have
    // reread the log.
    const int32_t index = agent_get_int(obj, CORR_ITEM_INDEX);
    if (index < 0 || static_cast<size_t>(index) >= g.count || health::corr_entry_empty(entry_at(index)))
        return -1;
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    // The count is the first byte of the 8-byte entry. The reference goes into the cached log, so
    // the zero set below is seen by later lookups before the next read.
    uint8_t &count = g.entries[static_cast<size_t>(index) * kRomLogEntrySize];
    if (count == 0)
        return 0;
    // The index itself travels in the pointer argument; it is not an address. The cached count and
    // the item change only after the driver has accepted the clearing.
    if (health_request(g_health_dev.cecc, ECC_CLEAR_COUNT,
                       reinterpret_cast<void *>(static_cast<uintptr_t>(index))) != 0)
        return -1;
    count = 0;
    agent_set_int(obj, CORR_ITEM_COUNT, 0);
    if (item_desc *desc = agent_item_of(obj, CORR_ITEM_DESC); desc != nullptr && item_value(desc)[0] == '!')
        item_value(desc)[0] = ' ';
    return 0;
}

void corrlog_reset()
{
    g = corr_state{};
    g_send = send_trap;
}

// Null puts send_trap back, so g_send can be called without a test.
void corrlog_set_trap_sender(corrlog_trap_sender sender)
{
    g_send = sender != nullptr ? sender : send_trap;
}

size_t corrlog_entry_count()
{
    return g.count;
}
