// The automatic server recovery node of the health driver,
// /dev/vdnhealth/casr: driver requests and the information block.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *CASR_DEVICE = "/dev/vdnhealth/casr";

// Driver requests on casr.
enum : unsigned long {
    ASR_DISABLE = 3,     // argument 0: stops the timer (state word 0)
    ASR_ENABLE = 4,      // argument 0: starts the timer (state word 1)
    ASR_GET_INFO = 5,    // asr_info_block
    ASR_GET_STATUS = 6,  // int32 status word: -1 unknown, 0 off, other: see ASR_GET_STATE
    ASR_GET_STATE = 9,   // int32 state word: ASR_STATE_ENABLED or not
};

constexpr int32_t ASR_STATE_ENABLED = 1;

#pragma pack(push, 1)

// ASR_GET_INFO: what the driver knows of the timer hardware. Callers use
// bytes 1, 2, 3 and 5-6; the others are zero.
struct asr_info_block {
    uint8_t reserved0;
    uint8_t major;     // driver interface version
    uint8_t minor;
    uint8_t timeout;   // the timer's period, as the ROM sets it
    uint8_t reserved4;
    uint16_t base_io;  // the timer's I/O port base (little-endian)
    uint8_t reserved7;
};

#pragma pack(pop)

static_assert(sizeof(asr_info_block) == 8);
static_assert(offsetof(asr_info_block, major) == 1 && offsetof(asr_info_block, minor) == 2 &&
              offsetof(asr_info_block, timeout) == 3 && offsetof(asr_info_block, base_io) == 5);
