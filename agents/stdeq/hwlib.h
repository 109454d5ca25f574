// The inventory's hardware access library: physical memory, the CMOS, I/O
// ports, device nodes opened with retries, the ROM information table that the
// system ROM keeps in its F000 segment ("!SIT"), and the EISA check.
//
// Everything goes through vsx::platform(): physical memory through read_phys
// (the real back end serves it from /dev/mem), ports through iopl, ioperm,
// inb and outb, device nodes through open, and the sleeps between open
// attempts through sleep. Every access is made when asked for; only the ROM
// information state, the records 5, 6, 7 and 8, the EISA answer and the I/O
// privilege are kept for the life of the process. Single-threaded.
//
// Results are 0 for success and -1 for failure unless told otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// ---------------------------------------------------------------------------
// ROM information table.

// A 16-bit offset at this physical address places the table at
// ROM_INFO_SEGMENT + offset.
constexpr uint64_t ROM_INFO_OFFSET_ADDR = 0xF8026;
constexpr uint64_t ROM_INFO_SEGMENT = 0xF0000;
// The table and all of its records lie below 1 MB.
constexpr uint64_t ROM_INFO_LIMIT = 0x100000;
// "!SIT" as a little-endian 32-bit number.
constexpr uint32_t ROM_INFO_SIGNATURE = 0x54495321;
// Records are read through a window of this many bytes: the type, the
// length and at most 253 data bytes.
constexpr size_t ROM_INFO_WINDOW = 255;
// The walk looks at no more records than this.
constexpr int ROM_INFO_MAX_RECORDS = 16;

// One record as the ROM lays it out (data has length bytes).
#pragma pack(push, 1)
struct rom_info_record {
    uint8_t type;
    uint8_t length;
    uint8_t data[ROM_INFO_WINDOW - 2];
};
#pragma pack(pop)

// Record types the inventory reads.
enum rom_info_type : uint8_t {
    ROM_INFO_SECURITY = 5,      // 4-byte security capability mask
    ROM_INFO_CACHE = 6,         // cache and memory record, 21 bytes
    ROM_INFO_FEATURES = 7,      // feature record, 11 bytes
    ROM_INFO_MEMORY = 8,        // memory module list, up to 144 bytes
    ROM_INFO_PROCESSOR = 13,    // processor record
    ROM_INFO_SYSTEM = 15,       // system record (byte 10: EISA bits 6 and 4)
    ROM_INFO_PRODUCT = 16,      // product name, up to 256 bytes
    ROM_INFO_MICROPATCH = 18,   // micro-patch list
    ROM_INFO_DATE = 128,        // ROM date: month, day, 16-bit year
    ROM_INFO_MEMORY_LIST = 129, // memory module list (repeated)
};

// The occurrence-th (from 1) record of the type. On entry *length is the
// size of buffer; its first *length bytes are cleared whatever the outcome.
// Found: min(*length, record length) data bytes are copied and *length is
// set to the record's own length; 0. Not found, no table, a failed read: -1
// with *length unchanged. A record of type 0 ends the walk after it has been
// compared; at most ROM_INFO_MAX_RECORDS records are looked at. A record
// that does not fit in its read window or runs past 1 MB counts as missing
// (logged once); a record header past 1 MB ends the walk.
int get_rom_info_record(uint8_t type, int occurrence, void *buffer, uint32_t *length);
// The first record of the type: the common call.
int get_rom_info(uint8_t type, void *buffer, uint32_t *length);

// 1 when the table's signature is there, else 0. Checked once; a lookup
// that finds the signature, and read_rom_info, update the answer.
int rom_info_present();

// The records read once per process. Lengths are what the buffers hold: the
// record's length, at most the buffer's size; 0 when the record is missing.
struct rom_info_records {
    uint8_t cache[21];       // type 6
    uint32_t cache_len;
    uint8_t features[11];    // type 7
    uint32_t features_len;
    uint8_t security[4];     // type 5
    uint32_t security_len;
    uint8_t memory[144];     // type 8
    uint32_t memory_len;
};
// The first call marks the table absent and then looks up records 6, 7, 5
// and 8 (each lookup that finds the signature marks it present again);
// later calls return the same records.
const rom_info_records &read_rom_info();

// 0 when the machine is EISA, -1 when not; computed once. EISA means the
// four bytes "EISA" at physical 0xFFFD9, or a ROM information record 15 of
// more than 10 bytes whose byte 10 has bits 6 and 4 set.
int eisa_check();
constexpr uint64_t EISA_ID_ADDR = 0xFFFD9;

// ---------------------------------------------------------------------------
// Device nodes, files and physical memory.

// Opens path; up to 6 attempts with a 5-second sleep after each failure but
// the last. Giving up logs "ERROR: Failed to open /dev/vdnhealth/crom.\n"
// and sets *fd to -1.
int open_file(const char *path, int flags, int *fd);
// Reads exactly length bytes at offset of a descriptor from open_file that
// has not been read yet (the platform seam has no seek: the bytes before the
// offset are read over).
int read_buf(int fd, off_t offset, size_t length, void *buffer);
// open_file read-only, read_buf, close. "/dev/mem" is physical memory, read
// in one attempt through the platform. A failure leaves buffer cleared.
int get_buffer(const char *path, off_t offset, size_t length, void *buffer);
// Clears buffer, then reads length bytes of physical memory at address.
int get_system_memory(uint64_t address, size_t length, void *buffer);
// Physical memory: 1 on success, 0 on failure ("open_file FAILED\n" or
// "read_buf FAILED\n" on standard output). A failure leaves buffer cleared:
// nothing of a failed read is ever handed on.
int ReadPhysMem(uint64_t address, size_t length, void *buffer);

// ---------------------------------------------------------------------------
// CMOS and I/O ports. A refused iopl or ioperm is remembered: from then on
// every CMOS and port access gives -1 without trying the hardware again.

// The CMOS byte at index (bit 7, the NMI mask, is never set) through ports
// 0x70 and 0x71. A refused ioperm prints "ioperm(): <error text>".
int read_cmos(uint8_t index, uint8_t *value);
// Port byte read and write. The first use asks for I/O privilege level 3;
// refused: "iopl(): <error text>", -1.
int read_port(uint16_t port, uint8_t *value);
int write_port(uint16_t port, uint8_t value);

// Forgets everything kept for the process (tests, or a change of platform).
void hwlib_reset();
