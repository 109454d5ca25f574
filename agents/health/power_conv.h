// The DC-DC power converters of the firmware's data tables (cdt commands
// 451, 453, 456): health/power_conv_status (supported, and the worst
// condition the previous poll found among converters 1 to 10) and one
// health/power_conv.0.n per converter, with traps 6043 (degraded), 6044
// (failed) and 6045 (redundancy lost) for converters 1 to 10.
//
// poll_power_converters (health_groups.h) runs last in the poll, which
// ignores its answer; the group reports into no roll-up slot. Converter
// objects are found by name and made when absent on any poll, so a
// converter whose request failed on the first poll, or one that appears
// later, is published as soon as it answers.
#pragma once

#include <cstdint>

#include "obj.h"

inline constexpr int32_t CONV_DEGRADED_TRAP = 6043;
inline constexpr int32_t CONV_FAILED_TRAP = 6044;
inline constexpr int32_t CONV_REDUNDANCY_LOST_TRAP = 6045;

// Converters 1 to this many send traps and enter the status condition.
inline constexpr int CONV_TRACKED = 10;

// Item ids of health/power_conv_status.
enum power_conv_status_item : uint16_t {
    CONV_STATUS_SUPPORTED = 0,
    CONV_STATUS_CONDITION = 1,
};

// Item ids of health/power_conv.0.n.
enum power_conv_item : uint16_t {
    CONV_ITEM_CHASSIS = 0,
    CONV_ITEM_INDEX = 1,
    CONV_ITEM_PRESENT = 2,
    CONV_ITEM_SLOT = 3,
    CONV_ITEM_SOCKET = 4,
    CONV_ITEM_REDUNDANT = 5,
    CONV_ITEM_GROUP = 6,
    CONV_ITEM_CONDITION = 7,
};

// One converter as its requests describe it: the values of its object.
struct power_converter {
    int32_t present = 1;     // 3 present, 2 absent, 1 not reported
    int32_t slot = 0;
    int32_t socket = 0;
    int32_t redundant = 1;   // 3 redundant, 2 not, 1 not reported
    int32_t group = 0;
    int32_t condition = 1;   // 1 other, 2 ok, 3 degraded, 4 failed
};

// Converter n (1-based) from requests 453 and 456 (instance n - 1). 0, or
// -1 when a request failed (out is then unchanged).
int read_power_converter(int n, power_converter &out);

// Tests: the group back to its state at process start, and the trap sender
// (send_trap unless replaced; null restores it).
using power_conv_trap_sender = int (*)(obj_rec *obj, const int32_t *indices, int32_t count, const char *message,
                                       int32_t trap);
void power_conv_reset();
void power_conv_set_trap_sender(power_conv_trap_sender sender);
