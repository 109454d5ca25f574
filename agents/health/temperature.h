// The firmware's temperature sensors (cdt data tables 251-256): one object
// health/temperature.1.n per sensor present, refreshed on every poll, and
// traps 6040, 6041 and 6042 when one of the first 20 sensors changes its
// condition. The thermal degraded action of NVRAM "VXHCSM" lives here too;
// the thermal group (thermal.h) uses the same query and reads the sensors
// through read_temperature.
//
// poll_temperature (health_groups.h) runs tenth in the poll, while the
// temperature probe succeeded at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "obj.h"

inline constexpr int32_t TEMP_FAILED_TRAP = 6040;
inline constexpr int32_t TEMP_DEGRADED_TRAP = 6041;
inline constexpr int32_t TEMP_OK_TRAP = 6042;

// Sensors 1 to this many raise traps; the others are only published.
inline constexpr int32_t TEMP_TRAP_SENSORS = 20;

// Item ids of health/temperature.1.n (and the record's fields in order).
enum temperature_item : uint16_t {
    TEMP_ITEM_CHASSIS = 0,
    TEMP_ITEM_INDEX = 1,
    TEMP_ITEM_LOCALE = 2,
    TEMP_ITEM_CELSIUS = 3,
    TEMP_ITEM_THRESHOLD = 4,
    TEMP_ITEM_CONDITION = 5,
    TEMP_ITEM_THRESHOLD_TYPE = 6,
};

// One sensor as the object's data holds it (28 bytes, seven int32).
struct temperature_record {
    int32_t chassis;
    int32_t index;            // sensor number, from 1
    int32_t locale;           // the firmware's location code + 3; 1 when not reported
    int32_t celsius;          // -1 when not reported
    int32_t threshold;        // -1 when not reported
    int32_t condition;        // 1 other, 2 ok, 3 degraded, 4 failed
    int32_t threshold_type;   // 1 other, 5, 9 or 15 by the flags; 0 from older firmware
};
static_assert(sizeof(temperature_record) == 28);

// Sensor n (from 1) from the data tables: 253, 254 and 256, or 252 on older
// firmware (253 answering valid 0). 0 filled, 1 the sensor is absent (254
// says so; no object), -1 a request failed.
int read_temperature(temperature_record &record, int n);

// The thermal degraded action: 3 (shut down) when bit 0 of "VXHCSM" byte 0
// is set, else 2 (continue); 1 when the variable cannot be read.
int32_t get_degraded_action();

// "VXHCSM" as the ROM keeps it: read with room for the whole variable
// (VXHCSM_MAX bytes), length set to what the ROM returned. 0, or -1 when it
// cannot be read or is empty. Written back with vxhcsm_write at the length
// read, so only the bits a caller changes change.
inline constexpr uint32_t VXHCSM_MAX = 256;
int vxhcsm_read(uint8_t (&bytes)[VXHCSM_MAX], uint32_t &length);
int vxhcsm_write(const uint8_t (&bytes)[VXHCSM_MAX], uint32_t length);

// The trap sender of the sensor and thermal groups (send_trap unless
// replaced; null restores it), for tests.
using sensor_trap_sender = int (*)(obj_rec *obj, const int32_t *indices, int32_t count, const char *message,
                                   int32_t trap);
void sensor_set_trap_sender(sensor_trap_sender sender);
int sensor_send_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap);

// Tests: the group back to its state at process start.
void temperature_reset();
