// The correctable memory log's entries and descriptions: the entry layout,
// the empty entry, the hour text, and every description form for the memory
// types that locate a module (2, 3, 4, 6, 7) and those that do not.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "corrlog_desc.h"
#include "memtype.h"

namespace {

using health::CorrEntry;
using health::RomLogPackedTime;
using health_test::kDec31_2079_12h;
using health_test::kJan1_1980_0h;
using health_test::kJune15_2000_13h;

CorrEntry entry(uint8_t count, uint16_t syndrome, uint16_t ddr, RomLogPackedTime time = kJune15_2000_13h) {
    const std::array<uint8_t, 8> raw = {count,
                                        time[0],
                                        time[1],
                                        time[2],
                                        static_cast<uint8_t>(syndrome & 0xFF),
                                        static_cast<uint8_t>(syndrome >> 8),
                                        static_cast<uint8_t>(ddr & 0xFF),
                                        static_cast<uint8_t>(ddr >> 8)};
    return health::corr_entry_decode(raw);
}

TEST(CorrEntry, DecodesTheEightBytes) {
    const std::array<uint8_t, 8> raw = {7, 0xED, 0x19, 0xE0, 0x34, 0x12, 0x78, 0x56};
    const CorrEntry e = health::corr_entry_decode(raw);
    EXPECT_EQ(e.count, 7);
    EXPECT_EQ(e.time, (RomLogPackedTime{0xED, 0x19, 0xE0}));  // kept as it is
    EXPECT_EQ(e.syndrome, 0x1234);
    EXPECT_EQ(e.ddr, 0x5678);
}

TEST(CorrEntry, EmptyOnlyWithoutCountTimeSyndromeAndDdr) {
    struct Case {
        std::array<uint8_t, 8> raw;
        bool empty;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{0, 0, 0, 0xE0, 0, 0, 0, 0}, true},  // unused bits of the year byte
        {{1, 0, 0, 0, 0, 0, 0, 0}, false},    // count
        {{0, 0x01, 0, 0, 0, 0, 0, 0}, false}, // hour
        {{0, 0x20, 0, 0, 0, 0, 0, 0}, false}, // day
        {{0, 0, 0x04, 0, 0, 0, 0, 0}, false}, // month
        {{0, 0, 0x40, 0, 0, 0, 0, 0}, false}, // year, low bits
        {{0, 0, 0, 0x01, 0, 0, 0, 0}, false}, // year, high bits
        {{0, 0, 0, 0, 0, 0x01, 0, 0}, false}, // syndrome
        {{0, 0, 0, 0, 0, 0, 0, 0x80}, false}, // DDR
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.raw));
        EXPECT_EQ(health::corr_entry_empty(health::corr_entry_decode(c.raw)), c.empty);
    }
}

TEST(CorrEntry, HourText) {
    const std::pair<int, const char *> cases[] = {{0, " 0am"},  {1, " 1am"},  {11, "11am"}, {12, "12pm"},
                                                  {13, " 1pm"}, {23, "11pm"}, {31, "19pm"}};
    for (auto [hour, text] : cases)
        EXPECT_EQ(health::corr_hour_text(static_cast<uint8_t>(hour)), text) << hour;
}

class CorrDescription : public health_test::MemTypeTest {};

struct DescCase {
    uint8_t mem_type;
    uint8_t count;
    uint16_t syndrome;
    uint16_t ddr;
    const char *text;
    bool replace;
    RomLogPackedTime time = kJune15_2000_13h;
};

void check(const DescCase &c) {
    SCOPED_TRACE(testing::Message() << "memory type " << int(c.mem_type) << " count " << int(c.count)
                                    << std::hex << " syndrome " << c.syndrome << " ddr " << c.ddr);
    const health::CorrDesc d = health::corr_description(entry(c.count, c.syndrome, c.ddr, c.time));
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.replace, c.replace);
    EXPECT_LE(d.text.size(), health::kCorrDescSize);
}

// Memory types 4 and 7 carry the module (high byte) and the board slot (low
// byte) in the syndrome word; 7 puts modules in pairs.
TEST_F(CorrDescription, ModuleAndSlotInTheSyndromeWord) {
    const DescCase cases[] = {
        // Memory board (slot not 0), the "slot" forms.
        {4, 5, 0x0205, 0, "!\t06/15/2000  1pm\tMemory board slot 5, Replace Memory Module 2", true},
        {4, 200, 0x0205, 0, "!\t06/15/2000  1pm\tMemory board slot 5, Replace Memory Module 2", true},
        {4, 0, 0x0205, 0, " \t06/15/2000  1pm\tMemory board slot 5, Memory Module 2 Replaced", false},
        {4, 4, 0x0205, 0, " \t06/15/2000  1pm\tCorrected Memory Event", false},
        {7, 5, 0x0205, 0, "!\t06/15/2000  1pm\tMemory board slot 5, Replace Memory Module in Pair 2", true},
        {7, 0, 0x0205, 0, "\t06/15/2000  1pm\tMemory board slot 5, Memory Module in Pair 2 Replaced", false},
        {7, 1, 0x0205, 0, " \t06/15/2000  1pm\tCorrected Memory Event", false},
        // The longest description there is, whole.
        {7, 255, 0xFEFE, 0, "!\t06/15/2000  1pm\tMemory board slot 254, Replace Memory Module in Pair 254", true},
        // System board (slot 0).
        {4, 6, 0x0300, 0, "!\t06/15/2000  1pm\tSystem board, Replace Memory Module 3", true},
        {4, 0, 0x0300, 0, " \t06/15/2000  1pm\tSystem board, Memory Module 3 Replaced", false},
        {7, 6, 0x0300, 0, "!\t06/15/2000  1pm\tSystem board, Replace Memory Module in Pair 3", true},
        {7, 0, 0x0300, 0, "\t06/15/2000  1pm\tSystem board, Memory Module in Pair 3 Replaced", false},
        {7, 2, 0x0300, 0, " \t06/15/2000  1pm\tCorrected Memory Event", false},
        // Module 0: the system board as a whole, with the count, never "!".
        {4, 2, 0x0007, 0, " \t06/15/2000   1pm\tSystem board (Count = 002)", false},
        {7, 9, 0x0000, 0, " \t06/15/2000   1pm\tSystem board (Count = 009)", false},
        {7, 0, 0x00FF, 0, " \t06/15/2000   1pm\tSystem board (Count = 000)", false},
        // Slot 255: no location.
        {4, 5, 0x02FF, 0, "", false},
        {7, 0, 0x02FF, 0, "", false},
        // The DDR word is only the bank, which these types do not use.
        {4, 5, 0x0205, 0xFFFF, "!\t06/15/2000  1pm\tMemory board slot 5, Replace Memory Module 2", true},
    };
    for (const DescCase &c : cases) {
        use_memory(c.mem_type);
        check(c);
    }
}

// Memory types 2, 3 and 6 take the bank from the DDR word's low byte and the
// module from the ECC syndrome (the syndrome word's low byte).
TEST_F(CorrDescription, ModuleFromTheEccSyndrome) {
    const DescCase cases[] = {
        // Type 2: bank 0 is the system board, 1 nothing, 2-7 the processor
        // board's banks 0-5.
        {2, 12, 0x0016, 0x0000, " \t06/15/2000   1pm\tSystem board (Count = 012)", false},
        {2, 5, 0x0016, 0x0001, "", false},
        {2, 5, 0x000E, 0x0003, "!\t06/15/2000  1pm\tProcessor board, Replace Memory Module 2", true},
        {2, 0, 0x0016, 0xFF02, " \t06/15/2000  1pm\tProcessor board, Memory Module 1 Replaced", false},
        {2, 3, 0x0040, 0x0007, " \t06/15/2000  1pm\tCorrected Memory Event", false},
        {2, 5, 0x0016, 0x0008, "", false},  // bank beyond 7
        {2, 5, 0x0033, 0x0007, "", false},  // a syndrome neither table holds
        // Types 3 and 6: banks 0-7 of the processor board.
        {3, 5, 0x0010, 0x0006, "!\t06/15/2000  1pm\tProcessor board, Replace Memory Module 8", true},
        {3, 5, 0x0040, 0x0006, "!\t06/15/2000  1pm\tProcessor board, Replace Memory Module 7", true},
        {3, 5, 0x0016, 0x0008, "", false},
        {6, 0, 0x0040, 0x0000, " \t06/15/2000  1pm\tProcessor board, Memory Module 1 Replaced", false},
        {6, 4, 0x00D0, 0x0001, " \t06/15/2000  1pm\tCorrected Memory Event", false},
        {6, 5, 0x1600, 0x0000, "", false},  // only the low byte is the syndrome
    };
    for (const DescCase &c : cases) {
        use_memory(c.mem_type);
        check(c);
    }
}

TEST_F(CorrDescription, TypesWithoutADecodeHaveNoDescription) {
    for (uint8_t type : {0, 1, 5, 8, 127}) {
        use_memory(type);
        check({type, 5, 0x0205, 0x0000, "", false});
        check({type, 0, 0x0016, 0x0002, "", false});
    }
}

TEST_F(CorrDescription, ThresholdFromTheRom) {
    use_memory(4, 10);
    check({4, 9, 0x0205, 0, " \t06/15/2000  1pm\tCorrected Memory Event", false});
    check({4, 10, 0x0205, 0, "!\t06/15/2000  1pm\tMemory board slot 5, Replace Memory Module 2", true});
    check({4, 0, 0x0205, 0, " \t06/15/2000  1pm\tMemory board slot 5, Memory Module 2 Replaced", false});
    use_memory(4, 1);
    check({4, 1, 0x0205, 0, "!\t06/15/2000  1pm\tMemory board slot 5, Replace Memory Module 2", true});
    check({4, 0, 0x0205, 0, " \t06/15/2000  1pm\tMemory board slot 5, Memory Module 2 Replaced", false});
}

TEST_F(CorrDescription, TimeInEveryForm) {
    const DescCase cases[] = {
        {4, 5, 0x0205, 0, "!\t01/01/1980  0am\tMemory board slot 5, Replace Memory Module 2", true, kJan1_1980_0h},
        {4, 5, 0x0205, 0, "!\t12/31/2079 12pm\tMemory board slot 5, Replace Memory Module 2", true, kDec31_2079_12h},
        {4, 0, 0x0300, 0, " \t01/01/1980  0am\tSystem board, Memory Module 3 Replaced", false, kJan1_1980_0h},
        {4, 1, 0x0300, 0, " \t12/31/2079 12pm\tCorrected Memory Event", false, kDec31_2079_12h},
        {4, 1, 0x0000, 0, " \t01/01/1980   0am\tSystem board (Count = 001)", false, kJan1_1980_0h},
        {4, 100, 0x0000, 0, " \t12/31/2079  12pm\tSystem board (Count = 100)", false, kDec31_2079_12h},
        {7, 0, 0x0300, 0, "\t12/31/2079 12pm\tSystem board, Memory Module in Pair 3 Replaced", false, kDec31_2079_12h},
        {4, 1, 0x0300, 0, " \t03/08/1999 11pm\tCorrected Memory Event", false, {0x17, 0xCD, 0x18}},
    };
    for (const DescCase &c : cases) {
        use_memory(c.mem_type);
        check(c);
    }
}

}  // namespace
