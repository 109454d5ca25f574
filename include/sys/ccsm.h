// The system management node of the health driver, /dev/vdnhealth/ccsm:
// driver requests and the configuration block.
//
// Every layout is little-endian and packed, as the driver gives it; offsets
// are pinned by static_assert below. Each request passes the address of the
// caller's reply area, which the driver fills.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *CCSM_DEVICE = "/dev/vdnhealth/ccsm";

// Driver requests on ccsm.
enum : unsigned long {
    CSM_GET_FAN_FAULTS = 34,    // fan failure bitmap
    CSM_GET_TEMP_STATUS = 35,   // temperature word
    CSM_GET_POWER_STATUS = 36,  // power supply status and condition words
    CSM_GET_CONFIG = 49,        // config_block
    CSM_GET_EISA_UTIL = 50,     // EISA bus utilisation block
    CSM_GET_CSM_STATUS = 51,    // uint32; bit 0: the management controller is there
    CSM_GET_PCI_UTIL = 52,      // PCI bus utilisation: size, then the block
    CSM_GET_FLAG_54 = 54,       // uint32 flag, only ever tested for zero
};

constexpr uint32_t CSM_STATUS_PRESENT = 0x1;

#pragma pack(push, 1)

// CSM_GET_CONFIG: the fan configuration, one bit per fan in each mask.
struct config_block {
    uint8_t reserved0[3];
    uint8_t fans_required;  // byte 3
    uint8_t fans_present;   // byte 4
    uint8_t fans_cpu;       // byte 5
    uint8_t reserved6[10];
};

#pragma pack(pop)

static_assert(sizeof(config_block) == 16);
static_assert(offsetof(config_block, fans_required) == 3 && offsetof(config_block, fans_present) == 4 &&
              offsetof(config_block, fans_cpu) == 5);
