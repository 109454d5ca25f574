// The packed time that entries of both ROM memory logs carry: hour, day,
// month and two-digit year spread over three bytes, and the year pivot.
#include <gtest/gtest.h>

#include "memtype.h"
#include "romlog.h"

namespace {

using health::RomLogPackedTime;

TEST(RomLogTime, UnpacksEveryField) {
    struct Case {
        RomLogPackedTime packed;
        int hour, day, month, year2, year;
    };
    const Case cases[] = {
        {health_test::kJan1_1980_0h, 0, 1, 1, 80, 1980},
        {health_test::kDec31_2079_12h, 12, 31, 12, 79, 2079},
        {health_test::kJune15_2000_13h, 13, 15, 6, 0, 2000},
        {{0x17, 0xCD, 0x18}, 23, 8, 3, 99, 1999},
        // The three unused top bits of byte 3 are not part of the year.
        {{0x17, 0xCD, 0xF8}, 23, 8, 3, 99, 1999},
        // Every field at its widest: hour 31, day 31, month 15, year 127.
        {{0xFF, 0xFF, 0xFF}, 31, 31, 15, 127, 2027},
        {{0x00, 0x00, 0x19}, 0, 0, 0, 100, 2000},
        {{0x00, 0x00, 0x00}, 0, 0, 0, 0, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.packed[0]) << ' ' << int(c.packed[1]) << ' '
                                        << int(c.packed[2]));
        const health::RomLogTime t = health::rom_log_time(c.packed);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.year2, c.year2);
        EXPECT_EQ(t.year, c.year);
    }
}

TEST(RomLogTime, YearPivotsAt79) {
    const std::pair<int, int> cases[] = {{0, 2000},  {1, 2001},  {78, 2078},  {79, 2079}, {80, 1980},
                                         {81, 1981}, {99, 1999}, {100, 2000}, {127, 2027}};
    for (auto [two_digit, year] : cases)
        EXPECT_EQ(health::rom_log_year(static_cast<uint8_t>(two_digit)), year) << two_digit;
}

TEST(RomLogText, PrintfIsCutAtTheLimit) {
    EXPECT_EQ(health::log_text_printf(80, "%s %d", "bank", 3), "bank 3");
    EXPECT_EQ(health::log_text_printf(4, "%s", "System board"), "Syst");
    EXPECT_EQ(health::log_text_printf(0, "x"), "");
    EXPECT_EQ(health::log_text_printf(2000, "%600s", "x"), std::string(599, ' ') + "x");
    EXPECT_EQ(health::log_text_printf(256, "%600s", "x"), std::string(256, ' '));
}

}  // namespace
