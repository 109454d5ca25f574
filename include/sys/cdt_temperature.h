// The temperature-sensor commands of the data-table node (cdt request 69,
// sys/cdt.h): the replies for one sensor (instance = 0-based sensor index)
// and the lengths they are read with. Command 251 is the table header
// (CDT_TEMPERATURE_TABLE).
//
// Little-endian and packed, as the driver gives them; offsets pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint16_t {
    CDT_TEMP_OLD_SENSOR = 252,   // older firmware: the whole sensor
    CDT_TEMP_OVER = 253,         // valid (newer firmware) and the over-threshold word
    CDT_TEMP_READING = 254,      // present, temperature, threshold
    CDT_TEMP_DETAILS = 256,      // location and threshold flags
};
constexpr uint32_t CDT_TEMP_OLD_SENSOR_LEN = 48;
constexpr uint32_t CDT_TEMP_OVER_LEN = 5;
constexpr uint32_t CDT_TEMP_READING_LEN = 5;
constexpr uint32_t CDT_TEMP_DETAILS_LEN = 13;

// Location codes and "not reported" markers.
constexpr uint8_t CDT_TEMP_LOCATION_MASK = 0x1F;
constexpr uint8_t CDT_TEMP_LOCATION_NONE = 31;     // in the 256 reply's bits
constexpr uint8_t CDT_TEMP_OLD_NONE = 255;         // any byte of the 252 reply

// Threshold flags of the 256 reply, in the order they are tested.
constexpr uint8_t CDT_TEMP_FLAG_CRITICAL = 0x20;
constexpr uint8_t CDT_TEMP_FLAG_CAUTION = 0x02;
constexpr uint8_t CDT_TEMP_FLAG_WARNING = 0x01;
constexpr uint8_t CDT_TEMP_FLAG_MONITOR = 0x04;

#pragma pack(push, 1)

struct cdt_temp_old_reply {       // 252
    uint8_t unused0[5];
    uint8_t status;               // 5: a severity
    uint8_t unused6[4];
    uint8_t location;             // 10
    uint8_t celsius;              // 11
    uint8_t unused12[32];
    uint8_t threshold;            // 44
    uint8_t unused45[3];
};

struct cdt_temp_over_reply {      // 253
    uint8_t valid;                // 0: older firmware, read 252 instead
    uint8_t unused1[2];
    int16_t over;                 // 3-4: non-zero when over the threshold
};

struct cdt_temp_reading_reply {   // 254
    uint8_t present;
    uint8_t celsius_valid;
    uint8_t celsius;
    uint8_t threshold_valid;
    uint8_t threshold;
};

struct cdt_temp_details_reply {   // 256
    uint8_t valid;
    uint8_t unused1[6];
    uint8_t location;             // 7: code in bits 0-4
    uint8_t unused8[3];
    uint8_t flags;                // 11: CDT_TEMP_FLAG_*
    uint8_t unused12;
};

#pragma pack(pop)

static_assert(sizeof(cdt_temp_old_reply) == CDT_TEMP_OLD_SENSOR_LEN);
static_assert(offsetof(cdt_temp_old_reply, status) == 5 && offsetof(cdt_temp_old_reply, location) == 10 &&
              offsetof(cdt_temp_old_reply, celsius) == 11 && offsetof(cdt_temp_old_reply, threshold) == 44);
static_assert(sizeof(cdt_temp_over_reply) == CDT_TEMP_OVER_LEN && offsetof(cdt_temp_over_reply, over) == 3);
static_assert(sizeof(cdt_temp_reading_reply) == CDT_TEMP_READING_LEN &&
              offsetof(cdt_temp_reading_reply, threshold) == 4);
static_assert(sizeof(cdt_temp_details_reply) == CDT_TEMP_DETAILS_LEN &&
              offsetof(cdt_temp_details_reply, location) == 7 && offsetof(cdt_temp_details_reply, flags) == 11);
