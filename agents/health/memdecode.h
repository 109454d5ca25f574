// Where a memory error lies: the memory error logs of the system ROM (the
// correctable log and the critical error log) name a failed module by two
// 16-bit words of an entry, the syndrome word and the DDR word. How they
// encode a board, a slot and a module depends on the machine's memory type,
// which record 12 of the ROM information table gives.
//
// identify_platform runs once at start-up; the rest reads what it found.
// Single-threaded.
#pragma once

#include <cstdint>

namespace health {

// Defaults when the ROM information table has no record 12.
constexpr int32_t kDefaultMemType = 0;
constexpr int32_t kDefaultCorrThreshold = 5;

// Reads record 12 (an 8-byte buffer) of the ROM information table: the
// memory type is byte 3, bits 0-6; bytes 4-5 (little-endian), when not 0,
// are the correctable-error threshold. Without the record both values are
// their defaults.
void identify_platform();
// What identify_platform found.
int32_t mem_type();
int32_t corr_mem_threshold();
// Back to the defaults (tests).
void memdecode_reset();

// Board kinds, the first output of mem_location_decode.
constexpr uint8_t kBoardSystem = 0;
constexpr uint8_t kBoardExpansion = 1;
constexpr uint8_t kBoardProcessor = 2;
constexpr uint8_t kBoardMemory = 3;
// No board: the entry concerns the system board as a whole.
constexpr uint8_t kNoBoard = 255;
// "System", "Expansion", "Processor", "Memory"; null for any other kind
// (kNoBoard included).
const char *board_name(uint8_t kind);

// The bank that a DDR word names: its low byte with memory types 2, 3, 4,
// 6 and 7; -1 (no location) with any other type.
int32_t mem_module_of(uint32_t ddr);

// The board kind, module and slot of a syndrome word in a bank (from
// mem_module_of); 0, or -1 for no location. The outputs are meaningful only
// after 0; those the memory type does not give are left as they were. With
// 0, a module of 255 (a syndrome of neither table) still means no location.
int mem_location_decode(uint16_t syndrome, uint8_t bank, uint8_t *kind, uint8_t *module, uint8_t *slot);

// The module (1..8) of an ECC syndrome in a bank (0..7): a data-bit or
// check-bit syndrome of the first half of its table names the bank pair's
// lower module, one of the second half the upper. -1 for a bank above 7 or
// a syndrome of neither table.
int syndrome_to_module(uint8_t syndrome, uint8_t bank);

}  // namespace health
