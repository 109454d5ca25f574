// The Linux SCSI pass-through request of the disk and tape nodes
// (/dev/sdX, /dev/stN): request 1 with a block holding two lengths, the
// command descriptor block, and after the call the reply in the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned long SCSI_IOCTL_SEND_COMMAND = 1;

// Bytes of the block after the two lengths: the longest reply asked for is
// a 255-byte log page.
inline constexpr size_t SCSI_PASSTHRU_DATA = 256;

struct scsi_passthru_block {
    uint32_t inlen;   // data bytes sent to the device after the command bytes
    uint32_t outlen;  // reply bytes wanted
    uint8_t data[SCSI_PASSTHRU_DATA];  // command bytes, then the reply
};
static_assert(sizeof(scsi_passthru_block) == 8 + 256, "the block is 8 + 256 bytes");
static_assert(offsetof(scsi_passthru_block, inlen) == 0);
static_assert(offsetof(scsi_passthru_block, outlen) == 4);
static_assert(offsetof(scsi_passthru_block, data) == 8);

// The status byte value of a command that ended in CHECK CONDITION, and the
// result a LOG SENSE may return with its data transferred.
inline constexpr int SCSI_CHECK_CONDITION = 2;
inline constexpr int SCSI_LOG_SENSE_RESIDUAL = 0x22;

// Command lengths by the opcode's group, as the kernel takes them.
inline constexpr size_t scsi_cdb_length(uint8_t opcode)
{
    switch (opcode >> 5) {
    case 0: return 6;
    case 1: case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 10;
    }
}
