// A fixture for code that reads the memory type and the correctable-error
// threshold: it identifies a machine whose ROM information table holds a
// record 12 with the given values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "image_platform.h"
#include "memdecode.h"
#include "romlog.h"

namespace health_test {

class MemTypeTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        health::memdecode_reset();
    }
    void TearDown() override {
        health::memdecode_reset();
        ImageTest::TearDown();
    }
    // threshold 0 keeps the default of 5.
    void use_memory(uint8_t type, uint16_t threshold = 0) {
        platform_.memory.assign(platform_.memory.size(), 0);
        put_rom_table(platform_, {{12, {0, 0, 0, type, static_cast<uint8_t>(threshold & 0xFF),
                                        static_cast<uint8_t>(threshold >> 8), 0, 0}}});
        health::identify_platform();
        ASSERT_EQ(health::mem_type(), type);
        ASSERT_EQ(health::corr_mem_threshold(), threshold ? threshold : 5);
    }
};

// Packed entry times, worked out by hand from the entry layout.
constexpr health::RomLogPackedTime kJune15_2000_13h = {0xED, 0x19, 0x00};  // 06/15/2000 13:00
constexpr health::RomLogPackedTime kJan1_1980_0h = {0x20, 0x04, 0x14};     // 01/01/1980 00:00
constexpr health::RomLogPackedTime kDec31_2079_12h = {0xEC, 0xF3, 0x13};   // 12/31/2079 12:00

}  // namespace health_test
