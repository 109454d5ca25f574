// Data tables of the power converters and of resilient memory, read with
// cdt request 69 (sys/cdt.h). Little-endian and packed, as the firmware
// gives them; offsets pinned by static_assert below. Bytes not named are
// not read.
#pragma once

#include <cstddef>
#include <cstdint>

// DC-DC power converters: the table (instance 0), then per converter
// (instance n - 1) its location and its status.
enum : uint16_t {
    CDT_CONVERTER_TABLE = 451,
    CDT_CONVERTER_LOCATION = 453,
    CDT_CONVERTER_STATUS = 456,
};

// Resilient memory (instance 0): its configuration words, then its state.
enum : uint16_t {
    CDT_RES_MEM_CONFIG = 1700,
    CDT_RES_MEM_STATE = 1701,
};

#pragma pack(push, 1)

// CDT_CONVERTER_TABLE.
struct cdt_converter_table {
    uint8_t reserved;
    uint8_t supported;  // non-zero: the firmware has the table
    uint8_t count;      // converters in the table
};

// CDT_CONVERTER_LOCATION.
struct cdt_converter_location {
    uint8_t valid;      // non-zero: slot and socket are reported
    uint8_t reserved[3];
    uint8_t slot;
    uint8_t socket;
};

// CDT_CONVERTER_STATUS.
enum : uint8_t {
    CDT_CONVERTER_PRESENT = 0x01,
    CDT_CONVERTER_FAULT = 0x02,
    CDT_CONVERTER_REDUNDANT = 0x04,
};
struct cdt_converter_status {
    uint8_t valid;      // non-zero: the flags and the word are reported
    uint8_t flags;      // CDT_CONVERTER_*
    uint8_t reserved[6];
    // Bits 14-18: the redundancy group. Bits 9-13 (byte 9 bits 1-5): the
    // fault kind, 1 when a fault degrades the converter.
    uint32_t word;
    uint8_t reserved2;
};
inline constexpr uint32_t CDT_CONVERTER_GROUP_SHIFT = 14;
inline constexpr uint32_t CDT_CONVERTER_GROUP_MASK = 0x1F;
inline constexpr uint32_t CDT_CONVERTER_FAULT_KIND_SHIFT = 9;
inline constexpr uint32_t CDT_CONVERTER_FAULT_KIND_MASK = 0x1F;
inline constexpr uint32_t CDT_CONVERTER_FAULT_DEGRADES = 1;

// CDT_RES_MEM_CONFIG: nine words; words 2 to 8 are read.
inline constexpr size_t CDT_RES_MEM_WORDS = 9;
struct cdt_res_mem_config {
    uint32_t word[CDT_RES_MEM_WORDS];
};

// CDT_RES_MEM_STATE: 0, 1, or 2 once the spare memory has been engaged
// after a fault.
struct cdt_res_mem_state {
    uint32_t state;
    uint32_t reserved;
};

#pragma pack(pop)

static_assert(sizeof(cdt_converter_table) == 3 && offsetof(cdt_converter_table, supported) == 1 &&
              offsetof(cdt_converter_table, count) == 2);
static_assert(sizeof(cdt_converter_location) == 6 && offsetof(cdt_converter_location, slot) == 4 &&
              offsetof(cdt_converter_location, socket) == 5);
static_assert(sizeof(cdt_converter_status) == 13 && offsetof(cdt_converter_status, flags) == 1 &&
              offsetof(cdt_converter_status, word) == 8);
static_assert(sizeof(cdt_res_mem_config) == 36);
static_assert(sizeof(cdt_res_mem_state) == 8);
