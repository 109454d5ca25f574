// The power-supply data tables of the cdt node (request 69, cdt.h): the
// commands of one bay and the reply layouts the agent reads. The table
// command itself (151) and its header are in cdt.h.
//
// Little-endian and packed, as the driver gives them; offsets are pinned
// by static_assert below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdt.h"

// Commands of one bay (instance: the 0-based bay index).
enum : uint16_t {
    CDT_PS_STATUS = 156,    // cdt_ps_status
    CDT_PS_PRESENT = 158,   // cdt_ps_present
    CDT_PS_HOT_PLUG = 159,  // cdt_ps_hot_plug
    CDT_PS_FLAGS = 162,     // cdt_ps_flags
};
constexpr uint32_t CDT_PS_STATUS_LEN = 136;
constexpr uint32_t CDT_PS_PRESENT_LEN = 5;
constexpr uint32_t CDT_PS_HOT_PLUG_LEN = 3;
constexpr uint32_t CDT_PS_FLAGS_LEN = 13;

// Bits of cdt_ps_flags.flags.
constexpr uint8_t CDT_PS_FLAG_PRESENT = 0x01;
constexpr uint8_t CDT_PS_FLAG_FAULT = 0x02;
constexpr uint8_t CDT_PS_FLAG_REDUNDANT = 0x04;
// Bit of cdt_ps_hot_plug.flags.
constexpr uint8_t CDT_PS_HOT_PLUGGABLE = 0x01;

#pragma pack(push, 1)

// Command 151, the power-supply table.
struct cdt_ps_table {
    uint8_t count;       // bays
    uint8_t supported;   // non-zero: the firmware has the table
    uint8_t reserved2;
    uint8_t redundancy;  // non-zero: the supplies are redundant
    uint8_t reserved4;
};

// Command 158.
struct cdt_ps_present {
    uint8_t present;     // non-zero: a supply sits in the bay
    uint8_t reserved[4];
};

// Command 156: one supply's readings. The last byte of auto_rev is also the
// firmware's major number.
constexpr size_t CDT_PS_TEXT = 32;
struct cdt_ps_status {
    uint8_t reserved0;
    uint32_t main_voltage;    // millivolts
    uint32_t capacity_max;    // thousandths of the unit the agent publishes
    uint32_t capacity_used;   // the same
    uint8_t reserved13[4];
    uint8_t severity;         // byte 17
    uint8_t reserved18[4];
    uint8_t status_code;      // byte 22
    uint8_t reserved23[44];
    char serial[CDT_PS_TEXT]; // byte 67, NUL-padded, not always terminated
    char model[CDT_PS_TEXT];  // byte 99, the same
    uint8_t auto_rev[4];      // bytes 131-134
    uint8_t firmware_minor;   // byte 135
};
constexpr size_t CDT_PS_FIRMWARE_MAJOR = 134;

// Command 162.
struct cdt_ps_flags {
    uint8_t valid;   // non-zero: flags holds the supply's state
    uint8_t flags;   // CDT_PS_FLAG_*
    uint8_t reserved[11];
};

// Command 159.
struct cdt_ps_hot_plug {
    uint8_t reserved0;
    uint8_t flags;   // CDT_PS_HOT_PLUGGABLE
    uint8_t reserved2;
};

#pragma pack(pop)

static_assert(sizeof(cdt_ps_table) == 5 && offsetof(cdt_ps_table, supported) == 1 &&
              offsetof(cdt_ps_table, redundancy) == 3);
static_assert(sizeof(cdt_ps_present) == CDT_PS_PRESENT_LEN);
static_assert(sizeof(cdt_ps_status) == CDT_PS_STATUS_LEN);
static_assert(offsetof(cdt_ps_status, main_voltage) == 1 && offsetof(cdt_ps_status, capacity_max) == 5 &&
              offsetof(cdt_ps_status, capacity_used) == 9 && offsetof(cdt_ps_status, severity) == 17 &&
              offsetof(cdt_ps_status, status_code) == 22 && offsetof(cdt_ps_status, serial) == 67 &&
              offsetof(cdt_ps_status, model) == 99 && offsetof(cdt_ps_status, auto_rev) == 131 &&
              offsetof(cdt_ps_status, auto_rev) + 3 == CDT_PS_FIRMWARE_MAJOR &&
              offsetof(cdt_ps_status, firmware_minor) == 135);
static_assert(sizeof(cdt_ps_flags) == CDT_PS_FLAGS_LEN && offsetof(cdt_ps_flags, flags) == 1);
static_assert(sizeof(cdt_ps_hot_plug) == CDT_PS_HOT_PLUG_LEN && offsetof(cdt_ps_hot_plug, flags) == 1);
