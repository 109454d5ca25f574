// What the two memory error logs of the system ROM (the correctable log and
// the critical error log) have in common: 8-byte entries whose bytes 1-3 hold
// the moment of the error, packed, and descriptions built with printf forms.
//
// Pure functions: nothing is kept, nothing is read but the arguments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace health {

// Bytes per entry of either log, as the ROM call returns them.
constexpr size_t kRomLogEntrySize = 8;

// The time of an entry: entry bytes 1-3 as the ROM packs them.
//   byte 1: bits 0-4 hour, bits 5-7 day bits 0-2
//   byte 2: bits 0-1 day bits 3-4, bits 2-5 month, bits 6-7 year bits 0-1
//   byte 3: bits 0-4 year bits 2-6 (bits 5-7 unused)
using RomLogPackedTime = std::array<uint8_t, 3>;

struct RomLogTime {
    uint8_t hour;   // 0-31 as packed (0-23 from a sane ROM)
    uint8_t day;    // 0-31
    uint8_t month;  // 0-15
    uint8_t year2;  // the two-digit year as packed, 0-127
    int32_t year;   // four digits, see rom_log_year
};

RomLogTime rom_log_time(const RomLogPackedTime &packed);

// The four-digit year of a two-digit one: taken modulo 100, then 2000 + y
// for 79 or less, 1900 + y above (79 is 2079, 80 is 1980).
int32_t rom_log_year(uint8_t year2);

// printf into a string, cut at max_length characters.
std::string log_text_printf(size_t max_length, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace health
