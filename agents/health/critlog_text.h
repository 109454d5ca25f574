// The critical error log of the system ROM: its entries, decoded, the table
// of error types and the description of an entry.
//
// Pure functions over an entry (the memory error of type 1 is located by the
// memory error decode, memdecode.h, set up once at start-up).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "romlog.h"

namespace health {

// One entry: byte 0 the error type (bits 0-6) and the repaired flag (bit 7),
// bytes 1-3 the packed time, bytes 4-7 the information word (little-endian),
// whose bytes are called info 4 .. info 7.
struct CritEntry {
    uint8_t type;           // 0-127; 1..kCritErrorTypes are known
    bool repaired;
    RomLogPackedTime time;  // bytes 1-3 as they are
    std::array<uint8_t, 4> info;  // entry bytes 4-7: info[0] is info 4
};

CritEntry crit_entry_decode(std::span<const uint8_t, kRomLogEntrySize> raw);

// The information word, little-endian from info 4.
uint32_t crit_info_word(const CritEntry &entry);

// Empty: type, hour, day, month and two-digit year all 0 (the information
// word and the repaired flag are not looked at).
bool crit_entry_empty(const CritEntry &entry);

// The known error types are 1..kCritErrorTypes; any other prints
// "Unknown error (Type %d)".
constexpr int kCritErrorTypes = 37;

// The description item's size, and the column where the error text starts.
constexpr size_t kCritDescSize = 256;
constexpr size_t kCritErrorColumn = 20;

// The error text of an entry's type and information bytes.
std::string crit_error_text(const CritEntry &entry);

// The time as the description prints it: "MM/DD/YYYY hhxm    " with the hour
// on 12 hours ("12am" at midnight, "12pm" at noon, " 1pm" ...).
std::string crit_time_text(const RomLogPackedTime &time);

// An entry worth the star: type 12 with bit 0 of info 5 set, or type 25 or
// 27 with bit 0 of info 7 set.
bool crit_star_test(const CritEntry &entry);

// The description of a non-empty entry: "! " (not repaired) or two blanks,
// the star part, the time text, and the error text written from column
// kCritErrorColumn on, over what was there; at most kCritDescSize characters.
// starred is the star state of the walk, false at its start: while it is
// false an entry passing the star test gets "* " and sets it, one failing
// gets two blanks; once it is true entries get nothing there.
std::string crit_description(const CritEntry &entry, bool &starred);

}  // namespace health
