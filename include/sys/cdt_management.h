// The data tables of the management display and of the unit identification
// (UID) light, read through cdt request 69 (sys/cdt.h), instance 0. The
// parameters travel in cdt_request's param1 and param2.
#pragma once

#include <cstdint>

enum : uint16_t {
    CDT_DISPLAY_TABLE = 1071,   // bytes 0 and 1 both non-zero: a display is fitted
    CDT_DISPLAY_STATE = 1072,   // byte 0 non-zero: the display is active
    CDT_UID_TABLE = 1500,       // bytes 0 and 1 both non-zero: the UID light can be read
    CDT_UID = 1503,             // reads or sets the UID light (parameters below); byte 1 the state
};
constexpr uint32_t CDT_DISPLAY_TABLE_LEN = 2;
constexpr uint32_t CDT_DISPLAY_STATE_LEN = 9;
constexpr uint32_t CDT_UID_TABLE_LEN = 3;
constexpr uint32_t CDT_UID_LEN = 5;

// CDT_UID's parameters: param1 is always CDT_UID_LIGHT; param2 sets the
// light on, off or blinking, or reads it.
constexpr uint8_t CDT_UID_LIGHT = 1;
enum : uint8_t {
    CDT_UID_SET_ON = 1,
    CDT_UID_SET_OFF = 2,
    CDT_UID_SET_BLINKING = 3,
    CDT_UID_READ = 4,
};

// The light's state in byte 1 of CDT_UID's reply.
enum : uint8_t {
    CDT_UID_STATE_OFF = 0,
    CDT_UID_STATE_ON = 1,
    CDT_UID_STATE_BLINKING = 2,
};
constexpr uint32_t CDT_UID_STATE_BYTE = 1;
