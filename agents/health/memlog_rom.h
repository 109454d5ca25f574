// The ROM calls of the two memory error logs: crom's CROM_INT15_CALL with
// AX ROM_MEMORY_ERROR_LOG and BL ROM_LOG_CORRECTABLE or ROM_LOG_CRITICAL.
// A call with CX 0 is the size probe (CX bytes of DH-byte entries); a call
// with CX the log's length and ESI a buffer in low memory reads the whole
// log and gives the walk start in DL.
#pragma once

#include <cstdint>

// Entries of 8 bytes that one ROM buffer (a 16-bit length) holds.
inline constexpr uint32_t ROM_LOG_ENTRIES_MAX = 0xFFFF / 8;

// The size probe: the number of entries, 0 when the call fails or the ROM
// gives an entry size of 0 (logged as "<who>: ..."); a larger log is cut to
// ROM_LOG_ENTRIES_MAX (logged).
uint32_t rom_log_probe(uint8_t log, const char *who);

// Reads count entries (count * 8 bytes) into out and the walk start (DL)
// into *walk_start. 0, or -1 when the call failed or no low memory was
// left; out and *walk_start are then unchanged.
int rom_log_read(uint8_t log, uint32_t count, uint8_t *out, uint8_t *walk_start);
