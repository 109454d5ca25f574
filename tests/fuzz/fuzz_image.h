// The physical-memory image the firmware fuzz target makes from its input,
// shared with the tool that writes the seed inputs.
//
// Input: an 8-byte header, then table_bytes bytes of SMBIOS structure table
// (served at kTableAddress), then the F-segment (0xF0000, at most 64 KB; the
// rest of the segment reads 0xFF). The option-ROM area 0xC8000-0xEFFFF reads
// 0xFF but for the F-segment's first 256 bytes at its start. With
// kWriteEntry the target writes an SMBIOS entry point at entry_offset of the
// F-segment (rounded down to 16) that claims table_length bytes at
// kTableAddress, version 2.minor, with right checksums.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_image {

constexpr uint32_t kSegment = 0xF0000;
constexpr size_t kSegmentSize = 0x10000;
constexpr uint32_t kOptionRom = 0xC8000;
constexpr uint32_t kTableAddress = 0x100000;

enum : uint8_t {
    kWriteEntry = 1,       // synthesise the entry point
    kFailTable = 2,        // reads of the table fail
    kFailOptionRom = 4,    // reads of 0xC8000-0xEFFFF fail
    kFailSegment = 8,      // reads of the F-segment fail
};

#pragma pack(push, 1)
struct header {
    uint16_t table_length;  // the entry point's claim
    uint8_t flags;
    uint8_t minor;
    uint16_t entry_offset;
    uint16_t table_bytes;   // bytes of table that follow
};
#pragma pack(pop)
static_assert(sizeof(header) == 8);

}  // namespace fuzz_image
