// The IDE agent's parsing of kernel texts and its code mappings.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ide.h"

// Turns kernel texts and driver codes that the caller passes in into rows, numbers and short
// strings, keeping no state between calls. The lspci and vdnpci parsers draw their lines through
// ide_next_line, which works like fgets on a string: a line longer than the cap comes back in
// pieces. The identify texts are first stripped of blanks and newlines, then decoded two hex
// digits at a time. A code outside a mapping comes back as 0, 1, the raw value or the caller's old
// value, depending on the function.
bool ide_next_line(const std::string &text, size_t &at, size_t cap, std::string &line, bool &ended)
{
    if (at >= text.size() || cap < 2)
        return false;
    size_t end = text.find('\n', at);
    // The cap counts a terminator as fgets does, so 128 takes at most 127 characters. A line of
    // exactly 127 gives ended false, and the next call returns its newline as an empty line.
    ended = end != std::string::npos && end - at < cap - 1;
    const size_t n = ended ? end - at : std::min(cap - 1, text.size() - at);
    line = text.substr(at, n);
    at += n + (ended ? 1 : 0);
    return true;
}

uint32_t ide_subsystem(const std::string &line)
{
    if (line.size() < 12)
        return 0;
    unsigned b[4] = {};
    if (std::sscanf(line.c_str() + line.size() - 12, "%x %x %x %x", &b[0], &b[1], &b[2], &b[3]) != 4)
        return 0;
    // Configuration bytes are little-endian, so each pair is swapped: a line ending in "86 80 34
    // 12" gives 0x80861234.
    return (b[1] & 0xFF) << 24 | (b[0] & 0xFF) << 16 | (b[3] & 0xFF) << 8 | (b[2] & 0xFF);
}

std::vector<ide_ctlr_row> ide_parse_lspci(const std::string &text, bool raid, int (*slot_of)(int, int))
{
    // The lines are collected first because a heading is completed from the lines below it.
    std::vector<std::string> lines;
    std::string line;
    bool ended = false;
    for (size_t at = 0; ide_next_line(text, at, 128, line, ended);)
        lines.push_back(line);
    std::vector<ide_ctlr_row> rows;
    for (size_t i = 0; i < lines.size() && rows.size() < IDE_MAX_CTLRS; ++i) {
        const std::string &l = lines[i];
        if (l.find("IDE") == std::string::npos && !(raid && l.find("RAID") != std::string::npos))
            continue;
        unsigned b = 0, d = 0, f = 0;
        if (std::sscanf(l.c_str(), "%x:%x.%x", &b, &d, &f) != 3)
            continue;
        ide_ctlr_row r;
        r.bus = static_cast<uint8_t>(b);
        // PCI numbers a device in 5 bits and a function in 3.
        r.device = static_cast<uint8_t>(d & 0x1F);
        r.function = static_cast<uint8_t>(f & 7);
        r.slot = static_cast<uint8_t>(slot_of ? slot_of(r.bus, r.device) : 0);
        unsigned c[4] = {};
        // Vendor and device id stay in register order, vendor low: "00: 86 80 11 71" gives
        // 0x71118086, the opposite of the subsystem's order. A row without such a line keeps id 0.
        if (i + 1 < lines.size() && std::sscanf(lines[i + 1].c_str(), "00: %x %x %x %x", &c[0], &c[1], &c[2], &c[3]) == 4)
            r.id = (c[0] & 0xFF) | (c[1] & 0xFF) << 8 | (c[2] & 0xFF) << 16 | (c[3] & 0xFF) << 24;
        // The 20: line stands third below the heading, after 00: and 10:.
        if (i + 3 < lines.size())
            r.subsystem = ide_subsystem(lines[i + 3]);
        rows.push_back(r);
    }
    return rows;
}

std::vector<ide_vdnpci_row> ide_parse_vdnpci(const std::string &text, std::string &notes)
{
    std::vector<ide_vdnpci_row> rows;
    std::string line;
    bool ended = false;
    for (size_t at = 0; ide_next_line(text, at, 80, line, ended);) {
        if (line.find_first_of("()") != std::string::npos || line.find("Bus") != std::string::npos)
            continue;
        unsigned b = 0, d = 0, f = 0, x = 0, y = 0;
        int slot = 0;
        // The fourth and fifth numbers are read just to reach the slot.
        if (std::sscanf(line.c_str(), "%x %x %x %x %x %d", &b, &d, &f, &x, &y, &slot) != 6)
            continue;
        if (ended) {
            if (line.size() < 2)
                continue;  // no room for the two slot characters
            // The slot of a complete line is read again from its last two characters; atoi skips a
            // leading blank, so " 3" gives 3.
            char two[3] = {line[line.size() - 2], line[line.size() - 1], '\0'};
            slot = std::atoi(two);
        } else {
            notes += "line not ended with a CR\n";
        }
        rows.push_back({static_cast<uint8_t>(b), static_cast<uint8_t>(d & 0x1F), static_cast<uint8_t>(f & 7),
                        static_cast<uint8_t>(slot)});
    }
    return rows;
}

int ide_drive_number(uint8_t position)
{
    // The high digit counts pairs and the low digit the drive in the pair: 0x10 gives 1 * 2 + 0 +
    // 1 = 3.
    switch (position) {
    case 0x00: return 1;
    case 0x01: return 2;
    case 0x10: return 3;
    case 0x11: return 4;
    default: return 0;
    }
}

int32_t ide_disk_status(uint32_t state)
{
    switch (state) {
    case 0: return 2;
    case 1: return 3;
    case 2: case 15: return 4;
    // An unlisted state passes through unchanged; 7 stays 7, and ide_disk_condition then makes it
    // 1.
    default: return static_cast<int32_t>(state);
    }
}

int32_t ide_disk_condition(int32_t status)
{
    switch (status) {
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 1;
    }
}

// An unlisted code leaves the caller's previous value in place through keep. The result feeds
// ide_logdrv_condition: driver code 15 becomes status 5 and then condition 4.
int32_t ide_logdrv_status(uint32_t status, int32_t keep)
{
    switch (status) {
    case 0: return 2;
    case 1: return 5;
    case 2: return 3;
    case 3: return 4;
    case 15: return 5;
    default: return keep;
    }
}

int32_t ide_logdrv_condition(int32_t status, int32_t keep)
{
    switch (status) {
    case 2: return 2;
    case 3: case 4: return 3;
    case 5: return 4;
    default: return keep;
    }
}

int ide_count(uint32_t count)
{
    // The comparison is done unsigned, before the cast, so 0xFFFFFFFF gives the maximum and not
    // -1.
    return count > MR_MAX_LOGICAL ? MR_MAX_LOGICAL : static_cast<int>(count);
}

std::string ide_firmware_text(uint16_t version)
{
    char text[16];
    // The low byte is not padded: 0x0105 gives "1.5" and 0x010A gives "1.10".
    std::snprintf(text, sizeof text, "%d.%d", version >> 8, version & 0xFF);
    return text;
}

// Tries Ultra DMA, then multiword DMA, then PIO, and the first with both a selected and a
// supported mode decides. The caller must supply at least 89 words, since word 88 is read.
int32_t ide_transfer_mode(const uint16_t *w)
{
    auto hi = [](uint16_t v) { return v >> 8; };
    auto lo = [](uint16_t v) { return v & 0xFF; };
    // Bit 2 of word 53 says that word 88 is valid. Its high byte holds the selected mode as one
    // bit: 0x043F gives 12, while two selected bits, as in 0x063F, give 1 without a look at the
    // other words.
    if ((w[53] & 4) && hi(w[88]) && lo(w[88])) {
        switch (hi(w[88])) {
        case 0x01: return 10;
        case 0x02: return 11;
        case 0x04: return 12;
        case 0x08: return 13;
        case 0x10: return 14;
        case 0x20: return 15;
        default: return 1;
        }
    }
    if (hi(w[63]) && lo(w[63])) {
        switch (hi(w[63])) {
        case 1: return 7;
        case 2: return 8;
        case 4: return 9;
        default: return 1;
        }
    }
    if (lo(w[64]) && hi(w[51])) {
        switch (hi(w[51])) {
        case 1: return 2;
        case 2: return 3;
        case 4: return 4;
        case 8: return 5;
        case 0x10: return 6;
        default: return 1;
        }
    }
    return 1;
}

std::string ide_text(const char *bytes, size_t n)
{
    // A field filled to its full width has no NUL, so the search stops at n.
    return std::string(bytes, strnlen(bytes, n));
}

std::string ide_serial_key(const char *bytes, size_t n)
{
    size_t k = 0;
    while (k < n && k < 15 && bytes[k] != '\0' && bytes[k] != ' ')
        ++k;
    return std::string(bytes, k);
}

namespace {

// The identify text without blanks and newlines, at most 512 bytes read.
std::string packed(const std::string &text)
{
    std::string out;
    // The limit counts raw characters, blanks included, so fewer than 512 digits may remain.
    for (char c : text.substr(0, 512))
        if (c != ' ' && c != '\n')
            out += c;
    return out;
}

int hex_digit(char c, bool lower_only)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (!lower_only && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string ide_identify_serial(const std::string &text)
{
    const std::string hex = packed(text);
    std::string serial;
    // Digit 40 is byte 20, the start of the serial number in IDENTIFY word 10. Positions 40 to 68
    // in steps of 2 are 15 characters.
    for (size_t pos = 40; pos + 1 < hex.size() && pos <= 68 && serial.size() < 15; pos += 2) {
        const int h = hex_digit(hex[pos], false), l = hex_digit(hex[pos + 1], false);
        if (h < 0 || l < 0)
            break;
        const char c = static_cast<char>(h << 4 | l);
        if (c == ' ')
            break;
        serial += c;
    }
    return serial;
}

void ide_cd_identity(const std::string &text, std::string &firmware, std::string &model)
{
    const std::string hex = packed(text);
    std::string data;
    for (size_t pos = 0; pos + 1 < hex.size(); pos += 2) {
        const int h = hex_digit(hex[pos], true), l = hex_digit(hex[pos + 1], true);
        if (h < 0 || l < 0)
            break;
        data += static_cast<char>(h << 4 | l);
    }
    // The first printable byte is found before the unprintable ones are
    // blanked: afterwards every byte would be printable.
    size_t p = 0;
    while (p < data.size() && !std::isprint(static_cast<unsigned char>(data[p])))
        ++p;
    for (char &c : data)
        if (!std::isprint(static_cast<unsigned char>(c)))
            c = ' ';
    auto bytes = [&](size_t from, size_t n) {
        std::string s(n, ' ');
        for (size_t i = 0; i < n; ++i)
            if (from + i < data.size())
                s[i] = data[from + i];
        return s;
    };
    // The offsets count from the first printable byte. When that is byte 20, where the serial
    // number starts, firmware is read at byte 46 (word 23) and the model at byte 54 (word 27).
    // Places past the data stay blank.
    firmware = bytes(p + 26, 8);
    model = bytes(p + 34, 16);
}

int32_t ide_capacity_mb(const std::string &text)
{
    int64_t sectors = 0;
    if (std::sscanf(text.c_str(), "%" SCNd64, &sectors) != 1 || sectors < 0)
        return 0;
    // 2048 sectors of 512 bytes make a megabyte, and a remainder is dropped: 4194304 sectors give
    // 2048, 2047 give 0.
    const int64_t mb = sectors / 2048;
    return mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
}
