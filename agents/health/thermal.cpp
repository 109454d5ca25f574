// health/thermal and health/fan.n: the thermal state, its traps and the
// degraded-action SET; the fans of the configuration block.
#include "thermal.h"

#include <array>
#include <cstring>
#include <string>

#include <sys/ccsm.h>
#include <sys/cdt.h>

#include "agent.h"
#include "agent_obj.h"
#include "envmond.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_groups.h"
#include "temperature.h"

namespace {

// Publishes the server's thermal state as one object, refreshed by poll_thermal, and the fans of
// the configuration block as one object each, refreshed by poll_fans. A thermal poll reads the
// degraded action, works out the temperature, system fan and CPU fan statuses, folds them into one
// condition, reports it, writes the object if it changed and then raises traps. Where the
// redundant fans supply the fan statuses, their registry files must have been written first. A SET
// of the degraded action changes NVRAM directly, and the next poll reads it back from there.
constexpr char THERMAL_OBJECT[] = "thermal";
constexpr char FAN_KIND[] = "fan";
constexpr char REDUNDANT_FAN_KIND[] = "redundantfan";
constexpr uint32_t THERMAL_SIZE = 20;
constexpr uint32_t FAN_SIZE = 20;
constexpr int FAN_BITS = 8;

constexpr agent_item THERMAL_ITEMS[] = {
    {THERMAL_ITEM_CONDITION, "vdnHeThermalCondition", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {THERMAL_ITEM_ACTION, "vdnHeThermalDegradedAction", ITEM_SIGNED, ACCESS_RDWR, 4, 4, thermal_action_set},
    {THERMAL_ITEM_TEMP, "vdnHeThermalTempStatus", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {THERMAL_ITEM_SYSFAN, "vdnHeThermalSystemFanStatus", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {THERMAL_ITEM_CPUFAN, "vdnHeThermalCpuFanStatus", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
};
constexpr agent_item FAN_ITEMS[] = {
    {FAN_ITEM_INDEX, "vdnHeThermalFanIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {FAN_ITEM_REQUIRED, "vdnHeThermalFanRequired", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {FAN_ITEM_PRESENT, "vdnHeThermalFanPresent", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {FAN_ITEM_CPU, "vdnHeThermalFanCpuFan", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {FAN_ITEM_STATUS, "vdnHeThermalFanStatus", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
};

// Items of the redundant fans' records that the fan statuses use, and the
// least a record must hold to be used.
constexpr uint32_t REDUNDANT_FAN_LOCALE = 2;
// These positions follow the order of the redundant fan's items, locale third and condition ninth,
// so a usable file needs at least 9 items and 9 x 4 = 36 bytes.
constexpr uint32_t REDUNDANT_FAN_CONDITION = 8;
constexpr uint32_t REDUNDANT_FAN_MIN_ITEMS = 9;
constexpr uint32_t REDUNDANT_FAN_MIN_DATA = 36;

// Bits of "VXHCSM".
constexpr size_t VXHCSM_ACTION_BYTE = 0;
constexpr uint8_t VXHCSM_ACTION_KEEP = 0x0E;      // bits 1-3 survive a SET
constexpr size_t VXHCSM_EVENT_BYTE = 4;
constexpr uint8_t VXHCSM_THERMAL_SHUTDOWN = 0x01;  // the server was shut down by a thermal event
constexpr uint8_t VXHCSM_EVENT_CLEARED = 0x05;     // bits 0 and 2, cleared at start

constexpr int32_t ACTION_OTHER = 1;
constexpr int32_t ACTION_CONTINUE = 2;
constexpr int32_t ACTION_SHUTDOWN = 3;

// ccsm request 35: bit 7 of the word means failed.
constexpr uint32_t TEMP_WORD_FAILED = 0x80;

constexpr char SHUTDOWN_SENTENCE[] = "The system will be shutdown.\n";
constexpr char SHUTDOWN_6026_TEXT[] =
    "The server has previously been shutdown due to a thermal\nanonamly and has just become operational again.\n";

// Three-valued present/required flags of the fan objects.
constexpr int32_t FLAG_NO = 2;
constexpr int32_t FLAG_YES = 3;
constexpr int32_t FLAG_UNKNOWN = 1;

// last starts at -1, which no status uses, and takes real values at the first evaluation. copy
// holds the object's data as last written and means nothing until written is true.
struct thermal_group {
    bool first = true;
    bool evaluated = false;   // the statuses were remembered once
    thermal_statuses last{-1, -1, -1};
    condition_latch latch;
    bool written = false;
    std::array<uint8_t, THERMAL_SIZE> copy{};
};
thermal_group g_thermal;

struct fan_group_state {
    bool first = true;
    std::array<bool, FAN_BITS> written{};
    std::array<std::array<uint8_t, FAN_SIZE>, FAN_BITS> copy{};
};
fan_group_state g_fans;

bool thermal_supported()
{
    return (g_driver_vars.csm_status & CSM_STATUS_PRESENT) != 0 || g_driver_vars.ccsm_flag_54 != 0;
}

bool fans_supported()
{
    return (g_driver_vars.csm_status & CSM_STATUS_PRESENT) != 0;
}

int32_t worst_of(int32_t a, int32_t b)
{
    return b > a ? b : a;
}

// The ok-or-worse status of what was seen: 4 any failed, 3 any degraded,
// else 2.
int32_t fan_result(bool failed, bool degraded)
{
    return failed ? COND_FAILED : degraded ? COND_DEGRADED : COND_OK;
}

// Takes the worst sensor of the firmware's table when the temperature probe flag is 0, and
// otherwise one status word from the driver. The conditions rise with severity, so starting at
// other (1) lets a real one win: sensors at 2, 3 and 1 give 3, while an empty table gives 1. A
// sensor that cannot be read makes the whole status other; an absent one counts as 1 and changes
// nothing.
int32_t temperature_status()
{
    if (g_driver_vars.temperature_probe == 0) {
        const int count = cdt_table_count(CDT_TEMPERATURE_TABLE, CDT_TEMPERATURE_TABLE_LEN);
        if (count < 0)
            return COND_OTHER;
        int32_t worst = COND_OTHER;
        for (int n = 1; n <= count; ++n) {
            temperature_record record{};
            if (read_temperature(record, n) == -1)
                return COND_OTHER;
            if (record.condition >= COND_OTHER && record.condition <= COND_FAILED)
                worst = worst_of(worst, record.condition);
        }
        return worst;
    }
    uint32_t word = 0;
    if (health_request(g_health_dev.ccsm, CSM_GET_TEMP_STATUS, &word) < 0)
        return COND_OTHER;
    // A word of 0 is ok, 0x80 or 0x81 is failed, and 0x01 is degraded.
    if (word == 0)
        return COND_OK;
    return (word & TEMP_WORD_FAILED) != 0 ? COND_FAILED : COND_DEGRADED;
}

// A redundant fan's locale and condition from its registry file; false
// when the file is missing or holds too little to read them.
bool redundant_fan(int n, int32_t &locale, int32_t &condition)
{
    const std::string path = agent_obj_dir() + "/" + agent_obj_name(REDUNDANT_FAN_KIND, 1, n);
    obj_rec *obj = read_obj_file(path.c_str());
    if (obj == nullptr)
        return false;
    // The item count and data size are checked before the item table is touched, and the item
    // sizes before the values are copied.
    bool ok = obj->item_count >= REDUNDANT_FAN_MIN_ITEMS && obj->data_size >= REDUNDANT_FAN_MIN_DATA;
    if (ok) {
        item_desc *items = obj_items(obj);
        for (uint32_t i : {REDUNDANT_FAN_LOCALE, REDUNDANT_FAN_CONDITION})
            ok = ok && items[i].size >= sizeof(int32_t);
        if (ok) {
            std::memcpy(&locale, item_value(&items[REDUNDANT_FAN_LOCALE]), sizeof locale);
            std::memcpy(&condition, item_value(&items[REDUNDANT_FAN_CONDITION]), sizeof condition);
        }
    }
    free_obj(obj);
    return ok;
}

// Sign-extended, so a mask byte with bit 7 set covers the higher bitmap bits.
uint32_t widened(uint8_t mask)
{
    // 0x81 becomes 0xFFFFFF81, so fault bits 8 to 31 match it too; 0x01 stays 0x00000001.
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(mask)));
}

// With the redundant fan probe flag at 0 the conditions come from the redundant fans' files, split
// by locale into processor fans and the rest; a kind that has no fan ends as ok. Otherwise the
// driver's fault bitmap is held against the masks of the configuration block. When the fan count
// or the bitmap cannot be read, both statuses are other.
void fan_statuses(thermal_statuses &s)
{
    if (g_driver_vars.redundant_fan_probe == 0) {
        const int count = cdt_table_count(CDT_FAN_TABLE, CDT_FAN_TABLE_LEN);
        if (count < 0) {
            s.system_fans = s.cpu_fans = COND_OTHER;
            return;
        }
        bool sys_failed = false, sys_degraded = false, cpu_failed = false, cpu_degraded = false;
        for (int n = 1; n <= count; ++n) {
            int32_t locale = 0, condition = 0;
            if (!redundant_fan(n, locale, condition)) {
                s.system_fans = s.cpu_fans = COND_OK;
                return;
            }
            const bool cpu = locale == PROCESSOR_FAN_LOCALE;
            (cpu ? cpu_failed : sys_failed) |= condition == COND_FAILED;
            (cpu ? cpu_degraded : sys_degraded) |= condition == COND_DEGRADED;
        }
        s.system_fans = fan_result(sys_failed, sys_degraded);
        s.cpu_fans = fan_result(cpu_failed, cpu_degraded);
        return;
    }
    uint32_t bitmap = 0;
    if (health_request(g_health_dev.ccsm, CSM_GET_FAN_FAULTS, &bitmap) < 0) {
        s.system_fans = s.cpu_fans = COND_OTHER;
        return;
    }
    const config_block &config = g_driver_vars.config;
    // With fans_required 0x03, a fault bitmap of 0x02 is failed and 0x04 is degraded, since that
    // fan is not required. The CPU mask is tested on its own, so one fault bit can fail both
    // statuses.
    s.system_fans = bitmap == 0 ? COND_OK : (bitmap & widened(config.fans_required)) != 0 ? COND_FAILED : COND_DEGRADED;
    s.cpu_fans = (bitmap & widened(config.fans_cpu)) != 0 ? COND_FAILED : COND_OK;
}

std::string with_shutdown(const char *text, int32_t action)
{
    return std::string(text) + (action == ACTION_SHUTDOWN ? SHUTDOWN_SENTENCE : "");
}

// One status's trap: fires when the status has just become value and the
// remembered one differs, which then follows it.
void status_trap(int32_t status, int32_t &last, int32_t value, obj_rec *obj, const std::string &text, int32_t trap)
{
    // Only the call whose value equals the current status can fire, so a status raises at most one
    // trap per poll. A status of other matches none of the calls and leaves last alone: failed,
    // other, failed does not repeat the failed trap, while failed, other, ok sends the ok trap.
    if (status != value || last == value)
        return;
    static constexpr int32_t ACTION_ITEM[] = {THERMAL_ITEM_ACTION};
    sensor_send_trap(obj, obj != nullptr ? ACTION_ITEM : nullptr, obj != nullptr ? 1 : 0, text.c_str(), trap);
    last = value;
}

void thermal_traps(obj_rec *obj, const thermal_statuses &s, int32_t action)
{
    thermal_statuses &last = g_thermal.last;
    // The first evaluation only sets the baseline, so a fan or temperature that is already bad
    // when polling starts raises no trap here.
    if (!g_thermal.evaluated) {
        last = s;
        g_thermal.evaluated = true;
        return;
    }
    status_trap(s.temperature, last.temperature, COND_FAILED, nullptr,
                "The system will be shutdown due to a thermal condition.\n", THERMAL_TEMP_FAILED_TRAP);
    status_trap(s.temperature, last.temperature, COND_DEGRADED, obj,
                with_shutdown("The server's temperature is outside of normal operating range.\n", action),
                THERMAL_TEMP_DEGRADED_TRAP);
    status_trap(s.temperature, last.temperature, COND_OK, nullptr,
                "The server's temperature has returned to normal operating range.\n", THERMAL_TEMP_OK_TRAP);
    status_trap(s.system_fans, last.system_fans, COND_FAILED, obj,
                with_shutdown("A required system fan is not operating normally.\n", action),
                THERMAL_SYSFAN_FAILED_TRAP);
    status_trap(s.system_fans, last.system_fans, COND_DEGRADED, nullptr,
                with_shutdown("A system fan is not operating normally.\n", action), THERMAL_SYSFAN_DEGRADED_TRAP);
    status_trap(s.system_fans, last.system_fans, COND_OK, nullptr,
                "A non-operational system fan has returned to normal operation.\n", THERMAL_SYSFAN_OK_TRAP);
    status_trap(s.cpu_fans, last.cpu_fans, COND_FAILED, nullptr,
                "A processor fan is not operating normally.  The system will be shutdown.\n",
                THERMAL_CPUFAN_FAILED_TRAP);
    status_trap(s.cpu_fans, last.cpu_fans, COND_OK, nullptr,
                "A non-operational processor fan has returned to normal operation.\n", THERMAL_CPUFAN_OK_TRAP);
}

// At start: trap 6026 when the ROM recorded a thermal shutdown; the record
// (bits 0 and 2 of byte 4) is then cleared in NVRAM, the rest of the
// variable kept as read.
void thermal_shutdown_record()
{
    uint8_t bytes[VXHCSM_MAX];
    uint32_t length = 0;
    if (vxhcsm_read(bytes, length) != 0 || length <= VXHCSM_EVENT_BYTE)
        return;
    // The trap goes out before the bits are cleared. Clearing turns 0x07 into 0x02, and once that
    // is written the same shutdown is not announced again at the next start.
    if ((bytes[VXHCSM_EVENT_BYTE] & VXHCSM_THERMAL_SHUTDOWN) != 0)
        sensor_send_trap(nullptr, nullptr, 0, SHUTDOWN_6026_TEXT, THERMAL_SHUTDOWN_TRAP);
    bytes[VXHCSM_EVENT_BYTE] &= static_cast<uint8_t>(~VXHCSM_EVENT_CLEARED);
    vxhcsm_write(bytes, length);   // a failure changes nothing the agent shows
}

// written is needed because copy starts as zeros: data that is all zero would otherwise look
// already written. A failed write leaves both alone, so the next poll tries again.
void write_if_changed(obj_rec *obj, bool &written, uint8_t *copy, uint32_t size)
{
    const uint8_t *data = obj_data(obj);
    if (written && std::memcmp(copy, data, size) == 0)
        return;
    if (agent_obj_write(obj) == 0) {
        std::memcpy(copy, data, size);
        written = true;
    }
}

int32_t flag_of(uint8_t mask, int bit)
{
    return (mask & (1u << bit)) != 0 ? FLAG_YES : FLAG_NO;
}

// Bit 2 is fan 3, tested with mask 0x04. When the fault bitmap could not be read, everything but
// the index becomes 1 (unknown), even the three flags that come from the configuration.
void fill_fan(obj_rec *obj, int bit, bool bitmap_read, uint32_t bitmap)
{
    const config_block &config = g_driver_vars.config;
    agent_set_int(obj, FAN_ITEM_INDEX, bit + 1);
    agent_set_int(obj, FAN_ITEM_REQUIRED, bitmap_read ? flag_of(config.fans_required, bit) : FLAG_UNKNOWN);
    agent_set_int(obj, FAN_ITEM_PRESENT, bitmap_read ? flag_of(config.fans_present, bit) : FLAG_UNKNOWN);
    agent_set_int(obj, FAN_ITEM_CPU, bitmap_read ? flag_of(config.fans_cpu, bit) : FLAG_UNKNOWN);
    agent_set_int(obj, FAN_ITEM_STATUS,
                  !bitmap_read ? FLAG_UNKNOWN : (bitmap & (1u << bit)) != 0 ? COND_FAILED : COND_OK);
}

bool int_value(const uint8_t *value, uint32_t length, int32_t &out)
{
    if (value == nullptr || length != sizeof(int32_t))
        return false;
    std::memcpy(&out, value, sizeof out);
    return true;
}

}  // namespace

thermal_statuses thermal_read_statuses()
{
    thermal_statuses s{};
    s.temperature = temperature_status();
    fan_statuses(s);
    return s;
}

// A failed status wins, then a degraded temperature or system fan, and ok needs all three to be
// ok. Temperature 1 with system fans 3 and CPU fans 2 gives 3; temperature 1 with both fan
// statuses 2 gives 1, so an unknown part does not read as ok.
int32_t thermal_condition(const thermal_statuses &s)
{
    if (s.temperature == COND_FAILED || s.system_fans == COND_FAILED || s.cpu_fans == COND_FAILED)
        return COND_FAILED;
    if (s.temperature == COND_DEGRADED || s.system_fans == COND_DEGRADED)
        return COND_DEGRADED;
    if (s.temperature == COND_OK && s.system_fans == COND_OK && s.cpu_fans == COND_OK)
        return COND_OK;
    return COND_OTHER;
}

int poll_thermal()
{
    obj_rec *obj = nullptr;
    if (g_thermal.first) {
        // If making the object fails below, first stays true and this runs again at the next poll;
        // the shutdown trap is not repeated once its record has been cleared in NVRAM.
        thermal_shutdown_record();
        obj = agent_obj_create(THERMAL_OBJECT, THERMAL_SIZE, THERMAL_ITEMS);
        if (obj == nullptr)
            return -1;
        g_thermal.first = false;
        if (!thermal_supported()) {
            // Without thermal support the object is written here with its items at other, and
            // later polls return before touching it. The loop needs the item ids to be
            // consecutive.
            for (uint16_t id = THERMAL_ITEM_CONDITION; id <= THERMAL_ITEM_CPUFAN; ++id)
                agent_set_int(obj, id, COND_OTHER);
            agent_obj_write(obj);
            return 0;
        }
    } else {
        if (!thermal_supported())
            return 0;
        obj = agent_obj_find(THERMAL_OBJECT);
        if (obj == nullptr)
            return -1;
    }

    const int32_t action = get_degraded_action();
    const thermal_statuses s = thermal_read_statuses();
    const int32_t condition = thermal_condition(s);
    agent_set_int(obj, THERMAL_ITEM_ACTION, action);
    agent_set_int(obj, THERMAL_ITEM_TEMP, s.temperature);
    agent_set_int(obj, THERMAL_ITEM_SYSFAN, s.system_fans);
    agent_set_int(obj, THERMAL_ITEM_CPUFAN, s.cpu_fans);
    agent_set_int(obj, THERMAL_ITEM_CONDITION, condition);
    report_condition(g_thermal.latch, condition, SLOT_THERMAL);
    // Written before the traps, as some of them pass this object along with its action item.
    write_if_changed(obj, g_thermal.written, g_thermal.copy.data(), THERMAL_SIZE);
    thermal_traps(obj, s, action);
    return 0;
}

int poll_fans()
{
    if (!fans_supported())
        return 0;
    uint32_t bitmap = 0;
    const bool bitmap_read = health_request(g_health_dev.ccsm, CSM_GET_FAN_FAULTS, &bitmap) >= 0;
    const bool first = g_fans.first;
    for (int bit = 0; bit < FAN_BITS; ++bit) {
        if ((g_driver_vars.config.fans_present & (1u << bit)) == 0)
            continue;
        obj_rec *obj = agent_obj(first, agent_obj_name(FAN_KIND, bit + 1), FAN_SIZE, FAN_ITEMS);
        if (obj == nullptr)
            return -1;
        fill_fan(obj, bit, bitmap_read, bitmap);
        // first is still true when an earlier pass stopped at a fan it could not make, so the fans
        // done in that pass are marked unwritten and written again.
        if (first)
            g_fans.written[bit] = false;
        write_if_changed(obj, g_fans.written[bit], g_fans.copy[bit].data(), FAN_SIZE);
    }
    g_fans.first = false;
    return 0;
}

// Runs for the check and again for the commit, and the commit repeats the tests instead of relying
// on the check. The item is first set to the action read from NVRAM, so a refused or failed SET
// leaves that value in the object. While the variable cannot be read (action 1), a SET is refused.
int thermal_action_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (obj == nullptr || item == nullptr || item->id != THERMAL_ITEM_ACTION ||
        (op != SET_OP_CHECK && op != SET_OP_COMMIT))
        return -1;
    const int32_t current = get_degraded_action();
    agent_set_int(obj, THERMAL_ITEM_ACTION, current);
    int32_t wanted = 0;
    if (!int_value(value, length, wanted) || (wanted != ACTION_CONTINUE && wanted != ACTION_SHUTDOWN) ||
        current == ACTION_OTHER)
        return -1;
    if (op == SET_OP_CHECK)
        return 0;
    uint8_t bytes[VXHCSM_MAX];
    uint32_t read = 0;
    if (vxhcsm_read(bytes, read) != 0)
        return -1;
    // wanted - 2 is the new bit 0: 0 to continue, 1 to shut down. A byte of 0x0B becomes 0x0A for
    // continue, and 0x04 becomes 0x05 for shutdown. The other bytes go back as read, at the length
    // read.
    bytes[VXHCSM_ACTION_BYTE] =
        static_cast<uint8_t>((bytes[VXHCSM_ACTION_BYTE] & VXHCSM_ACTION_KEEP) | (wanted - ACTION_CONTINUE));
    if (vxhcsm_write(bytes, read) != 0)
        return -1;
    agent_set_int(obj, THERMAL_ITEM_ACTION, wanted);
    return 0;
}

// The next poll_thermal then acts as the first one again: it looks at the shutdown record, makes
// the object and takes a new baseline for the traps. The trap sender is kept.
void thermal_reset()
{
    g_thermal = thermal_group{};
    g_fans = fan_group_state{};
}
