// The server's thermal state: health/thermal (the thermal condition, slot 3
// of the roll-up; the degraded action of NVRAM "VXHCSM", settable; the
// temperature, system-fan and processor-fan statuses) and, with the
// management controller present, one health/fan.n per fan that the
// configuration block names present. The statuses come from the data
// tables (the temperature sensors, and the redundant fans' own registry
// files) when the firmware has them, else from ccsm requests 35 and 34.
// Traps 6017 to 6024 follow the statuses' changes; trap 6026 goes out once
// at start when the ROM recorded a thermal shutdown.
//
// poll_thermal runs sixth in the poll, poll_fans seventh (health_groups.h).
#pragma once

#include <cstdint>

#include "obj.h"

inline constexpr int32_t THERMAL_TEMP_FAILED_TRAP = 6017;
inline constexpr int32_t THERMAL_TEMP_DEGRADED_TRAP = 6018;
inline constexpr int32_t THERMAL_TEMP_OK_TRAP = 6019;
inline constexpr int32_t THERMAL_SYSFAN_FAILED_TRAP = 6020;
inline constexpr int32_t THERMAL_SYSFAN_DEGRADED_TRAP = 6021;
inline constexpr int32_t THERMAL_SYSFAN_OK_TRAP = 6022;
inline constexpr int32_t THERMAL_CPUFAN_FAILED_TRAP = 6023;
inline constexpr int32_t THERMAL_CPUFAN_OK_TRAP = 6024;
inline constexpr int32_t THERMAL_SHUTDOWN_TRAP = 6026;

// Item ids of health/thermal.
enum thermal_item : uint16_t {
    THERMAL_ITEM_CONDITION = 0,
    THERMAL_ITEM_ACTION = 1,
    THERMAL_ITEM_TEMP = 2,
    THERMAL_ITEM_SYSFAN = 3,
    THERMAL_ITEM_CPUFAN = 4,
};

// Item ids of health/fan.n.
enum fan_item : uint16_t {
    FAN_ITEM_INDEX = 0,
    FAN_ITEM_REQUIRED = 1,
    FAN_ITEM_PRESENT = 2,
    FAN_ITEM_CPU = 3,
    FAN_ITEM_STATUS = 4,
};

// The redundant fans whose locale is this are processor fans.
inline constexpr int32_t PROCESSOR_FAN_LOCALE = 4;

// The three statuses of health/thermal.
struct thermal_statuses {
    int32_t temperature;
    int32_t system_fans;
    int32_t cpu_fans;
};
thermal_statuses thermal_read_statuses();
// The thermal condition of three statuses.
int32_t thermal_condition(const thermal_statuses &s);

// SET hook of vdnHeThermalDegradedAction: 2 (continue) or 3 (shut down),
// refused while "VXHCSM" cannot be read; the commit changes bit 0 of its
// byte 0 (bits 4 to 7 cleared, bits 1 to 3 kept) and writes the variable
// back at the length read.
int thermal_action_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

// Tests: the groups back to their state at process start.
void thermal_reset();
