// The critical error log's entries and descriptions: the entry layout, the
// empty entry, the error text of every type and variant (type 1 through the
// memory error decode of each memory type), the time text, the "! " prefix,
// the one star of a walk, and the error text's fixed column.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "critlog_text.h"
#include "memtype.h"

namespace {

using health::CritEntry;
using health::RomLogPackedTime;
using health_test::kDec31_2079_12h;
using health_test::kJan1_1980_0h;
using health_test::kJune15_2000_13h;

using Info = std::array<uint8_t, 4>;  // info 4 .. info 7

// Packs the arguments into the eight raw bytes and runs them through crit_entry_decode, so the
// tests get entries as the decoder makes them. Byte 0 carries the type in its low seven bits and
// the repaired flag in bit 7: type 12 repaired is 0x8C. A type of 128 or more would set the flag
// by itself, so callers stay below that.
CritEntry entry(uint8_t type, Info info = {}, bool repaired = false, RomLogPackedTime time = kJune15_2000_13h) {
    const std::array<uint8_t, 8> raw = {static_cast<uint8_t>(type | (repaired ? 0x80 : 0)),
                                        time[0],
                                        time[1],
                                        time[2],
                                        info[0],
                                        info[1],
                                        info[2],
                                        info[3]};
    return health::crit_entry_decode(raw);
}

// The time bytes 0xED 0x19 0x00 unpack as hour 13 (low five bits of 0xED), day 15 (its top three
// bits, 7, plus the low two bits of 0x19 moved up by three, 8), month 6 (bits 2-5 of 0x19) and
// year 0, which stands for 2000.
TEST(CritEntry, DecodesTheEightBytes) {
    const std::array<uint8_t, 8> raw = {0x80 | 37, 0xED, 0x19, 0x00, 0x01, 0x02, 0x03, 0x04};
    const CritEntry e = health::crit_entry_decode(raw);
    EXPECT_EQ(e.type, 37);
    EXPECT_TRUE(e.repaired);
    EXPECT_EQ(e.time, kJune15_2000_13h);
    EXPECT_EQ(e.info, (Info{1, 2, 3, 4}));
    // The information word is little-endian: info 4 is the lowest byte and info 7 the highest, so
    // 1, 2, 3, 4 reads as 0x04030201.
    EXPECT_EQ(health::crit_info_word(e), 0x04030201u);
    // The largest type, with bit 7 clear: all seven type bits must survive while the repaired flag
    // stays false.
    const std::array<uint8_t, 8> unrepaired = {0x7F, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const CritEntry u = health::crit_entry_decode(unrepaired);
    EXPECT_EQ(u.type, 127);
    EXPECT_FALSE(u.repaired);
    EXPECT_EQ(health::crit_info_word(u), 0xFFFFFFFFu);
}

// An entry counts as empty when its seven type bits and its 21 time bits are all zero. The
// repaired flag, the information word and the top three bits of the year byte have no say, so
// leftovers there do not turn a blank slot into an entry.
TEST(CritEntry, EmptyOnlyWithoutTypeAndTime) {
    struct Case {
        std::array<uint8_t, 8> raw;
        bool empty;
    };
    // Each row expected to be non-empty sets a single bit in a single field. If the check skipped
    // one field, exactly that row would fail. The day row uses 0x20 because the low five bits of
    // that byte belong to the hour.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{0x80, 0, 0, 0, 0, 0, 0, 0}, true},              // repaired flag alone
        {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, true},     // information word alone
        {{0, 0, 0, 0xE0, 0, 0, 0, 0}, true},              // unused bits of the year byte
        {{0x01, 0, 0, 0, 0, 0, 0, 0}, false},             // type
        {{0, 0x01, 0, 0, 0, 0, 0, 0}, false},             // hour
        {{0, 0x20, 0, 0, 0, 0, 0, 0}, false},             // day
        {{0, 0, 0x04, 0, 0, 0, 0, 0}, false},             // month
        {{0, 0, 0, 0x01, 0, 0, 0, 0}, false},             // year
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.raw));
        EXPECT_EQ(health::crit_entry_empty(health::crit_entry_decode(c.raw)), c.empty);
    }
}

// One expected error text for a type and its four information bytes. The memory error cases have a
// struct of their own because their text also depends on the memory type.
struct TextCase {
    uint8_t type;
    Info info;
    const char *text;
};

// Every type but 1, each variant of the information bytes.
TEST(CritErrorText, EveryTypeAndVariant) {
    // Texts are compared whole, so double blanks, trailing blanks and the embedded line break
    // count. CPU numbers are stored from 0 and printed from 1 without wrapping in a byte: 255
    // gives CPU 256. Type 10 looks at bit 0 of info 6, so 1 and 0xFF announce a shutdown and 2
    // does not. For type 32, 0x1A in info 6 is binary 00011 010, giving device 3 and function 2.
    // For type 33 the word 0xAB012345 keeps its low 20 bits, 0x12345, printed as 74565.
    const TextCase cases[] = {
        {2, {}, "NMI - Expansion bus master timeout"},
        {3, {}, "NMI - Expansion bus slave timeout"},
        {4, {}, "NMI - Expansion board error"},
        {5, {}, "NMI - Expansion bus arbitration error"},
        {6, {0, 0, 0, 1}, "NMI - Processor cache parity error (CPU 2)"},
        {6, {7, 7, 7, 0}, "NMI - Processor cache parity error (CPU 1)"},
        {7, {0, 0, 0, 255}, "NMI - Processor parity error (CPU 256)"},
        {8, {}, "NMI - System concurrency error"},
        {9, {0, 0, 0, 0x00}, "Processor failure - CPU 1 failed"},
        {9, {0, 0, 0, 0x01}, "Processor failure - CPU 2 failed"},
        {9, {0, 0, 0, 0x20}, "Processor failure on CPU 1 - cache failure"},
        {9, {0, 0, 0, 0x21}, "Processor failure on CPU 2 - cache failure"},
        {9, {0, 0, 0, 0x90}, "Processor failure on CPU 1 - built in self test failed"},
        {9, {0, 0, 0, 0x91}, "Processor failure on CPU 2 - built in self test failed"},
        {9, {0, 0, 0, 0xC0}, "Processor failure on CPU 1 secondary cache controller - built in self test failed"},
        {9, {0, 0, 0, 0xC1}, "Processor failure on CPU 2 secondary cache controller - built in self test failed"},
        {9, {0, 0, 0, 0x02}, "Processor failure - unknown type"},
        {9, {0x01, 0x01, 0x01, 0x10}, "Processor failure - unknown type"},
        {10, {0, 0, 1, 3}, "Caution temperature exceeded (Sensor 3, Auto Shutdown initiated)"},
        {10, {0, 0, 0xFF, 3}, "Caution temperature exceeded (Sensor 3, Auto Shutdown initiated)"},
        {10, {0, 0, 0, 3}, "Caution temperature exceeded (Sensor 3)"},
        {10, {1, 1, 2, 200}, "Caution temperature exceeded (Sensor 200)"},
        {11, {0, 0, 0, 0xAB}, "Error detected at boot up (Error AB) "},
        {11, {0, 0, 0, 0x05}, "Error detected at boot up (Error 5) "},
        {12, {0, 0, 1, 0x0E}, "Processor exception (CPU 2, Exception E)"},
        {12, {0, 1, 0, 0xFF}, "Processor exception (CPU 1, Exception FF)"},
        {13, {0, 0, 0, 0x1F}, "Node Sentinel failure (Error 1F)"},
        {14, {0, 0, 0, 2}, "NMI - Processor internal error (CPU 3)"},
        {15, {0, 0, 0, 3}, "NMI - Processor address error 1 (CPU 4)"},
        {16, {0, 0, 0, 4}, "NMI - Processor internal error 2 (CPU 5)"},
        {17, {0, 0, 0, 5}, "NMI - Processor address error 2 (CPU 6)"},
        {18, {0, 0, 0, 6}, "NMI - Processor local error (CPU 7)"},
        {19, {}, "NMI - Failsafe timer expiration"},
        {20, {}, "NMI - Software generated interrupt"},
        {21, {}, "Automatic Server Recovery base memory parity error"},
        {22, {}, "Automatic Server Recovery extended memory parity error"},
        {23, {}, "Automatic Server Recovery reset limit reached"},
        {24, {}, "Automatic Server Recovery parity error"},
        {25, {0, 0, 0, 1}, "Abnormal Program Termination"},
        {26, {}, "Automatic Server Recovery Test Event"},
        {27, {0, 0, 0, 1}, "NMI - Automatic Server Recovery timer expiration"},
        {28, {0, 0, 1, 0}, "Fan failure, Auto Shutdown initiated"},
        {28, {0, 0, 0, 1}, "Fan failure"},
        {29, {0, 0, 0, 0}, "UPS - O/S shutdown initiated after A/C line failure"},
        {29, {0, 0, 0, 1}, "UPS - Battery depletion detected during A/C line failure with auto shutdown disabled"},
        {29, {0, 0, 0, 2}, "UPS - User initiated shutdown after A/C line failure"},
        {29, {0, 0, 0, 3}, "UPS - O/S shutdown initiated or battery almost depleted after \nA/C line failure"},
        {30, {}, "ASR detected by ROM"},
        {31, {}, "Fault Tolerant Power Supply Failure."},
        // Bus in info 7; device bits 19-23 and function bits 16-18 of the word.
        {32, {0, 0, 0x1A, 5}, "PCI bus parity error detected (bus 5) (device 3) (function 2)"},
        {32, {0xFF, 0xFF, 0xFF, 0}, "PCI bus parity error detected (bus 0) (device 31) (function 7)"},
        {32, {0, 0, 0, 255}, "PCI bus parity error detected (bus 255) (device 0) (function 0)"},
        // Bits 0-19 of the word.
        {33, {0x45, 0x23, 0x01, 0xAB}, "An Advanced Diagnostic Error occurred and was logged. (error code 74565)"},
        {33, {0xFF, 0xFF, 0xFF, 0xFF}, "An Advanced Diagnostic Error occurred and was logged. (error code 1048575)"},
        {34, {}, "slow system battery warning. Replace battery within 7 days to prevent loss of nonvolatile "
                 "configuration memory."},
        {35, {1, 0, 0, 0}, "A non-recoverable data parity error has occurred externally on the processor bus"},
        {35, {2, 1, 1, 1}, "A non-recoverable address parity error has occurred externally on the processor bus"},
        {36, {0, 1, 4, 2}, "A CPU power module has failed  (slot 4, converter socket 2)"},
        {36, {0, 2, 4, 2}, "A PCI power module has failed (converter socket 2)"},
        {36, {0, 0, 4, 2}, "An I/O power module has failed (converter socket 2)"},
        {36, {0, 3, 4, 9}, "An I/O power module has failed (converter socket 9)"},
        {37, {2, 1, 2, 0}, "A CPU has passed an internal corrected error threshold - Excessive interal ECC cache "
                           "errors (slot 2, cpu 1)."},
        {37, {2, 1, 1, 0}, "A CPU has passed an internal corrected error threshold (slot 2, cpu 1)."},
        {37, {3, 2, 0, 2}, "A CPU has passed an internal corrected error threshold (slot 3, cpu 2)."},
        {0, {}, "Unknown error (Type 0)"},
        {38, {}, "Unknown error (Type 38)"},
        {99, {1, 2, 3, 4}, "Unknown error (Type 99)"},
        {127, {}, "Unknown error (Type 127)"},
    };
    for (const TextCase &c : cases) {
        // The cast to int makes the type print as a number; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " info " << testing::PrintToString(c.info));
        EXPECT_EQ(health::crit_error_text(entry(c.type, c.info)), c.text);
        // The repaired flag belongs to the description's prefix, so the error text must be the
        // same with and without it.
        EXPECT_EQ(health::crit_error_text(entry(c.type, c.info, true)), c.text);  // repaired or not
    }
}

// Gives these tests their own suite name while keeping use_memory from the base fixture, which
// selects the memory type that the type 1 decode works from.
class CritMemoryError : public health_test::MemTypeTest {};

// Type 1: syndrome word in info 4-5, DDR word in info 6-7 (little-endian).
TEST_F(CritMemoryError, EveryBranchOfTheDecode) {
    // The same four bytes mean different things under different memory types, so each case names
    // the memory type along with them.
    struct Case {
        uint8_t mem_type;
        Info info;
        const char *text;
    };
    // For memory types 4 and 7, info 4 is the slot and info 5 the module: 5 and 2 give slot 5,
    // module 2. Slot 0 with a module means the system board, and module 0 with any slot below 255
    // here, or with 0xFF for type 7, ends in the plain "System Memory" text. Where a bank is
    // printed it is the low byte of the DDR word plus one, so 0xFF 0x12 gives bank 256 and the
    // high byte does not show. The hexadecimal form has lower-case digits and no leading zeros.
    const Case cases[] = {
        // No bank: the two words in hexadecimal.
        {0, {0x34, 0x12, 0x78, 0x56}, "NMI - Uncorrectable memory error (DDR 5678, Syndrome 1234)"},
        {1, {0x00, 0x00, 0x0C, 0xAB}, "NMI - Uncorrectable memory error (DDR ab0c, Syndrome 0)"},
        {5, {0xEF, 0xBE, 0x00, 0x00}, "NMI - Uncorrectable memory error (DDR 0, Syndrome beef)"},
        // The decode fails: the bank from 1.
        {2, {0x16, 0, 0x01, 0}, "NMI - Uncorrectable memory error (Bank 2)"},
        {2, {0x16, 0, 0x09, 0}, "NMI - Uncorrectable memory error (Bank 10)"},
        {3, {0x16, 0, 0xFF, 0x12}, "NMI - Uncorrectable memory error (Bank 256)"},
        {4, {0xFF, 0x02, 0x04, 0}, "NMI - Uncorrectable memory error (Bank 5)"},
        // The system board as a whole: no closing parenthesis.
        {2, {0x16, 0, 0x00, 0}, "NMI - Uncorrectable memory error (System Memory"},
        {4, {0x05, 0x00, 0x00, 0}, "NMI - Uncorrectable memory error (System Memory"},
        {7, {0xFF, 0x00, 0x03, 0}, "NMI - Uncorrectable memory error (System Memory"},
        // A syndrome neither table holds: the board and the bank.
        {2, {0x33, 0, 0x03, 0}, "NMI - Uncorrectable memory error (Processor, Bank 4)"},
        {6, {0x00, 0x16, 0x07, 0}, "NMI - Uncorrectable memory error (Processor, Bank 8)"},
        // A module on a board without slots.
        {2, {0x0E, 0, 0x03, 0}, "NMI - Uncorrectable memory error (Processor, SIMM 2)"},
        {3, {0x40, 0, 0x07, 0}, "NMI - Uncorrectable memory error (Processor, SIMM 7)"},
        {6, {0x10, 0, 0x06, 0}, "NMI - Uncorrectable memory error (Processor, SIMM 8)"},
        {4, {0x00, 0x03, 0x00, 0}, "NMI - Uncorrectable memory error (System, SIMM 3)"},
        {7, {0x00, 0x03, 0x00, 0}, "NMI - Uncorrectable memory error (System, Memory Module Pair 3)"},
        // A memory board in a slot (a trailing blank).
        {4, {0x05, 0x02, 0x00, 0}, "NMI - Uncorrectable memory error (Memory, Slot 5, Memory Module 2) "},
        {7, {0x05, 0x02, 0x00, 0}, "NMI - Uncorrectable memory error (Memory, Slot 5, Memory Module pair 2) "},
        {7, {0xFE, 0xFE, 0x11, 0x22}, "NMI - Uncorrectable memory error (Memory, Slot 254, Memory Module pair 254) "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "memory type " << int(c.mem_type) << " info "
                                        << testing::PrintToString(c.info));
        // Must come before the text is asked for, because the decode depends on the memory type in
        // force at that moment.
        use_memory(c.mem_type);
        EXPECT_EQ(health::crit_error_text(entry(1, c.info)), c.text);
    }
}

// Hour 0 prints as 12am and hour 12 as 12pm. A one-digit hour gets a blank in front, and four
// blanks follow, so each text is 19 characters long whatever the hour.
TEST(CritTimeText, TwelveHourClock) {
    // Years 80 and up count from 1900 and lower ones from 2000: 0xCD 0x18 holds year 24 * 4 + 3 =
    // 99, so 1999, while 79 is 2079. Fields out of range are printed as they are, not rejected:
    // all ones give month 15, day 31, hour 31 (31 - 12 = 19pm) and year 1900 + 127 = 2027.
    const std::pair<RomLogPackedTime, const char *> cases[] = {
        {kJan1_1980_0h, "01/01/1980 12am    "},
        {kDec31_2079_12h, "12/31/2079 12pm    "},
        {kJune15_2000_13h, "06/15/2000  1pm    "},
        {{0x17, 0xCD, 0x18}, "03/08/1999 11pm    "},
        {{0x21, 0x04, 0x14}, "01/01/1980  1am    "},
        {{0x2B, 0x04, 0x14}, "01/01/1980 11am    "},
        {{0xFF, 0xFF, 0xFF}, "15/31/2027 19pm    "},
        {{0x00, 0x00, 0x00}, "00/00/2000 12am    "},
    };
    for (const auto &[time, text] : cases)
        EXPECT_EQ(health::crit_time_text(time), text) << text;
}

// Type 12 is tested on bit 0 of info 5, types 25 and 27 on bit 0 of info 7. That is why 3 and 0xFF
// pass and 2 fails. The other types here fail even with the bit set, and type 12 ignores the bit
// in the remaining information bytes.
TEST(CritDescription, StarTest) {
    const std::tuple<uint8_t, Info, bool> cases[] = {
        {12, {0, 1, 0, 0}, true},     {12, {0, 3, 0, 0}, true},  {12, {0, 2, 0, 0}, false},
        {12, {1, 0, 1, 1}, false},    {25, {0, 0, 0, 1}, true},  {25, {1, 1, 1, 2}, false},
        {27, {0, 0, 0, 0xFF}, true},  {27, {0, 0, 0, 0}, false}, {26, {0, 0, 0, 1}, false},
        {11, {0, 1, 0, 1}, false},    {1, {1, 1, 1, 1}, false},  {0, {1, 1, 1, 1}, false},
    };
    for (const auto &[type, info, starred] : cases)
        EXPECT_EQ(health::crit_star_test(entry(type, info)), starred) << int(type) << testing::PrintToString(info);
}

// The prefix, the star part, the time text cut at column 20, the error text.
TEST(CritDescription, Layout) {
    // The starred flag is both input and output of crit_description, so a case gives its value
    // before the call and the value expected after it.
    struct Case {
        CritEntry entry;
        bool starred_before;
        const char *text;
        bool starred_after;
    };
    // Before a star has been given, the star part takes two columns: 2 for the prefix, 2 for the
    // star part and 15 for date and hour make 19, leaving one blank before column 20. Once starred
    // is true the star part disappears, the time moves left by two and three blanks follow it
    // instead. In both forms the error text begins in the same column.
    const Case cases[] = {
        {entry(2), false, "!   06/15/2000  1pm NMI - Expansion bus master timeout", false},
        {entry(2, {}, true), false, "    06/15/2000  1pm NMI - Expansion bus master timeout", false},
        {entry(2), true, "! 06/15/2000  1pm   NMI - Expansion bus master timeout", true},
        {entry(2, {}, true), true, "  06/15/2000  1pm   NMI - Expansion bus master timeout", true},
        {entry(25, {0, 0, 0, 1}), false, "! * 06/15/2000  1pm Abnormal Program Termination", true},
        {entry(25, {0, 0, 0, 1}, true), false, "  * 06/15/2000  1pm Abnormal Program Termination", true},
        {entry(25, {0, 0, 0, 1}), true, "! 06/15/2000  1pm   Abnormal Program Termination", true},
        {entry(12, {0, 1, 0, 0xD}, false, kJan1_1980_0h), false,
         "! * 01/01/1980 12am Processor exception (CPU 1, Exception D)", true},
        {entry(0, {}, false, kDec31_2079_12h), false, "!   12/31/2079 12pm Unknown error (Type 0)", false},
        {entry(99, {}, true, kDec31_2079_12h), true, "  12/31/2079 12pm   Unknown error (Type 99)", true},
        {entry(37, {2, 1, 2, 0}), false,
         "!   06/15/2000  1pm A CPU has passed an internal corrected error threshold - Excessive interal ECC cache "
         "errors (slot 2, cpu 1).",
         false},
        {entry(29, {0, 0, 0, 9}, true), true,
         "  06/15/2000  1pm   UPS - O/S shutdown initiated or battery almost depleted after \nA/C line failure", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The call changes its second argument, so it works on a copy and the case stays constant.
        bool starred = c.starred_before;
        EXPECT_EQ(health::crit_description(c.entry, starred), c.text);
        EXPECT_EQ(starred, c.starred_after);
    }
}

// One star per walk: the first entry that passes the test, and entries
// before it keep two blanks in its place.
TEST(CritDescription, OneStarPerWalk) {
    // The second entry is type 12 with bit 0 of info 5 clear, so it earns no star and leaves the
    // flag false. The third takes the star. The fourth would pass the test too, but comes too late
    // and loses the star part altogether, as does the last.
    const std::vector<std::pair<CritEntry, const char *>> walk = {
        {entry(2), "!   06/15/2000  1pm NMI - Expansion bus master timeout"},
        {entry(12, {0, 0, 0, 0}, true), "    06/15/2000  1pm Processor exception (CPU 1, Exception 0)"},
        {entry(27, {0, 0, 0, 1}), "! * 06/15/2000  1pm NMI - Automatic Server Recovery timer expiration"},
        {entry(12, {0, 1, 0, 0}), "! 06/15/2000  1pm   Processor exception (CPU 1, Exception 0)"},
        {entry(3, {}, true), "  06/15/2000  1pm   NMI - Expansion bus slave timeout"},
    };
    // One flag for the whole walk, set to false before the first entry. It carries the fact that
    // the star is spent from one call to the next, so resetting it inside the loop would star the
    // fourth entry as well.
    bool starred = false;
    for (const auto &[e, text] : walk)
        EXPECT_EQ(health::crit_description(e, starred), text);
    EXPECT_TRUE(starred);
}

// Whatever the prefix and the star part, the error text starts in column 20
// and the description fits its item, for every type.
TEST(CritDescription, ErrorTextAtColumn20) {
    // Runs through all 128 values the seven type bits can hold, with four information patterns and
    // both states of each flag: 128 * 4 * 2 * 2 = 2048 descriptions. Types without a text of their
    // own are included through the unknown error text.
    for (int type = 0; type < 128; ++type)
        for (const Info &info : {Info{}, Info{1, 1, 1, 1}, Info{2, 2, 2, 2}, Info{0xFF, 0xFF, 0xFF, 0xFF}})
            for (bool repaired : {false, true})
                for (bool starred_before : {false, true}) {
                    const CritEntry e = entry(static_cast<uint8_t>(type), info, repaired, kJan1_1980_0h);
                    // A fresh copy for each combination, since a star given in one call would
                    // otherwise change the layout expected in the next.
                    bool starred = starred_before;
                    const std::string d = health::crit_description(e, starred);
                    SCOPED_TRACE(d);
                    // Fatal on purpose: the checks below index and cut the string at this column,
                    // and substr throws if the start lies past the end.
                    ASSERT_GT(d.size(), health::kCritErrorColumn);
                    EXPECT_LE(d.size(), health::kCritDescSize);
                    EXPECT_EQ(d.substr(0, 2), repaired ? "  " : "! ");
                    // The column before the error text must be blank, so that the time never runs
                    // into it.
                    EXPECT_EQ(d[health::kCritErrorColumn - 1], ' ');
                    // Comparing the rest of the string with the full error text also shows that
                    // nothing was cut from its end to make it fit.
                    EXPECT_EQ(d.substr(health::kCritErrorColumn), health::crit_error_text(e));
                }
}

}  // namespace
