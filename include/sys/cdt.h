// The data-table node of the health driver, /dev/vdnhealth/cdt: request 69
// reads a data table of the system firmware, chosen by a command number and
// an instance, into a reply area.
//
// Every layout is little-endian and packed, as the driver gives it; offsets
// are pinned by static_assert below. The reply address travels in a 32-bit
// field: it names low memory (vsx::low_alloc) in a 64-bit process, and the
// driver refuses (EFAULT) a reply area that does not lie wholly inside it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *CDT_DEVICE = "/dev/vdnhealth/cdt";

// The driver request on cdt.
enum : unsigned long { CDT_READ_TABLE = 69 };  // cdt_request

// Commands whose reply begins with cdt_table_header, and the reply length
// each is read with.
enum : uint16_t {
    CDT_POWER_SUPPLY_TABLE = 151,
    CDT_TEMPERATURE_TABLE = 251,
    CDT_FAN_TABLE = 351,
};
constexpr uint32_t CDT_POWER_SUPPLY_TABLE_LEN = 5;
constexpr uint32_t CDT_TEMPERATURE_TABLE_LEN = 3;
constexpr uint32_t CDT_FAN_TABLE_LEN = 4;

#pragma pack(push, 1)

// CDT_READ_TABLE, passed by address.
struct cdt_request {
    uint32_t reply_length;  // bytes the driver may write at reply
    uint16_t command;
    uint8_t instance;       // 0-based sensor, fan, bay or converter; 0 for a whole table
    uint8_t zero;
    uint8_t param1;         // 0 unless the command takes parameters
    uint8_t param2;
    uint8_t reserved[2];
    uint32_t reply;         // address of the reply area
};

// The head of a table command's reply.
struct cdt_table_header {
    uint8_t count;      // entries in the table
    uint8_t supported;  // non-zero: the firmware has the table
};

#pragma pack(pop)

static_assert(sizeof(cdt_request) == 16);
static_assert(offsetof(cdt_request, command) == 4 && offsetof(cdt_request, instance) == 6 &&
              offsetof(cdt_request, zero) == 7 && offsetof(cdt_request, param1) == 8 &&
              offsetof(cdt_request, param2) == 9 && offsetof(cdt_request, reserved) == 10 &&
              offsetof(cdt_request, reply) == 12);
static_assert(sizeof(cdt_table_header) == 2 && offsetof(cdt_table_header, supported) == 1);
