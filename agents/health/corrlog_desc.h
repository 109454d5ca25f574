// The correctable memory log of the system ROM: its entries, decoded, and
// the description that tells the operator which memory module to replace.
//
// Pure functions over an entry; the location comes from the memory error
// decode (memdecode.h), whose memory type and correctable-error threshold
// identify_platform set at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "romlog.h"

namespace health {

// One entry: byte 0 the error count (0 after the entry was cleared), bytes
// 1-3 the packed time, bytes 4-5 the syndrome word, bytes 6-7 the DDR word
// (both little-endian).
struct CorrEntry {
    uint8_t count;
    RomLogPackedTime time;  // bytes 1-3 as they are
    uint16_t syndrome;
    uint16_t ddr;
};

CorrEntry corr_entry_decode(std::span<const uint8_t, kRomLogEntrySize> raw);

// Empty: count, hour, day, month, two-digit year, syndrome and DDR all 0
// (the unused top bits of byte 3 are not looked at).
bool corr_entry_empty(const CorrEntry &entry);

// The description item holds at most this many characters (no terminator
// needed).
constexpr size_t kCorrDescSize = 80;

struct CorrDesc {
    std::string text;  // at most kCorrDescSize characters
    bool replace;      // the entry asks for its module to be replaced ("!" first)
};

// The description of a non-empty entry. Its first character marks it: "!"
// a module to replace (count at or above the threshold), a blank or a tab
// otherwise. An entry without a location (memory types without a decode, a
// bank or syndrome the decode does not know) has an empty description.
CorrDesc corr_description(const CorrEntry &entry);

// The hour as the description prints it: " 0am" .. "11am", "12pm", " 1pm"
// .. "11pm" (and on to "19pm" for the packed values above 23).
std::string corr_hour_text(uint8_t hour);

}  // namespace health
