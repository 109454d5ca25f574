// The health agent's hardware library: device nodes opened with retries,
// physical memory, the ROM information table that the system ROM keeps in
// its F000 segment ("!SIT"), and the I/O-port primitives.
//
// Everything goes through vsx::platform(): device nodes through open and
// read, physical memory through read_phys (the real back end serves it from
// /dev/mem), the waits between attempts through sleep. Nothing is kept
// between calls. Single-threaded.
//
// The names live in namespace health: the agent also links the standard
// equipment agent's hardware library, whose functions of the same names give
// other results (its ReadPhysMem gives 1/0, its open_file logs).
//
// Results are 0 for success and -1 for failure; nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace health {

// ---------------------------------------------------------------------------
// Device nodes and physical memory.

// Opens path with flags: up to kOpenAttempts attempts, kOpenRetrySeconds of
// sleep after each failed one but the last (5 sleeps). *fd receives the
// handle, -1 on failure (errno from the last attempt).
constexpr int kOpenAttempts = 6;
constexpr unsigned kOpenRetrySeconds = 5;
int open_file(const char *path, int flags, int *fd);

// Reads exactly length bytes at offset from the start of a handle that
// open_file gave and that has not been read yet. The platform has no seek:
// the bytes before offset are read over. A short read is -1.
int read_buf(int fd, off_t offset, size_t length, void *buffer);

// Reads length bytes of physical memory at address. Physical memory that
// cannot be opened at all is tried open_file's way (6 attempts, 5 sleeps);
// a read that fails is -1 at once. A failure leaves buffer cleared.
int ReadPhysMem(uint64_t address, size_t length, void *buffer);

// ---------------------------------------------------------------------------
// ROM information table.

// A 16-bit offset at this physical address places the table at
// kRomInfoSegment + offset; an address above kRomInfoLimit is no table.
constexpr uint64_t kRomInfoOffsetAddr = 0xF8026;
constexpr uint64_t kRomInfoSegment = 0xF0000;
constexpr uint64_t kRomInfoLimit = 0x100000;
// "!SIT" as a little-endian 32-bit number.
constexpr uint32_t kRomInfoSignature = 0x54495321;
// Each record {type, length, data[length]} is read through a window of this
// many bytes, so at most kRomInfoWindow - 2 data bytes of it are visible.
constexpr size_t kRomInfoWindow = 255;
// The walk looks at no more records than this.
constexpr int kRomInfoMaxRecords = 16;

// Record types the agent reads.
constexpr uint8_t kRomInfoMemoryType = 12;  // 8 bytes: byte 3 memory type, 4-5 threshold
constexpr uint8_t kRomInfoSystem = 15;      // system record

// Finds the first record of the type. On entry *length is the size of
// buffer; its first *length bytes are cleared whatever the outcome. Found:
// min(*length, record length, visible data bytes) bytes of the record's data
// are copied and *length is set to the record's own length byte (which may
// be more than was copied); 0. Not found, no table, a failed read: -1 with
// *length unchanged. The walk starts after the signature and ends after a
// record of type 0 (which is still compared) or after kRomInfoMaxRecords
// records.
int rom_info_find(uint8_t type, void *buffer, uint32_t *length);

// ---------------------------------------------------------------------------
// I/O ports. The agent makes no port access: the read leaves *value as it
// is, the write changes nothing; both give 0.

int read_port(uint16_t port, uint8_t *value);
int write_port(uint16_t port, uint8_t *value);

}  // namespace health
