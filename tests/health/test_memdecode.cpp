// The memory error decode: the memory type and threshold from record 12 of
// the ROM information table, the DDR word's bank, the syndrome word's board,
// module and slot for each memory type, and the ECC syndrome tables.
#include <gtest/gtest.h>

#include <set>

#include "image_platform.h"
#include "memdecode.h"
#include "memtype.h"

namespace {

using health_test::Bytes;
using health_test::put_rom_table;
using health_test::Record;

// The syndrome tables, typed here apart from the library's own copy.
const uint8_t kData[64] = {
    0x16, 0x26, 0x46, 0x86, 0xc1, 0xc2, 0xc4, 0xc8, 0x1f, 0x2f, 0x4f, 0x8f, 0xf1, 0xf2, 0xf4, 0xf8,
    0x15, 0x25, 0x45, 0x85, 0x1a, 0x2a, 0x4a, 0x8a, 0x19, 0x29, 0x49, 0x89, 0x51, 0x52, 0x54, 0x58,
    0x0e, 0x0b, 0xe0, 0xb0, 0x91, 0x92, 0x94, 0x98, 0xa1, 0xa2, 0xa4, 0xa8, 0x31, 0x32, 0x34, 0x38,
    0x13, 0x23, 0x43, 0x83, 0x1c, 0x2c, 0x4c, 0x8c, 0x61, 0x62, 0x64, 0x68, 0x07, 0x0d, 0x70, 0xd0,
};
// Order matters in both tables: the first half of the entries names the lower module of a bank's
// pair, the second half the upper one. The split is at index 32 in kData and at index 4 here.
const uint8_t kCheck[8] = {0x40, 0x80, 0x04, 0x08, 0x10, 0x20, 0x01, 0x02};
// The lower module for each bank. Syndrome 0x10 is kCheck[4], in the upper half, so with bank 6 it
// gives 7 + 1 = 8.
const int kBase[8] = {1, 1, 3, 3, 5, 5, 7, 7};

class MemDecode : public health_test::MemTypeTest {
protected:
    // Identifies a machine whose record 12 is the given bytes.
    void identify(const Bytes &record12) {
        // Clearing first keeps a table left by an earlier call from being found. Record 5 stands
        // ahead of record 12, so the search has to step over a record of another type.
        platform_.memory.assign(platform_.memory.size(), 0);
        put_rom_table(platform_, {{5, {1, 2, 3, 4}}, {12, record12}});
        health::identify_platform();
    }
    void set_mem_type(uint8_t type) {
        // Byte 3 carries the type. The zero threshold in bytes 4 and 5 leaves the default in
        // force.
        identify({0, 0, 0, type, 0, 0, 0, 0});
        // Only types up to 127 can pass, because bit 7 is dropped. A failure here returns from
        // this helper alone; the calling test goes on.
        ASSERT_EQ(health::mem_type(), type);
    }
};

TEST_F(MemDecode, IdentifyPlatform) {
    struct Case {
        const char *name;
        std::vector<Record> records;
        const char *signature;
        int32_t type;
        int32_t threshold;
    };
    // The type is the low seven bits of byte 3, so 0x87 reads as 7. The threshold is in bytes 4
    // and 5, low byte first: 0x02, 0x01 gives 0x0102, or 258. Bytes missing from a short record
    // count as 0, which for the threshold means the default of 5.
    const Case cases[] = {
        {"no table", {{12, {0, 0, 0, 7, 9, 0, 0, 0}}}, "!SIX", 0, 5},
        {"no record 12", {{5, {1, 2, 3, 4}}, {15, Bytes(9, 0xFF)}}, "!SIT", 0, 5},
        {"threshold 0 keeps the default", {{12, {0, 0, 0, 7, 0, 0, 0, 0}}}, "!SIT", 7, 5},
        {"threshold given", {{12, {0xFF, 0xFF, 0xFF, 2, 0x0A, 0, 0xFF, 0xFF}}}, "!SIT", 2, 10},
        {"threshold is little-endian 16 bits", {{12, {0, 0, 0, 4, 0x02, 0x01, 0, 0}}}, "!SIT", 4, 0x0102},
        {"largest threshold", {{12, {0, 0, 0, 3, 0xFF, 0xFF}}}, "!SIT", 3, 0xFFFF},
        {"bit 7 of the type is not part of it", {{12, {0, 0, 0, 0x87, 1, 0, 0, 0}}}, "!SIT", 7, 1},
        {"short record: the rest reads as 0", {{12, {0, 0, 0, 6}}}, "!SIT", 6, 5},
        {"record shorter than the type byte", {{12, {0, 0}}}, "!SIT", 0, 5},
        {"longer record", {{12, {0, 0, 0, 3, 8, 0, 0, 0, 0x55, 0x55}}}, "!SIT", 3, 8},
        {"first record 12 counts", {{12, {0, 0, 0, 2, 3, 0}}, {12, {0, 0, 0, 7, 4, 0}}}, "!SIT", 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, a type or threshold from the previous row could pass for the defaults
        // that the rows with no table or no record 12 expect.
        health::memdecode_reset();
        platform_.memory.assign(platform_.memory.size(), 0);
        // A row with another signature still writes its records, so "!SIX" shows that type 7 and
        // threshold 9 are ignored when the table itself is not recognised.
        put_rom_table(platform_, c.records, 0x1000, c.signature);
        health::identify_platform();
        EXPECT_EQ(health::mem_type(), c.type);
        EXPECT_EQ(health::corr_mem_threshold(), c.threshold);
    }
}

TEST_F(MemDecode, DefaultsBeforeIdentification) {
    EXPECT_EQ(health::mem_type(), 0);
    EXPECT_EQ(health::corr_mem_threshold(), 5);
    // Type 0: no entry has a location.
    uint8_t kind, module, slot;
    EXPECT_EQ(health::mem_module_of(0x0102), -1);
    EXPECT_EQ(health::mem_location_decode(0x0300, 0, &kind, &module, &slot), -1);
}

TEST_F(MemDecode, ModuleOfDdrWord) {
    for (uint8_t type = 0; type <= 9; ++type) {
        SCOPED_TRACE(static_cast<int>(type));
        set_mem_type(type);
        // For these types the module is the low byte of the word: 0x1234ABCD gives 0xCD. The word
        // 0x0700 gives 0, which is an answer and must not be confused with the -1 of the other
        // types.
        const bool decoded = type == 2 || type == 3 || type == 4 || type == 6 || type == 7;
        EXPECT_EQ(health::mem_module_of(0x1234ABCD), decoded ? 0xCD : -1);
        EXPECT_EQ(health::mem_module_of(0x0700), decoded ? 0 : -1);
        EXPECT_EQ(health::mem_module_of(0xFF), decoded ? 0xFF : -1);
    }
}

TEST_F(MemDecode, LocationDecode) {
    // The value has to differ from every output expected of a decode. 255 would not do, since it
    // is itself written when no module or board can be named.
    constexpr uint8_t kUnset = 0xEE;  // an output the rule leaves as it was
    struct Case {
        uint8_t type;
        uint16_t syndrome;
        uint8_t bank;
        int result;
        uint8_t kind, module, slot;  // read only after 0
    };
    // Type 2 counts its processor board banks from bank 2: bank 7 is treated as bank 5, whose pair
    // is 5 and 6, and syndrome 0x10 picks the upper one, 6. Types 3 and 6 use the bank as it
    // stands, so bank 6 with 0x10 gives 8. For types 4 and 7 the high byte is the module and the
    // low byte the slot: 0x0204 is module 2, slot 4 on board kind 3, while slot 0 selects kind 0.
    const Case cases[] = {
        // Type 2: bank 0 the system board, banks 2-7 the processor board.
        {2, 0x0016, 0, 0, 255, kUnset, kUnset},
        {2, 0x0016, 1, -1, kUnset, kUnset, kUnset},
        {2, 0x0016, 2, 0, 2, 1, kUnset},
        {2, 0xFF16, 2, 0, 2, 1, kUnset},  // the high byte plays no part
        {2, 0x000E, 2, 0, 2, 2, kUnset},
        {2, 0x0016, 4, 0, 2, 3, kUnset},
        {2, 0x0010, 7, 0, 2, 6, kUnset},
        {2, 0x0033, 3, 0, 2, 255, kUnset},  // no such syndrome
        {2, 0x0016, 8, -1, kUnset, kUnset, kUnset},
        {2, 0x0016, 255, -1, kUnset, kUnset, kUnset},
        // Types 3 and 6: every bank 0-7 on the processor board.
        {3, 0x0016, 0, 0, 2, 1, kUnset},
        {3, 0x000E, 1, 0, 2, 2, kUnset},
        {3, 0x0010, 6, 0, 2, 8, kUnset},
        {3, 0x0000, 0, 0, 2, 255, kUnset},
        {3, 0x0016, 8, -1, kUnset, kUnset, kUnset},
        {6, 0x0040, 6, 0, 2, 7, kUnset},
        {6, 0x00D0, 7, 0, 2, 8, kUnset},
        {6, 0x0016, 8, -1, kUnset, kUnset, kUnset},
        // Types 4 and 7: the word holds the module and the slot; the bank
        // plays no part.
        {7, 0x0300, 0, 0, 0, 3, 0},
        {7, 0x0300, 200, 0, 0, 3, 0},
        {4, 0x02FF, 0, -1, kUnset, 2, 255},
        {7, 0x02FF, 0, -1, kUnset, 2, 255},
        {4, 0x0005, 0, 0, 255, 0, 5},
        {4, 0x00FF, 0, 0, 255, 0, 255},  // module 0 wins over slot 255
        {4, 0x0204, 0, 0, 3, 2, 4},
        {7, 0xFFFE, 9, 0, 3, 255, 254},
        // No rule.
        {0, 0x0300, 0, -1, kUnset, kUnset, kUnset},
        {1, 0x0016, 2, -1, kUnset, kUnset, kUnset},
        {5, 0x0300, 0, -1, kUnset, kUnset, kUnset},
        {8, 0x0016, 0, -1, kUnset, kUnset, kUnset},
        {127, 0x0016, 0, -1, kUnset, kUnset, kUnset},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " word 0x" << std::hex << c.syndrome
                                          << " bank " << std::dec << int(c.bank));
        set_mem_type(c.type);
        // The outputs are filled afresh for each row and compared whatever the result, because a
        // refusal can still write some of them: type 4 with 0x02FF returns -1 but leaves module 2
        // and slot 255.
        uint8_t kind = kUnset, module = kUnset, slot = kUnset;
        EXPECT_EQ(health::mem_location_decode(c.syndrome, c.bank, &kind, &module, &slot), c.result);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(module, c.module);
        EXPECT_EQ(slot, c.slot);
    }
    set_mem_type(7);
    uint8_t out;
    // This word decodes under type 7 when all the pointers are given, so the -1 comes from the
    // null kind pointer. The other two may share a variable because its value is not read.
    EXPECT_EQ(health::mem_location_decode(0x0300, 0, nullptr, &out, &out), -1);
}

TEST(SyndromeToModule, Cases) {
    struct Case {
        uint8_t syndrome, bank;
        int module;
    };
    // The rows sit on the edges of the tables: 0x16 is kData[0], 0x58 is kData[31] and 0x0E is
    // kData[32], where the answer moves from module 1 to module 2. Bank 7 is the last one
    // accepted.
    const Case cases[] = {
        {0x16, 0, 1}, {0x0E, 0, 2}, {0x40, 6, 7}, {0x10, 6, 8}, {0x00, 0, -1}, {0x33, 0, -1},
        {0x58, 0, 1},  // last of the lower half
        {0xD0, 0, 2},  // last of the table
        {0x08, 2, 3},  // last lower check bit
        {0x02, 2, 4},  // last check bit
        {0x16, 7, 7}, {0x16, 8, -1}, {0xFF, 0, -1}, {0x16, 255, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(health::syndrome_to_module(c.syndrome, c.bank), c.module)
            << "syndrome 0x" << std::hex << int(c.syndrome) << " bank " << std::dec << int(c.bank);
}

// Every syndrome of both tables names its half of every bank's pair, and no
// other byte names any module.
TEST(SyndromeToModule, EveryTableEntry) {
    // Collects the syndromes the tables name, so that the loop further down can test all the
    // remaining byte values.
    std::set<uint8_t> known;
    for (int bank = 0; bank < 8; ++bank) {
        const auto b = static_cast<uint8_t>(bank);
        for (int p = 0; p < 64; ++p) {
            EXPECT_EQ(health::syndrome_to_module(kData[p], b), kBase[bank] + (p < 32 ? 0 : 1))
                << "data bit " << p << " bank " << bank;
            known.insert(kData[p]);
        }
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(health::syndrome_to_module(kCheck[p], b), kBase[bank] + (p < 4 ? 0 : 1))
                << "check bit " << p << " bank " << bank;
            known.insert(kCheck[p]);
        }
    }
    // 64 data and 8 check syndromes make 72 if none repeats. A syndrome present in both halves
    // would call for two different modules, so the test stops here before relying on the set.
    ASSERT_EQ(known.size(), 72u) << "the tables repeat a syndrome";
    for (int s = 0; s < 256; ++s) {
        if (known.count(static_cast<uint8_t>(s)))
            continue;
        for (int bank = 0; bank < 8; ++bank)
            EXPECT_EQ(health::syndrome_to_module(static_cast<uint8_t>(s), static_cast<uint8_t>(bank)), -1)
                << "syndrome " << s << " bank " << bank;
    }
    // The syndrome is a known one, so each -1 is due to the bank alone. The loop covers the values
    // 8 to 255 that the byte can hold beyond the valid banks.
    for (int bank = 8; bank < 256; ++bank)
        EXPECT_EQ(health::syndrome_to_module(kData[0], static_cast<uint8_t>(bank)), -1) << "bank " << bank;
}

TEST(BoardName, Kinds) {
    EXPECT_STREQ(health::board_name(0), "System");
    EXPECT_STREQ(health::board_name(1), "Expansion");
    EXPECT_STREQ(health::board_name(2), "Processor");
    EXPECT_STREQ(health::board_name(3), "Memory");
    // A kind without a name gives a null pointer rather than an empty string, so a caller has to
    // test the result before printing it.
    EXPECT_EQ(health::board_name(4), nullptr);
    EXPECT_EQ(health::board_name(health::kNoBoard), nullptr);
}

}  // namespace
