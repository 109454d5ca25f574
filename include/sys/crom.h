// The ROM node of the health driver, /dev/vdnhealth/crom, and the cmca node:
// driver requests, the register block of ROM calls, the ROM's INT 15h
// functions and return codes, and the processor table.
//
// Every layout is little-endian and packed, as the driver gives it; offsets
// are pinned by static_assert below. Buffer addresses travel in 32-bit
// fields: they name low memory (vsx::low_alloc) in a 64-bit process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr const char *CROM_DEVICE = "/dev/vdnhealth/crom";
constexpr const char *CMCA_DEVICE = "/dev/vdnhealth/cmca";

// Driver requests on crom.
enum : unsigned long {
    CROM_GET_CPU_TABLE = 0x4501,       // crom_cpu_table_req; result >= 0 is success
    CROM_ROM_CALL = 0x4502,            // rom_regs; the ROM's own entry (AH selects)
    CROM_GET_EISA_SUPPORTED = 0x4503,  // uint32 flag
    CROM_INT15_CALL = 0x4507,          // rom_regs; an INT 15h call (AX selects)
};

// Driver request on cmca: two status bytes.
enum : unsigned long { CMCA_GET_STATUS = 3 };

// INT 15h functions (AX) of the system ROM.
enum : uint16_t {
    ROM_EISA_SLOT_CONFIG = 0xD880,      // CL slot
    ROM_EISA_FUNCTION_CONFIG = 0xD881,  // CL slot, CH function, ESI 320-byte buffer
    ROM_SYSTEM_SERIAL = 0xD8A0,         // ESI 17-byte buffer: count, characters
    ROM_MEMORY_ERROR_LOG = 0xD8A2,      // BL log, CX length (0: size probe), ESI buffer
    ROM_NVRAM_READ = 0xD8A4,            // ESI name, EDI buffer, CX size
    ROM_NVRAM_WRITE = 0xD8A5,           // ESI name, EDI value, CX length
    ROM_ISA_SYSTEM_ID = 0xE800,         // BX, CX out
};

// Functions of CROM_ROM_CALL (AH).
enum : uint8_t { ROM_IRC_STATUS = 0x20 };

// Memory error logs of ROM_MEMORY_ERROR_LOG (BL).
enum : uint8_t { ROM_LOG_CRITICAL = 0, ROM_LOG_CORRECTABLE = 1 };

// Return codes (AH after the call; the carry flag set with any of them).
enum : uint8_t {
    ROM_RC_OK = 0x00,
    ROM_RC_INVALID_SLOT = 0x80,      // EISA slot number out of range
    ROM_RC_INVALID_FUNCTION = 0x81,  // EISA function number out of range
    ROM_RC_EMPTY_SLOT = 0x83,        // EISA slot holds no board
    ROM_RC_NOT_SUPPORTED = 0x86,     // function not offered by this ROM
    ROM_RC_BAD_PARAMETER = 0x87,     // a buffer, name or length the ROM refuses
    ROM_RC_NO_VARIABLE = 0x88,       // NVRAM variable not defined
    ROM_RC_HIDDEN_SLOT = 0xEE,       // EISA slot not shown
};

constexpr uint32_t ROM_FLAG_CARRY = 0x1;

// Sizes of the ROM's buffers.
constexpr size_t ROM_EISA_FUNCTION_LEN = 320;
constexpr size_t ROM_SERIAL_LEN = 17;        // count byte and 16 characters
constexpr size_t ROM_SERIAL_MAX_CHARS = 16;
constexpr size_t ROM_NVRAM_NAME_MAX = 15;    // longest name a caller may pass
constexpr size_t ROM_LOG_ENTRY_LEN = 8;      // one memory error log entry
// Longest buffer a pointer slot may name; the driver refuses longer ones.
constexpr uint32_t ROM_BUFFER_MAX = 0xFFFF;

#pragma pack(push, 1)

// One register of the block. With pointer set, value is the 32-bit address
// of a caller buffer of length bytes, which the driver copies to the ROM
// and back.
struct rom_reg_slot {
    uint32_t value;
    uint8_t pointer;
    uint32_t length;
};

struct rom_regs {
    rom_reg_slot eax;
    rom_reg_slot ebx;
    rom_reg_slot ecx;
    rom_reg_slot edx;
    rom_reg_slot edi;
    rom_reg_slot esi;
    uint32_t eflags;      // after the call; bit 0 carry = the ROM failed
    uint8_t reserved[5];  // zero
};

// CROM_GET_CPU_TABLE: the buffer (low memory) and its size, in: the bytes
// the caller offers, out: the bytes the driver wrote.
struct crom_cpu_table_req {
    uint32_t buffer;
    uint32_t size;
};

// The processor table: this header, then one entry per processor.
struct crom_cpu_table_hdr {
    uint32_t tag;   // CROM_CPU_TABLE_TAG
    char name[4];   // "CPU"
};

struct crom_cpu_entry {
    uint8_t unit;       // processor number from 0
    uint8_t slot;
    uint8_t socket;
    uint8_t type;       // processor type code of the ROM's processor record
    uint16_t speed;     // MHz
    uint16_t ext_speed; // bus MHz
    uint8_t stepping;
    uint8_t status;     // 0 running, 1 failed, 2 disabled
    uint8_t reserved[4];
};

#pragma pack(pop)

static_assert(sizeof(rom_reg_slot) == 9);
static_assert(offsetof(rom_reg_slot, pointer) == 4 && offsetof(rom_reg_slot, length) == 5);
static_assert(sizeof(rom_regs) == 63);
static_assert(offsetof(rom_regs, eax) == 0 && offsetof(rom_regs, ebx) == 9 && offsetof(rom_regs, ecx) == 18 &&
              offsetof(rom_regs, edx) == 27 && offsetof(rom_regs, edi) == 36 && offsetof(rom_regs, esi) == 45 &&
              offsetof(rom_regs, eflags) == 54 && offsetof(rom_regs, reserved) == 58);
static_assert(sizeof(crom_cpu_table_req) == 8 && offsetof(crom_cpu_table_req, size) == 4);
static_assert(sizeof(crom_cpu_table_hdr) == 8);
static_assert(sizeof(crom_cpu_entry) == 14 && offsetof(crom_cpu_entry, speed) == 4 &&
              offsetof(crom_cpu_entry, ext_speed) == 6 && offsetof(crom_cpu_entry, stepping) == 8);

constexpr uint32_t CROM_CPU_TABLE_TAG = 32;
constexpr size_t CROM_CPU_ENTRY_LEN = sizeof(crom_cpu_entry);
// The table's size counts in 320-byte pages: the entries in the last page
// are (size mod 320) / 14, so a table holds at most 22 of them.
constexpr size_t CROM_CPU_TABLE_PAGE = 320;
constexpr size_t CROM_CPU_TABLE_MAX_ENTRIES = (CROM_CPU_TABLE_PAGE - sizeof(crom_cpu_table_hdr)) / CROM_CPU_ENTRY_LEN;

// Register access: AL/AH are bytes 0/1 of the EAX value, and so on.
inline void rom_regs_clear(rom_regs *r) { std::memset(r, 0, sizeof *r); }
inline uint8_t rom_low(const rom_reg_slot &s) { return static_cast<uint8_t>(s.value); }
inline uint8_t rom_high(const rom_reg_slot &s) { return static_cast<uint8_t>(s.value >> 8); }
inline uint16_t rom_word(const rom_reg_slot &s) { return static_cast<uint16_t>(s.value); }
inline void rom_set_word(rom_reg_slot &s, uint16_t v) { s.value = (s.value & 0xFFFF0000u) | v; }
inline void rom_set_low(rom_reg_slot &s, uint8_t v) { s.value = (s.value & 0xFFFFFF00u) | v; }
inline void rom_set_high(rom_reg_slot &s, uint8_t v) { s.value = (s.value & 0xFFFF00FFu) | uint32_t(v) << 8; }
inline bool rom_carry(const rom_regs &r) { return (r.eflags & ROM_FLAG_CARRY) != 0; }
inline uint8_t rom_ah(const rom_regs &r) { return rom_high(r.eax); }
