// Correctable memory log entries and their descriptions (see corrlog_desc.h).
#include "corrlog_desc.h"

#include "memdecode.h"

namespace health {

namespace {

// The texts that name the module: [replace or replaced][memory board in a
// slot (the slot comes before the module)][modules in pairs]. A module to
// replace is marked by the "!" in front; the "replaced" texts of paired
// modules start with the tab alone.
const char *const kLocationForms[2][2][2] = {
    {
        {" \t%02d/%02d/%04d %s\t%.9s board, Memory Module %d Replaced",
         "\t%02d/%02d/%04d %s\t%.9s board, Memory Module in Pair %d Replaced"},
        {" \t%02d/%02d/%04d %s\t%.9s board slot %d, Memory Module %d Replaced",
         "\t%02d/%02d/%04d %s\t%.9s board slot %d, Memory Module in Pair %d Replaced"},
    },
    {
        {"!\t%02d/%02d/%04d %s\t%.9s board, Replace Memory Module %d",
         "!\t%02d/%02d/%04d %s\t%.9s board, Replace Memory Module in Pair %d"},
        {"!\t%02d/%02d/%04d %s\t%.9s board slot %d, Replace Memory Module %d",
         "!\t%02d/%02d/%04d %s\t%.9s board slot %d, Replace Memory Module in Pair %d"},
    },
};

}  // namespace

CorrEntry corr_entry_decode(std::span<const uint8_t, kRomLogEntrySize> raw) {
    CorrEntry e{};
    e.count = raw[0];
    e.time = {raw[1], raw[2], raw[3]};
    e.syndrome = static_cast<uint16_t>(raw[4] | raw[5] << 8);
    e.ddr = static_cast<uint16_t>(raw[6] | raw[7] << 8);
    return e;
}

bool corr_entry_empty(const CorrEntry &entry) {
    const RomLogTime t = rom_log_time(entry.time);
    return entry.count == 0 && t.hour == 0 && t.day == 0 && t.month == 0 && t.year2 == 0 && entry.syndrome == 0 &&
           entry.ddr == 0;
}

std::string corr_hour_text(uint8_t hour) {
    if (hour < 12)
        return log_text_printf(4, "%2dam", hour);
    if (hour == 12)
        return "12pm";
    return log_text_printf(4, "%2dpm", hour - 12);
}

CorrDesc corr_description(const CorrEntry &entry) {
    const int32_t bank = mem_module_of(entry.ddr);
    if (bank < 0)
        return {"", false};
    // Types 2, 3 and 6 give no slot: it stays 0.
    uint8_t kind = 0, module = 0, slot = 0;
    if (mem_location_decode(entry.syndrome, static_cast<uint8_t>(bank), &kind, &module, &slot) != 0)
        return {"", false};

    const RomLogTime t = rom_log_time(entry.time);
    const std::string hour = corr_hour_text(t.hour);
    const int month = t.month, day = t.day, year = t.year;
    const size_t n = kCorrDescSize;
    if (kind == kNoBoard)
        return {log_text_printf(n, " \t%02d/%02d/%04d  %s\tSystem board (Count = %03d)", month, day, year, hour.c_str(),
                                entry.count),
                false};
    // A syndrome neither table knows, or a slot the decode refused.
    const char *board = board_name(kind);
    if (module == 255 || slot == 255 || board == nullptr)
        return {"", false};

    const bool replace = entry.count >= corr_mem_threshold();
    if (!replace && entry.count != 0)
        return {log_text_printf(n, " \t%02d/%02d/%04d %s\tCorrected Memory Event", month, day, year, hour.c_str()),
                false};
    const bool slots = kind == kBoardMemory;  // memory boards sit in slots
    const bool pairs = mem_type() == 7;       // modules go in pairs
    const char *form = kLocationForms[replace][slots][pairs];
    return {slots ? log_text_printf(n, form, month, day, year, hour.c_str(), board, slot, module)
                  : log_text_printf(n, form, month, day, year, hour.c_str(), board, module),
            replace};
}

}  // namespace health
