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

// CSM_GET_EISA_UTIL: the EISA bus sample block. The block is meant to be
// used only when samples is EISA_UTIL_SAMPLES.
constexpr uint32_t EISA_UTIL_SAMPLES = 60;
struct eisa_util_block {
    uint32_t factor_1;                    // F1
    uint32_t factor_2;                    // F2
    uint32_t samples;                     // number of samples
    uint32_t unused;
    uint32_t sample_a[EISA_UTIL_SAMPLES];  // array A
    uint32_t sample_b[EISA_UTIL_SAMPLES];  // array B
};

// CSM_GET_PCI_UTIL: the caller passes an area that begins with this header.
// Word 0 (length) tells the two uses of the request apart:
//   length 0   the size query: the driver writes the block's size in bytes
//              into length (0: no PCI utilisation) and nothing else;
//   length N   the area holds N bytes: the driver fills at most N bytes of
//              the block from the start and leaves in length the number of
//              bytes it filled.
// The filled block is this header (its length word as above), then the
// samples, uint32 [bus][sample], from byte 24.
struct pci_util_header {
    uint32_t length;           // word 0: see above
    uint32_t interval;         // word 1: sampling interval in seconds
    uint32_t time_factor;      // word 2
    uint32_t buses;            // word 3: buses (devices) in the block
    uint32_t samples;          // word 4: samples per bus
    uint32_t newest;           // word 5: index of the newest sample
};

#pragma pack(pop)

static_assert(sizeof(config_block) == 16);
static_assert(offsetof(config_block, fans_required) == 3 && offsetof(config_block, fans_present) == 4 &&
              offsetof(config_block, fans_cpu) == 5);
static_assert(sizeof(eisa_util_block) == 496);
static_assert(offsetof(eisa_util_block, samples) == 8 && offsetof(eisa_util_block, sample_a) == 16 &&
              offsetof(eisa_util_block, sample_b) == 256);
static_assert(sizeof(pci_util_header) == 24);
static_assert(offsetof(pci_util_header, interval) == 4 && offsetof(pci_util_header, newest) == 20);
