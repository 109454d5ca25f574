// The board's settings words, ROM revision, battery word and the
// controller condition, as the board agent reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "remoted.h"

namespace {

struct WordCase {
    uint32_t word;
    serial_settings serial;   // as a port's serial word
    serial_settings pager;    // as the pager word
};

TEST(RemotedDecode, SerialAndPagerWords)
{
    const WordCase cases[] = {
        // Bits 2-3 of 4: odd parity (3) in both words.
        {0x0084, {2400, 3, 3, 2}, {2400, 3, 3, 2}},
        // Bits 2-3 of 0xC: parity 1 on a port, 2 on the pager.
        {0x000C, {0, 1, 3, 2}, {0, 2, 3, 2}},
        // The pager's baud rate takes bits 4-11 only.
        {0xFFF0, {4095 * 300, 2, 3, 2}, {255 * 300, 2, 3, 2}},
        // Bit 1 and bit 0: 2 data-bit code, 3 stop-bit code.
        {0x0C3B, {195 * 300, 4, 2, 3}, {195 * 300, 4, 2, 3}},
    };
    for (const WordCase &c : cases) {
        const serial_settings s = decode_serial_word(static_cast<uint16_t>(c.word));
        const serial_settings p = decode_pager_word(c.word);
        EXPECT_EQ((std::vector<int32_t>{s.baud_rate, s.parity, s.data_bits, s.stop_bits}),
                  (std::vector<int32_t>{c.serial.baud_rate, c.serial.parity, c.serial.data_bits, c.serial.stop_bits}))
            << std::hex << c.word;
        EXPECT_EQ((std::vector<int32_t>{p.baud_rate, p.parity, p.data_bits, p.stop_bits}),
                  (std::vector<int32_t>{c.pager.baud_rate, c.pager.parity, c.pager.data_bits, c.pager.stop_bits}))
            << std::hex << c.word;
    }
    // Bits 16 and up of a 32-bit pager word are no part of it.
    EXPECT_EQ(decode_pager_word(0xFFFF0084).baud_rate, 2400);
}

TEST(RemotedDecode, RomRevisionFitsItsItem)
{
    const struct {
        uint16_t revision;
        const char *text;
    } cases[] = {
        {0x0105, "1.05"}, {0x020A, "2.10"}, {0x0109, "1.09"}, {0x0000, "0.00"},
        // 8 characters with the NUL: cut to 5 characters and the NUL.
        {0xFFFF, "255.2"}, {0x0A63, "10.99"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rom_revision_text(c.revision, 6), c.text) << std::hex << c.revision;
}

TEST(RemotedDecode, BatteryWord)
{
    const struct {
        uint16_t word;
        uint32_t status;
    } cases[] = {{0x4000, 4}, {0x8000, 3}, {0xC000, 4}, {0x0050, 2}, {0x8064, 3}, {0x4064, 4}};
    for (const auto &c : cases)
        EXPECT_EQ(battery_status(c.word), c.status) << std::hex << c.word;
}

TEST(RemotedDecode, ConditionWorstFirst)
{
    const struct {
        uint32_t interface, battery, self_test;
        int32_t nic;
        int condition;
        const char *what;
    } cases[] = {
        {2, 2, 0, 2, 2, "all well"},
        {2, 2, 0, 0, 2, "no NIC read (class zbk) is well"},
        {2, 1, 0, 0, 2, "a model-4 board's battery of 1 is well"},
        {2, 3, 0, 0, 3, "failed battery degrades"},
        {2, 4, 0, 0, 3, "disconnected battery degrades"},
        {2, 2, 5, 0, 3, "self-test errors degrade"},
        {2, 2, 0, 3, 3, "degraded NIC"},
        {3, 3, 0, 0, 4, "a silent board is failed whatever its battery"},
        {3, 2, 0, 0, 4, "silent board"},
        {2, 2, 5, 4, 4, "failed NIC beats self-test errors"},
        {1, 2, 0, 0, 0, "error reply: no rule fits"},
        {1, 4, 0, 0, 0, "error reply with a disconnected battery: no rule fits"},
        {1, 3, 0, 0, 3, "error reply with a failed battery"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(board_condition(c.interface, c.battery, c.self_test, c.nic), c.condition) << c.what;
}

TEST(RemotedDecode, ReplyTextBounds)
{
    const char field[5] = {'A', 'B', 'C', 'D', 'E'};   // no NUL
    EXPECT_EQ(reply_text(field, sizeof field, 43), "ABCDE") << "bounded by the field";
    EXPECT_EQ(reply_text(field, sizeof field, 4), "ABC") << "bounded by the item";
    const char shorter[5] = {'A', 'B', 0, 'D', 'E'};
    EXPECT_EQ(reply_text(shorter, sizeof shorter, 43), "AB");
    EXPECT_EQ(reply_text(field, sizeof field, 0), "");
}

}  // namespace
