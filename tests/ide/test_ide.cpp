// The IDE agent's computations over the RAID driver's codes, the IDENTIFY
// words and the kernel's texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ide.h"

namespace {

// Feeds hand-made codes, IDENTIFY words and kernel or lspci text to the ide_ functions and
// compares the results with fixed expectations, without touching a device or file. Most tests walk
// a table of cases and stream the case's input or name into the failure message. identify() and
// the cd lambda turn strings into hex dumps, which the parsers must turn back into the same
// strings. The tests share no state and can run in any order.
TEST(IdeCodes, RaidDriverMappings)
{
    // The high digit picks a pair and the low digit the member, counted from 1: 0x11 gives 2 * 1 +
    // 1 + 1 = 4. A digit above 1 in either place gives 0, no drive.
    const struct { uint8_t pos; int drive; } positions[] = {
        {0x00, 1}, {0x01, 2}, {0x10, 3}, {0x11, 4}, {0x02, 0}, {0x20, 0}, {0xFF, 0}};
    for (const auto &c : positions)
        EXPECT_EQ(ide_drive_number(c.pos), c.drive) << int(c.pos);
    const struct { uint32_t state; int32_t status, condition; } disks[] = {
        {0, 2, 2}, {1, 3, 3}, {2, 4, 4}, {15, 4, 4}, {7, 7, 1}, {3, 3, 3}, {4, 4, 4}, {5, 5, 1}};
    for (const auto &c : disks) {
        EXPECT_EQ(ide_disk_status(c.state), c.status) << c.state;
        // The condition is derived from the mapped status, not from the raw state: state 15
        // becomes status 4, and 4 gives condition 4.
        EXPECT_EQ(ide_disk_condition(ide_disk_status(c.state)), c.condition) << c.state;
    }
    // Logical drives: an unknown code leaves the item as it was (here 9).
    const struct { uint32_t status; int32_t item, condition; } lds[] = {
        {0, 2, 2}, {1, 5, 4}, {2, 3, 3}, {3, 4, 3}, {15, 5, 4}, {4, 9, 9}, {16, 9, 9}};
    for (const auto &c : lds) {
        // The second argument is the item's previous value. 9 is no result of a known code, so
        // getting it back proves the item was kept; the condition call then meets an unknown
        // status and keeps its own 9 too.
        const int32_t item = ide_logdrv_status(c.status, 9);
        EXPECT_EQ(item, c.item) << c.status;
        EXPECT_EQ(ide_logdrv_condition(item, 9), c.condition) << c.status;
    }
    // High byte, dot, low byte, both in unsigned decimal: 0x0102 gives 1.2.
    EXPECT_EQ(ide_firmware_text(0x0102), "1.2");
    EXPECT_EQ(ide_firmware_text(0xFF00), "255.0");
}

// The last case holds the count to an unsigned comparison: read as signed, 0xFFFFFFFF would be -1
// and slip under the limit.
TEST(IdeCodes, DriverCountsAboveSixteenCountAsSixteen)
{
    const struct { uint32_t n; int used; } cases[] = {{0, 0}, {1, 1}, {16, 16}, {17, 16}, {255, 16}, {0xFFFFFFFF, 16}};
    for (const auto &c : cases)
        EXPECT_EQ(ide_count(c.n), c.used) << c.n;
}

TEST(IdeIdentify, TransferModeRules)
{
    struct words_case {
        const char *name;
        std::vector<std::pair<int, uint16_t>> words;
        int32_t mode;
    };
    // The words are tried in the order UDMA (88, if bit 2 of 53 is set), MDMA (63), PIO (51, if 64
    // has a low byte). The high byte's single set bit is added to a base of 10, 7 or 2: 0x203F has
    // bit 5, so 10 + 5 = 15, and 0x0407 has bit 2, so 7 + 2 = 9. An unlisted pattern, such as the
    // two bits of 0x0300, gives 1.
    const words_case cases[] = {
        {"udma5", {{53, 0x0004}, {88, 0x203F}}, 15},
        {"udma0", {{53, 0x0004}, {88, 0x0101}}, 10},
        {"udma4", {{53, 0x0006}, {88, 0x101F}}, 14},
        {"udma with an unknown bit", {{53, 0x0004}, {88, 0x403F}}, 1},
        {"word 88 not valid without bit 2 of 53: mdma", {{53, 0x0002}, {88, 0x203F}, {63, 0x0407}}, 9},
        {"word 88 with a zero low byte", {{53, 0x0004}, {88, 0x2000}, {63, 0x0107}}, 7},
        {"mdma1", {{63, 0x0203}}, 8},
        {"mdma other", {{63, 0x0807}}, 1},
        {"pio by word 51", {{64, 0x0003}, {51, 0x1000}}, 6},
        {"pio 0", {{64, 0x0001}, {51, 0x0100}}, 2},
        {"pio 8", {{64, 0x0001}, {51, 0x0800}}, 5},
        {"pio other", {{64, 0x0001}, {51, 0x0300}}, 1},
        {"word 64 low byte zero", {{64, 0x0100}, {51, 0x0200}}, 1},
        {"nothing", {}, 1},
    };
    for (const auto &c : cases) {
        // Zeroed afresh for each case, so words a case does not list read as 0 and nothing carries
        // over from the case before.
        uint16_t w[256] = {};
        for (const auto &[at, v] : c.words)
            w[at] = v;
        EXPECT_EQ(ide_transfer_mode(w), c.mode) << c.name;
    }
}

// An identify text of 256 words, eight a line, with text in the serial
// words (10-19) and everything else from fill.
std::string identify(const std::string &serial, uint16_t fill = 0, const char *fmt = "%04x")
{
    uint16_t w[256];
    for (uint16_t &x : w)
        x = fill;
    std::string s = serial;
    // Exactly 20 characters are needed, since the loop below reads s[0] to s[19]; a shorter serial
    // gets trailing blanks.
    s.resize(20, ' ');
    // The first character of a pair goes into the high byte, so "WD" becomes 0x5744 and prints in
    // reading order. The uint8_t casts keep a negative char from spreading its sign over the word.
    for (int i = 0; i < 10; ++i)
        w[10 + i] = static_cast<uint16_t>(static_cast<uint8_t>(s[2 * i]) << 8 | static_cast<uint8_t>(s[2 * i + 1]));
    std::string out;
    char b[8];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(b, sizeof b, fmt, w[i]);
        out += b;
        out += i % 8 == 7 ? '\n' : ' ';
    }
    return out;
}

TEST(IdeIdentify, DiskSerialFromTheIdentifyFile)
{
    // In the short case 60 characters are one full line of 40 (eight words of 5) plus four words,
    // so the text ends after word 11 and yields four characters.
    const struct { const char *name; std::string text; std::string serial; } cases[] = {
        {"plain", identify("WD-WMA8F1234561"), "WD-WMA8F1234561"},
        {"cut at its blank", identify("3HT0 KQ92"), "3HT0"},
        {"leading blank gives empty", identify(" Y2A4KLME"), ""},
        {"at most 15 characters", identify("ABCDEFGHIJKLMNOPQRST"), "ABCDEFGHIJKLMNO"},
        {"upper-case digits", identify("VNC602", 0, "%04X"), "VNC602"},
        {"short file: words 10 and 11", identify("WD-WMA8F1234561").substr(0, 60), "WD-W"},
        {"empty file", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ide_identify_serial(c.text), c.serial) << c.name;
}

TEST(IdeIdentify, CdIdentity)
{
    // A CD's words 0-9 hold no printable byte; the firmware lies in words
    // 23-26, the model from word 27: p is 20 (the serial's first byte, a
    // blank) when found before unprintable bytes become blanks.
    auto cd = [](const std::string &serial, const std::string &fw, const std::string &model) {
        uint8_t b[512] = {};
        b[0] = 0x80;
        b[1] = 0x85;
        std::string s = serial, f = fw, m = model;
        // Padding to the full field widths makes the fixed memcpy lengths below valid.
        s.resize(20, ' ');
        f.resize(8, ' ');
        m.resize(40, ' ');
        // Byte offsets are twice the word numbers: 20 is word 10, 46 is word 23 and 54 is word 27.
        std::memcpy(b + 20, s.data(), 20);
        std::memcpy(b + 46, f.data(), 8);
        std::memcpy(b + 54, m.data(), 40);
        std::string out;
        char x[8];
        for (int i = 0; i < 256; ++i) {
            std::snprintf(x, sizeof x, "%02x%02x%c", b[2 * i], b[2 * i + 1], i % 8 == 7 ? '\n' : ' ');
            out += x;
        }
        return out;
    };
    std::string fw, model;
    ide_cd_identity(cd("", "9.9A", "CD-224E"), fw, model);
    EXPECT_EQ(fw, "9.9A    ");
    EXPECT_EQ(model, "CD-224E         ");
    // A serial that starts with a letter leaves the fields at the same offsets as a blank one. The
    // model is cut to 16 characters, and the strings of the call before are replaced.
    ide_cd_identity(cd("SER1", "YS0N", "LTN486S 48x Max and more"), fw, model);
    EXPECT_EQ(fw, "YS0N    ");
    EXPECT_EQ(model, "LTN486S 48x Max ");
    // Past the decoded data every byte is a blank.
    ide_cd_identity(cd("", "1.00", "SHORT").substr(0, 145), fw, model);  // 58 bytes
    EXPECT_EQ(fw, "1.00    ");
    EXPECT_EQ(model, "SHOR            ");
    // Empty input must still overwrite both strings with blanks at full width.
    ide_cd_identity("", fw, model);
    EXPECT_EQ(fw, std::string(8, ' '));
    EXPECT_EQ(model, std::string(16, ' '));
}

TEST(IdeIdentify, CapacityInSixtyFourBits)
{
    // The count is divided by 2048 and rounded down: 78165360 gives 38166. 8589934592 does not fit
    // 32 bits, so the division must be done in 64; a quotient above the int32_t range is held at
    // 2147483647. Text without a number and negative counts give 0.
    const struct { const char *text; int32_t mb; } cases[] = {
        {"78165360\n", 38166}, {"2047\n", 0}, {"8589934592\n", 4194304},
        {"9223372036854775807\n", 2147483647}, {"", 0}, {"none\n", 0}, {"-5\n", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ide_capacity_mb(c.text), c.mb) << c.text;
}

TEST(IdeIdentify, SerialKeyOfDriverEntries)
{
    // n is an upper bound, not the length: 41 exceeds these literals, so reading must stop at the
    // terminating zero. The blank and 15-character cuts match those of ide_identify_serial, so
    // keys from both sources compare equal.
    const struct { const char *bytes; size_t n; const char *key; } cases[] = {
        {"WD-WMA8F1234561", 41, "WD-WMA8F1234561"}, {"Y2A4KLME        ", 41, "Y2A4KLME"},
        {"ABCDEFGHIJKLMNOPQRST", 41, "ABCDEFGHIJKLMNO"}, {"", 41, ""}, {" LEADING", 41, ""}, {"ABCDEF", 3, "ABC"}};
    for (const auto &c : cases)
        EXPECT_EQ(ide_serial_key(c.bytes, c.n), c.key) << c.bytes;
}

TEST(IdeControllers, SubsystemOfTheTwentyLine)
{
    // Each byte pair is little-endian and the first pair forms the high half: 8e 58 7e 00 gives
    // 0x588E007E. The blank before the first byte is part of the match, so the same bytes at the
    // very start of a line give 0.
    const struct { const char *line; uint32_t subsystem; } cases[] = {
        {"20: 11 20 00 00 00 00 00 00 00 00 00 00 8e 58 7e 00", 0x588E007E},
        {"20: 00 00 00 00 00 00 00 00 00 00 00 00 8e 58 45 00", 0x588E0045},
        {"20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 0},
        {"8e 58 5d 00", 0}, {" 8e 58 5d 00", 0x588E005D}, {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ide_subsystem(c.line), c.subsystem) << c.line;
}

// Slot lookup handed to ide_parse_lspci as a callback; bus 0, device 2 gives slot 2.
int slots(int bus, int device)
{
    return bus * 100 + device;
}

TEST(IdeControllers, LspciRows)
{
    const std::string text =
        "00:02.0 IDE interface: Device 1166:0213 (rev 01)\n"
        "00: 66 11 13 02 05 00 00 00 01 80 01 01 00 00 00 00\n"
        "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
        "20: 11 20 00 00 00 00 00 00 00 00 00 00 8e 58 7e 00\n"
        "30: 00 00 00 00 00 00 00 00 00 00 00 00 0e 01 00 00\n"
        "\n"
        "00:06.1 RAID bus controller: Device 8086:1960 (rev 05)\n"
        "00: 86 80 60 19 00 00 a0 02 05 00 04 01 00 00 00 00\n"
        "10: 08 00 00 f6 00 00 00 00 00 00 00 00 00 00 00 00\n"
        "20: 00 00 00 00 00 00 00 00 00 00 00 00 8e 58 00 c0\n"
        "\n"
        "00:0f.1 IDE interface: Device 1166:0211\n"
        "00: 66 11 11 02\n"
        "10: 00\n"
        "20: 00\n";
    const auto plain = ide_parse_lspci(text, false, slots);
    // ASSERT rather than EXPECT, because the lines below index the rows and would read past the
    // end of a shorter result.
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].subsystem, 0x588E007Eu);
    // The first four bytes of the 00: line read as one little-endian number, so the vendor 1166 is
    // in the low half, the reverse of the subsystem value.
    EXPECT_EQ(plain[0].id, 0x02131166u);
    EXPECT_EQ(plain[0].slot, 2);
    EXPECT_EQ(plain[1].device, 0x0f);
    EXPECT_EQ(plain[1].function, 1);
    EXPECT_EQ(plain[1].subsystem, 0u) << "a short 20: line";
    // With true the RAID controller is listed as well, in text order, so it becomes row 1 and the
    // 0f.1 row moves to 2.
    const auto raid = ide_parse_lspci(text, true, slots);
    ASSERT_EQ(raid.size(), 3u);
    EXPECT_EQ(raid[1].subsystem, 0x588EC000u);
    // The table stops at 32 rows.
    std::string many;
    for (int i = 0; i < 40; ++i) {
        char l[80];
        std::snprintf(l, sizeof l, "%02x:01.0 IDE interface: x\n00: 00 00 00 00\n", i);
        many += l;
    }
    EXPECT_EQ(ide_parse_lspci(many, false, slots).size(), 32u);
}

TEST(IdeControllers, VdnpciRows)
{
    std::string notes;
    // Device numbers are hexadecimal but slots decimal: 11 is read as 0x11 while 12 stays 12. The
    // two heading lines and the row with two fields are dropped without a note.
    const auto rows = ide_parse_vdnpci("Bus Dev Fn Vend Dev  Slot\n"
                                       "(heading)\n"
                                       "0 f 1 1166 0211 07\n"
                                       "0 11 0 1166 0212 12\n"
                                       "1 4\n"
                                       "2 3 0 1000 000f 5",
                                       notes);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].device, 0x0f);
    EXPECT_EQ(rows[0].slot, 7);
    EXPECT_EQ(rows[1].device, 0x11);
    EXPECT_EQ(rows[1].slot, 12);
    EXPECT_EQ(rows[2].bus, 2);
    EXPECT_EQ(rows[2].slot, 5) << "no newline: the sixth field";
    EXPECT_EQ(notes, "line not ended with a CR\n");
}

}  // namespace
