// The memory error logs of the simulated ROM: entries from the profile's
// two forms into the bytes the ROM returns, and the log a run sees.
#include "memory_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "sim_device.h"
#include "sim_internal.h"

namespace vsx::sim {

using nlohmann::json;

namespace {

// A numeric field of an entry object, 0 when absent; false when it is no
// number of 0 to max.
bool field(const json &entry, const char *key, int64_t max, int64_t &out, std::string &why) {
    const json *v = json_member(entry, key);
    // The fallback of -1 puts a value that is no number below the range, so the one check that
    // follows refuses it together with negative numbers.
    out = v ? json_number(*v, -1) : 0;
    if (out >= 0 && out <= max)
        return true;
    why = std::string(key) + " is not a number of 0 to " + std::to_string(max);
    return false;
}

// "YYYY-MM-DD HH" into entry bytes 1-3.
bool pack_time(const json &entry, uint8_t *out, std::string &why) {
    const json *v = json_member(entry, "time");
    if (!v)
        return true;
    int year = 0, month = 0, day = 0, hour = 0, used = 0;
    const std::string text = v->is_string() ? v->get<std::string>() : "";
    // %n stores the characters consumed and isn't counted in the result, hence 4. Comparing it
    // with the text's size refuses trailing text, and the fixed length of 13 refuses unpadded
    // forms such as "2024-1-2 3".
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d%n", &year, &month, &day, &hour, &used) != 4 ||
        static_cast<size_t>(used) != text.size() || text.size() != 13) {
        why = "time is not \"YYYY-MM-DD HH\"";
        return false;
    }
    // The lower bounds matter although the length is fixed: %2d also accepts a sign, so an hour
    // written "-3" parses and is stopped here.
    if (year < 1980 || year > 2079 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23) {
        why = "time " + text + " lies outside 1980-2079 or is no date and hour";
        return false;
    }
    // "2023-10-21 14" gives yy 23 and packs as AE EA 05: hour 14 with day bits 5 << 5, then day
    // bits 2, month 10 << 2 and year bits 3 << 6, then 23 >> 2.
    const int yy = year % 100;
    out[0] = static_cast<uint8_t>(hour | (day & 7) << 5);
    out[1] = static_cast<uint8_t>((day >> 3 & 3) | month << 2 | (yy & 3) << 6);
    out[2] = static_cast<uint8_t>(yy >> 2);
    return true;
}

// Refuses a misspelled field, which would otherwise count as absent and silently pack as 0. The
// entry must be an object, since the loop asks for keys.
bool only_fields(const json &entry, std::initializer_list<const char *> known, std::string &why) {
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        bool ok = false;
        for (const char *k : known)
            ok = ok || it.key() == k;
        if (!ok) {
            why = "unknown field \"" + it.key() + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

const char *memory_log_name(MemoryLog log) { return log == MemoryLog::critical ? "critical" : "correctable"; }

std::string memory_log_key(MemoryLog log) { return std::string("crom.memory_log.") + memory_log_name(log); }

bool pack_log_entry(MemoryLog log, const json &entry, LogEntry &out, std::string &why) {
    // Null entries, short hex text and absent fields all rely on these zeros.
    out.fill(0);
    if (entry.is_null())
        return true;
    if (entry.is_string()) {
        std::string bytes;
        if (!sim_decode_hex(entry.get<std::string>(), bytes, out.size())) {
            why = "hex text of more than 8 bytes or not hex";
            return false;
        }
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return true;
    }
    if (!entry.is_object()) {
        why = "neither hex text nor an object of fields";
        return false;
    }
    // Writes bytes 1-3 before the other fields are checked, so a refused entry can leave out
    // partly filled.
    if (!pack_time(entry, out.data() + 1, why))
        return false;
    if (log == MemoryLog::correctable) {
        int64_t count, syndrome, ddr;
        // The chain stops at the first failure; the three values are read only after each has been
        // set and found in range.
        if (!only_fields(entry, {"count", "time", "syndrome", "ddr"}, why) || !field(entry, "count", 0xFF, count, why) ||
            !field(entry, "syndrome", 0xFFFF, syndrome, why) || !field(entry, "ddr", 0xFFFF, ddr, why))
            return false;
        out[0] = static_cast<uint8_t>(count);
        out[4] = static_cast<uint8_t>(syndrome);
        out[5] = static_cast<uint8_t>(syndrome >> 8);
        out[6] = static_cast<uint8_t>(ddr);
        out[7] = static_cast<uint8_t>(ddr >> 8);
        return true;
    }
    int64_t type, repaired;
    if (!only_fields(entry, {"type", "repaired", "time", "info"}, why) || !field(entry, "type", 0x7F, type, why) ||
        !field(entry, "repaired", 1, repaired, why))
        return false;
    // The limit of 0x7F on type keeps bit 7 free for the flag: type 5, repaired 1 gives 0x85.
    out[0] = static_cast<uint8_t>(type | repaired << 7);
    if (const json *info = json_member(entry, "info")) {
        std::string bytes;
        if (!info->is_string() || !sim_decode_hex(info->get<std::string>(), bytes, 4)) {
            why = "info is not hex text of at most 4 bytes";
            return false;
        }
        std::memcpy(out.data() + 4, bytes.data(), bytes.size());
    }
    return true;
}

std::optional<json> effective_memory_log(const json *profile_log, const json *state_log) {
    // A profile object is enough even without entries, which makes an empty log; a state object
    // without "entries" can't create a log by itself.
    const bool kept = (profile_log && profile_log->is_object()) ||
                      (state_log && state_log->is_object() && json_member(*state_log, "entries"));
    if (!kept)
        return std::nullopt;
    json log = overlay(profile_log && profile_log->is_object() ? *profile_log : json::object(),
                       state_log && state_log->is_object() ? *state_log : json());
    return log;
}

std::vector<LogEntry> memory_log_entries(MemoryLog log, const json &effective,
                                         const std::function<void(size_t, const std::string &)> &bad) {
    std::vector<LogEntry> out;
    const json *entries = json_member(effective, "entries");
    if (!entries || !entries->is_array())
        return out;
    // Entries past the limit are dropped without a call to bad.
    const size_t n = std::min(entries->size(), kLogEntriesMax);
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        std::string why;
        if (!pack_log_entry(log, (*entries)[i], out[i], why)) {
            // Clears what a failed packing already wrote. The entry keeps its slot, so later ones
            // stay at their index.
            out[i].fill(0);
            if (bad)
                bad(i, why);
        }
    }
    return out;
}

}  // namespace vsx::sim
