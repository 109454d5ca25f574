// health/temperature.1.n: the firmware's temperature sensors, their traps,
// and the thermal degraded action of NVRAM "VXHCSM".
#include "temperature.h"

#include <cstring>
#include <string>

#include <sys/cdt.h>
#include <sys/cdt_temperature.h>

#include "agent.h"
#include "agent_obj.h"
#include "eventlog.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_groups.h"
#include "log.h"
#include "rom.h"

namespace {

// Each poll walks the firmware's sensor table, reads the sensors in turn through read_temperature,
// copies each record into that sensor's object and writes it, then compares the condition with the
// one remembered in g_temp to decide on a trap. A sensor whose first reply is not valid is read
// with one older command instead. The degraded action is read fresh from NVRAM at each query and
// goes out with trap 6041. Traps leave through g_send, which sensor_send_trap also offers to other
// groups.
constexpr char TEMPERATURE_KIND[] = "temperature";
constexpr char TRAP_6041_KIND[] = "trap_6041";
constexpr int32_t CHASSIS = 1;
constexpr uint32_t RECORD_SIZE = sizeof(temperature_record);

// poll_temperature copies a whole temperature_record over the object's data, so these offsets must
// stay those of the struct's fields: seven items of 4 bytes, at 0 to 24.
constexpr agent_item TEMPERATURE_ITEMS[] = {
    {TEMP_ITEM_CHASSIS, "vdnHeTemperatureChassis", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {TEMP_ITEM_INDEX, "vdnHeTemperatureIndex", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {TEMP_ITEM_LOCALE, "vdnHeTemperatureLocale", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {TEMP_ITEM_CELSIUS, "vdnHeTemperatureCelsius", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {TEMP_ITEM_THRESHOLD, "vdnHeTemperatureThreshold", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
    {TEMP_ITEM_CONDITION, "vdnHeTemperatureCondition", ITEM_SIGNED, ACCESS_RD, 4, 20, nullptr},
    {TEMP_ITEM_THRESHOLD_TYPE, "vdnHeTemperatureThresholdType", ITEM_SIGNED, ACCESS_RD, 4, 24, nullptr},
};

// The record of trap 6041 carries, under the sensor table's first three
// names, the sensor's chassis, its location value and the degraded action:
// that is the layout the trap's receivers know.
constexpr agent_item TRAP_6041_ITEMS[] = {
    {0, "vdnHeTemperatureChassis", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnHeTemperatureIndex", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnHeTemperatureLocale", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
};
constexpr uint32_t TRAP_6041_SIZE = 12;
constexpr int32_t TRAP_6041_ORDER[] = {2, 0, 1};
constexpr int32_t SENSOR_TRAP_ITEMS[] = {TEMP_ITEM_CHASSIS, TEMP_ITEM_LOCALE};

constexpr char FAILED_TEXT[] = "The temperature status has failed.\n";
constexpr char DEGRADED_TEXT[] = "The temperature status is degraded.\n";
constexpr char OK_TEXT[] = "The temperature status is ok.\n";

// Threshold types.
constexpr int32_t TYPE_OTHER = 1;
constexpr int32_t TYPE_MONITOR = 5;
constexpr int32_t TYPE_CAUTION = 9;
constexpr int32_t TYPE_CRITICAL = 15;

// The firmware's location codes are published 3 higher; 1 when none.
constexpr int32_t LOCALE_OFFSET = 3;
constexpr int32_t LOCALE_NONE = 1;

// Degraded actions.
constexpr int32_t ACTION_OTHER = 1;
constexpr int32_t ACTION_CONTINUE = 2;
constexpr int32_t ACTION_SHUTDOWN = 3;
constexpr uint8_t VXHCSM_SHUTDOWN_BIT = 0x01;   // byte 0

// The condition last seen for each sensor that may trap, sensor n at previous[n - 1]. first stays
// true until one poll has gone through the whole table, and while it is true a poll starts the
// remembered conditions at ok.
struct temperature_group {
    bool first = true;
    int32_t previous[TEMP_TRAP_SENSORS] = {};
};
temperature_group g_temp;

// Shared with the thermal group through sensor_send_trap and not touched by temperature_reset, so
// a replaced sender stays until sensor_set_trap_sender is called again.
sensor_trap_sender g_send = send_trap;

int32_t byte_or_none(uint8_t byte)
{
    return byte == CDT_TEMP_OLD_NONE ? -1 : byte;
}

// Older firmware: the whole sensor from command 252.
int read_old_sensor(temperature_record &record, int n)
{
    cdt_temp_old_reply old{};
    if (cdt_read(CDT_TEMP_OLD_SENSOR, static_cast<uint8_t>(n - 1), &old, sizeof old) == -1)
        return -1;
    // Clearing the record drops the defaults read_temperature put there and leaves threshold_type
    // at 0, which tells a sensor of older firmware from one whose type is other (1).
    record = temperature_record{};
    record.chassis = CHASSIS;
    record.index = n;
    record.locale = old.location == CDT_TEMP_OLD_NONE ? LOCALE_NONE : old.location + LOCALE_OFFSET;
    record.celsius = byte_or_none(old.celsius);
    record.threshold = byte_or_none(old.threshold);
    record.condition = severity_to_condition(old.status);
    return 0;
}

// The condition and threshold type by the threshold flags, the critical
// flag first.
void classify(temperature_record &record, uint8_t flags, bool over)
{
    // With both the critical and the caution flag set and the threshold passed, the sensor is
    // failed with type 15, not degraded with type 9. A sensor with only the monitor flag stays ok
    // even over its threshold. With none of these flags the record keeps the other (1) values it
    // came with.
    if ((flags & CDT_TEMP_FLAG_CRITICAL) != 0) {
        record.condition = over ? COND_FAILED : COND_OK;
        record.threshold_type = TYPE_CRITICAL;
    } else if ((flags & (CDT_TEMP_FLAG_CAUTION | CDT_TEMP_FLAG_WARNING)) != 0) {
        record.condition = over ? COND_DEGRADED : COND_OK;
        record.threshold_type = TYPE_CAUTION;
    } else if ((flags & CDT_TEMP_FLAG_MONITOR) != 0) {
        record.condition = COND_OK;
        record.threshold_type = TYPE_MONITOR;
    }
}

std::string sensor_name(const char *kind, int n)
{
    return agent_obj_name(kind, CHASSIS, n);
}

// Trap 6041 on its own record, written for the peer manager to read while
// it builds the trap; the file stays, the record goes.
void send_degraded(const temperature_record &record)
{
    obj_rec *trap = agent_obj_create_unlisted(sensor_name(TRAP_6041_KIND, record.index), TRAP_6041_SIZE,
                                              TRAP_6041_ITEMS);
    if (trap == nullptr) {
        agentlog_fprintf(stderr, "Error in creating trap 6041\n");
        return;
    }
    agent_set_int(trap, 0, record.chassis);
    agent_set_int(trap, 1, record.locale);
    agent_set_int(trap, 2, get_degraded_action());
    agent_obj_write(trap);
    g_send(trap, TRAP_6041_ORDER, 3, DEGRADED_TEXT, TEMP_DEGRADED_TRAP);
    free_obj(trap);
}

// Condition other sends nothing, but the caller still remembers it. A sensor going 2, 1, 2 is
// therefore silent on the first change and raises trap 6042 on the second.
void send_condition_trap(obj_rec *obj, const temperature_record &record)
{
    switch (record.condition) {
    case COND_OK:
        g_send(obj, SENSOR_TRAP_ITEMS, 2, OK_TEXT, TEMP_OK_TRAP);
        break;
    case COND_DEGRADED:
        send_degraded(record);
        break;
    case COND_FAILED:
        g_send(obj, SENSOR_TRAP_ITEMS, 2, FAILED_TEXT, TEMP_FAILED_TRAP);
        break;
    default:
        break;
    }
}

}  // namespace

int read_temperature(temperature_record &record, int n)
{
    // These defaults remain for each value the firmware does not report, for an absent sensor, and
    // for the locale, condition and type when the details reply is not valid.
    record = {CHASSIS, n, LOCALE_NONE, -1, -1, COND_OTHER, TYPE_OTHER};
    // Sensors count from 1 and table instances from 0, so sensor 1 is instance 0; n has to be 1 to
    // 256 to fit the byte.
    const auto instance = static_cast<uint8_t>(n - 1);

    cdt_temp_over_reply over{};
    if (cdt_read(CDT_TEMP_OVER, instance, &over, sizeof over) == -1)
        return -1;
    if (over.valid == 0)
        return read_old_sensor(record, n);
    const bool over_threshold = over.over != 0;

    cdt_temp_reading_reply reading{};
    if (cdt_read(CDT_TEMP_READING, instance, &reading, sizeof reading) == -1)
        return -1;
    if (reading.present == 0)
        return 1;
    if (reading.celsius_valid != 0)
        record.celsius = reading.celsius;
    if (reading.threshold_valid != 0)
        record.threshold = reading.threshold;

    cdt_temp_details_reply details{};
    if (cdt_read(CDT_TEMP_DETAILS, instance, &details, sizeof details) == -1)
        return -1;
    if (details.valid != 0) {
        const uint8_t code = details.location & CDT_TEMP_LOCATION_MASK;
        record.locale = code == CDT_TEMP_LOCATION_NONE ? LOCALE_NONE : code + LOCALE_OFFSET;
        classify(record, details.flags, over_threshold);
    }
    return 0;
}

int poll_temperature()
{
    const int count = cdt_table_count(CDT_TEMPERATURE_TABLE, CDT_TEMPERATURE_TABLE_LEN);
    if (count < 0)
        return 0;
    // Starting from ok means a sensor that is already degraded or failed at the first poll raises
    // its trap, while one that is ok stays silent.
    if (g_temp.first)
        for (int32_t &previous : g_temp.previous)
            previous = COND_OK;

    for (int n = 1; n <= count; ++n) {
        temperature_record record{};
        const int rc = read_temperature(record, n);
        if (rc == -1)
            return 0;   // the group stops for this poll; the first flag stays
        if (rc == 1)
            continue;
        // Found by name, made when absent: a sensor that was not read on
        // an earlier poll gets its object now.
        const std::string name = sensor_name(TEMPERATURE_KIND, n);
        obj_rec *obj = agent_obj_find(name);
        if (obj == nullptr)
            obj = agent_obj_create(name, RECORD_SIZE, TEMPERATURE_ITEMS);
        if (obj == nullptr)
            return -1;
        std::memcpy(obj_data(obj), &record, RECORD_SIZE);
        agent_obj_write(obj);
        if (n <= TEMP_TRAP_SENSORS && record.condition != g_temp.previous[n - 1]) {
            send_condition_trap(obj, record);
            g_temp.previous[n - 1] = record.condition;
        }
    }
    g_temp.first = false;
    return 0;
}

int vxhcsm_read(uint8_t (&bytes)[VXHCSM_MAX], uint32_t &length)
{
    // Bytes the ROM does not fill stay 0, and each failure leaves length at 0. On success there is
    // at least one byte, so a caller may use byte 0 without testing the length.
    std::memset(bytes, 0, sizeof bytes);
    length = VXHCSM_MAX;
    if (read_vxhcsm(bytes, &length) != 0 || length == 0 || length > VXHCSM_MAX) {
        length = 0;
        return -1;
    }
    return 0;
}

int vxhcsm_write(const uint8_t (&bytes)[VXHCSM_MAX], uint32_t length)
{
    if (length == 0 || length > VXHCSM_MAX)
        return -1;
    return ev_write("VXHCSM", bytes, &length);
}

int32_t get_degraded_action()
{
    uint8_t bytes[VXHCSM_MAX];
    uint32_t length = 0;
    if (vxhcsm_read(bytes, length) != 0)
        return ACTION_OTHER;
    // Bit 0 alone decides: 0x0F gives 3 and 0x0E gives 2.
    return (bytes[0] & VXHCSM_SHUTDOWN_BIT) != 0 ? ACTION_SHUTDOWN : ACTION_CONTINUE;
}

void sensor_set_trap_sender(sensor_trap_sender sender)
{
    g_send = sender != nullptr ? sender : send_trap;
}

int sensor_send_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap)
{
    return g_send(obj, indices, count, message, trap);
}

void temperature_reset()
{
    g_temp = temperature_group{};
}
