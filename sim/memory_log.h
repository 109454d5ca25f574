// The ROM's two memory error logs (INT 15h function 0xD8A2) as the
// simulated server keeps them: served by crom, changed by cecc requests 37
// and 38.
//
// A log is the object "crom.memory_log.<log>" (log "critical" or
// "correctable") of the profile, overlaid by the same object of the run's
// state (overlay(): entries by index, null keeps the profile's). The machine
// keeps the log when the profile has that object or the state gives it
// "entries". An entry is 8 bytes, given
//   as hex text ("05 43 35 0C 23 01 40 00"; shorter text is padded with 0),
//   or by its fields, every one optional (absent: 0):
//     correctable {count, time, syndrome, ddr}
//     critical    {type, repaired, time, info "4 hex bytes"}
// time is "YYYY-MM-DD HH" (years 1980 to 2079: the ROM keeps two digits,
// 79 and below read as 20xx); numbers may be decimal or "0x" text.
//
// Packing (byte 0 the count, or the type with the repaired flag in bit 7):
//   byte 1  bits 0-4 hour, bits 5-7 day bits 0-2
//   byte 2  bits 0-1 day bits 3-4, bits 2-5 month, bits 6-7 year bits 0-1
//   byte 3  bits 0-4 year bits 2-6
//   4-7     correctable: syndrome word, DDR word (little-endian);
//           critical: the information bytes as given
#pragma once

#include <sys/crom.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vsx::sim {

enum class MemoryLog { critical, correctable };

using LogEntry = std::array<uint8_t, ROM_LOG_ENTRY_LEN>;

// Most entries a simulated log keeps; the rest are left out.
constexpr size_t kLogEntriesMax = 1024;

// "critical" or "correctable".
const char *memory_log_name(MemoryLog log);
// The key of the log in the profile and in the state: "crom.memory_log.<log>".
std::string memory_log_key(MemoryLog log);

// One entry of a log into its 8 bytes; false, with the reason, for a value
// of neither form, an unknown field or a field out of range.
bool pack_log_entry(MemoryLog log, const nlohmann::json &entry, LogEntry &out, std::string &why);

// The log as the run sees it, from the profile's and the state's objects
// (either may be null); nullopt when the machine keeps no such log.
std::optional<nlohmann::json> effective_memory_log(const nlohmann::json *profile_log,
                                                   const nlohmann::json *state_log);

// The entries of an effective log, at most kLogEntriesMax. An entry that does
// not pack reads as empty (all zero) and is reported through bad.
std::vector<LogEntry> memory_log_entries(MemoryLog log, const nlohmann::json &effective,
                                         const std::function<void(size_t index, const std::string &why)> &bad);

}  // namespace vsx::sim
