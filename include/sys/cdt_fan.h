// The redundant-fan commands of the data-table node (cdt request 69, see
// cdt.h): the replies of commands 352 (older firmware), 353 and 356, read
// with the instance = the 0-based fan index. The fan table's header is
// command 351 (CDT_FAN_TABLE). Only the bytes named here are read; the
// others are the firmware's.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint16_t {
    CDT_FAN_OLD = 352,      // older firmware: the whole fan in one reply
    CDT_FAN_INFO = 353,     // newer firmware: valid, hot-plug, type, speed
    CDT_FAN_STATUS = 356,   // newer firmware: presence, fault, redundancy, location, group
};
constexpr uint32_t CDT_FAN_OLD_LEN = 47;
constexpr uint32_t CDT_FAN_INFO_LEN = 7;
constexpr uint32_t CDT_FAN_STATUS_LEN = 13;

// Command 353.
enum : size_t {
    FAN_INFO_VALID = 0,        // non-zero: newer firmware (353 and 356 answer)
    FAN_INFO_FLAGS = 1,        // FAN_HOT_PLUG
    FAN_INFO_TYPE_VALID = 3,
    FAN_INFO_TYPE = 4,         // 1: tachometer, else spin detect
    FAN_INFO_SPEED_VALID = 5,
    FAN_INFO_SPEED = 6,        // 2: high, else normal
};
constexpr uint8_t FAN_HOT_PLUG = 0x04;

// Command 356.
enum : size_t {
    FAN_STATUS_VALID = 0,
    FAN_STATUS_FLAGS = 1,      // FAN_PRESENT, FAN_FAULT, FAN_REDUNDANT
    FAN_STATUS_LOCATION = 7,   // bits 0-4: location code
    FAN_STATUS_GROUP = 8,      // uint32, little-endian: FAN_GROUP_* below
};
constexpr uint8_t FAN_PRESENT = 0x01;
constexpr uint8_t FAN_FAULT = 0x02;
constexpr uint8_t FAN_REDUNDANT = 0x04;
constexpr uint8_t FAN_LOCATION_MASK = 0x1F;
// Within the word at FAN_STATUS_GROUP: bit 8 (byte 9 bit 0) member, bits
// 9-13 (byte 9 bits 1-5) the number of working fans the group needs, bits
// 14-18 the group number.
constexpr uint32_t FAN_GROUP_MEMBER = 1u << 8;
constexpr unsigned FAN_GROUP_NEEDED_SHIFT = 9;
constexpr unsigned FAN_GROUP_NUMBER_SHIFT = 14;
constexpr uint32_t FAN_GROUP_FIELD_MASK = 0x1F;   // needed count and group number: 5 bits each

// Command 352.
enum : size_t {
    FAN_OLD_PRESENT = 0,
    FAN_OLD_SEVERITY = 5,
    FAN_OLD_LOCATION = 10,   // 255: not reported
    FAN_OLD_TYPE = 43,
    FAN_OLD_SPEED = 44,
    FAN_OLD_REDUNDANT = 45,
    FAN_OLD_PARTNER = 46,    // 1-based fan number, 0 none
};
constexpr uint8_t FAN_OLD_NO_LOCATION = 0xFF;

static_assert(FAN_INFO_SPEED < CDT_FAN_INFO_LEN && FAN_STATUS_GROUP + 4 <= CDT_FAN_STATUS_LEN &&
              FAN_OLD_PARTNER < CDT_FAN_OLD_LEN);
