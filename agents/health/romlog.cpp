// The packed time of a ROM log entry and the text helper (see romlog.h).
#include "romlog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace health {

RomLogTime rom_log_time(const RomLogPackedTime &packed) {
    RomLogTime t{};
    t.hour = packed[0] & 0x1F;
    t.day = static_cast<uint8_t>((packed[0] >> 5) | (packed[1] & 0x03) << 3);
    t.month = (packed[1] >> 2) & 0x0F;
    t.year2 = static_cast<uint8_t>((packed[1] >> 6) | (packed[2] & 0x1F) << 2);
    t.year = rom_log_year(t.year2);
    return t;
}

int32_t rom_log_year(uint8_t year2) {
    // The same as adding 1900 above 79 for every 7-bit value: 100-127 give
    // 2000-2027 either way.
    const int32_t y = year2 % 100;
    return y <= 79 ? 2000 + y : 1900 + y;
}

std::string log_text_printf(size_t max_length, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text;
    if (n > 0) {
        // Room for the terminator vsnprintf writes, dropped afterwards.
        text.resize(std::min(static_cast<size_t>(n), max_length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
    }
    va_end(again);
    return text;
}

}  // namespace health
