// The vdnarray driver's requests on a controller node /dev/xra/c<n>d0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *XRA_NODE_FORMAT = "/dev/xra/c%dd0";

enum : unsigned long {
    XRAPASSTHRU = 0x28282929,       // xra_passthru_block
    XRAGETPCIINFO = 0x32323333,     // array_pci_info (8 bytes)
    XRADRIVERVERSION = 0x31313232,  // uint32: major << 16 | minor << 8 | patch
};

// The pass-through block: a fixed head, the data buffer of the command at
// XRA_DATA_OFFSET, then XRA_TAIL_BYTES of zeros. The whole block is
// XRA_BLOCK_EXTRA bytes longer than the data buffer. The driver copies the
// controller's reply over the data buffer when the request succeeds.
struct __attribute__((packed)) xra_passthru_block {
    uint8_t command;
    uint8_t zero1;
    uint8_t unit;         // or-ed with 0x80
    uint8_t zero3;
    uint32_t block;       // host byte order
    uint8_t reserved[264];
    uint8_t data[];       // length bytes, then XRA_TAIL_BYTES zeros
};
constexpr size_t XRA_DATA_OFFSET = 272;
constexpr size_t XRA_TAIL_BYTES = 1024;
constexpr size_t XRA_BLOCK_EXTRA = 1296;
static_assert(offsetof(xra_passthru_block, command) == 0 && offsetof(xra_passthru_block, unit) == 2 &&
                  offsetof(xra_passthru_block, block) == 4 && offsetof(xra_passthru_block, reserved) == 8 &&
                  offsetof(xra_passthru_block, data) == XRA_DATA_OFFSET,
              "the vdnarray pass-through block has fixed offsets");
static_assert(XRA_DATA_OFFSET + XRA_TAIL_BYTES == XRA_BLOCK_EXTRA, "head and tail around the data buffer");
