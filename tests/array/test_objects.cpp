// The decoders of the controller, accelerator, storage box and physical
// drive objects, as tables of replies and their values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "array_objects.h"

namespace {

// Feeds hand-made controller replies and plain codes to the array decoders and compares the
// results with literal tables. The accelerator tests write fields into a zeroed reply512 at the
// PW_ offsets and pass its bytes on. The box test fills a plain array of SENSE_BUS_PARM_LEN bytes,
// and the remaining tests pass numbers directly. No platform takes part, and buffers are built
// anew for each row, so rows do not depend on one another.
struct reply512 {
    uint8_t bytes[RET_POSTED_WRITE_STAT_LEN] = {};
    // Stores the low byte first: put16(at, 0x1234) writes 0x34, then 0x12. It also writes at + 1,
    // so that index must lie inside the array.
    void put16(size_t at, uint16_t v) { bytes[at] = static_cast<uint8_t>(v); bytes[at + 1] = static_cast<uint8_t>(v >> 8); }
    void put32(size_t at, uint32_t v) { put16(at, static_cast<uint16_t>(v)); put16(at + 2, static_cast<uint16_t>(v >> 16)); }
};

TEST(ArrayObjects, BatteryStatus)
{
    struct row { uint16_t n, failed, charging; int value; const char *text; };
    // With one of four failed, the charging word decides: 0x0 gives Recharging, 0x7 gives
    // Degraded. Two of four, or one of one, is Failed whatever is charging.
    const row rows[] = {
        {0, 0, 0, 6, "NotPresent"},   {4, 0x1, 0x0, 3, "Recharging."}, // 25 % failed is not failed
        {4, 0x1, 0x7, 5, "Degraded."}, {4, 0x3, 0x0, 4, "Failed."},    {2, 0x0, 0x3, 2, "OK."},
        {4, 0x10, 0x0, 2, "OK."},      // bit 4 is no battery
        {1, 0x1, 0x0, 4, "Failed."},
    };
    for (const row &r : rows) {
        reply512 p;
        p.put16(PW_BATTERIES, r.n);
        p.put16(PW_FAILED, r.failed);
        p.put16(PW_CHARGING, r.charging);
        const battery_status b = accelerator_battery(p.bytes);
        EXPECT_EQ(b.value, r.value) << r.n << " " << r.failed << " " << r.charging;
        EXPECT_STREQ(b.text, r.text);
    }
}

TEST(ArrayObjects, AcceleratorStatusAndScale)
{
    struct row { uint32_t flags; uint8_t disabled; int value; const char *text; };
    // Bit 1 wins over bit 2, so 0x6 gives 4 like 0x2. The disabled byte counts when the flags are
    // 0; beside 0x8 it changes nothing.
    const row rows[] = {
        {0x1, 0, 3, "Enabled."}, {0x2, 0, 4, "Temporarily disabled."}, {0x6, 0, 4, "Temporarily disabled."},
        {0x4, 0, 5, "Permanently Disabled."}, {0x0, 1, 2, "Disabled."}, {0x0, 0, 2, "Unknown Status."},
        {0x8, 1, 2, "Unknown Status."},
    };
    for (const row &r : rows) {
        reply512 p;
        p.put32(PW_FLAGS, r.flags);
        p.bytes[PW_DISABLED] = r.disabled;
        const accel_status s = accelerator_status(p.bytes);
        EXPECT_EQ(s.value, r.value) << r.flags;
        EXPECT_STREQ(s.text, r.text);
    }
    // Scale 0 leaves 300 as it is, 10 shifts it to 307200, and 9 gives 0.
    for (auto [scale, expected] : {std::pair<uint8_t, uint32_t>{0, 300}, {10, 300u << 10}, {9, 0}}) {
        reply512 p;
        p.put16(PW_MEMORY, 300);
        p.bytes[PW_SCALE] = scale;
        EXPECT_EQ(accelerator_scaled(p.bytes, PW_MEMORY), expected) << int(scale);
    }
    // A first argument of 2 gives 1 even beside a 4. The values are no ranking: a second argument
    // of 4 gives 4, but 5 gives 3.
    EXPECT_EQ(accelerator_condition(2, 4, 3), 1);
    EXPECT_EQ(accelerator_condition(3, 4, 2), 4);
    EXPECT_EQ(accelerator_condition(5, 2, 2), 4);
    EXPECT_EQ(accelerator_condition(3, 5, 2), 3);
    EXPECT_EQ(accelerator_condition(4, 2, 2), 3);
    EXPECT_EQ(accelerator_condition(3, 2, 2), 2);
}

TEST(ArrayObjects, ControllerTables)
{
    struct row { uint32_t key; char rev; int model; };
    // 0x43 is the letter C. A key with its halves swapped is a key of its own: revision B gives 7
    // for one order and 6 for the other.
    const row models[] = {
        {0x588E4030, 'B', 7}, {0x588E4030, 0x43, 11}, {0x588EAE10, 0x43, 11}, {0x4030588E, 'B', 6},
        {0x4030588E, 0x43, 11}, {0x588E4070, 0x43, 17}, {0x588E4002, 'A', 4}, {0x12345678, 'C', 1},
    };
    for (const row &r : models)
        EXPECT_EQ(controller_model(r.key, r.rev), r.model) << std::hex << r.key;
    // This board gives 5 for code 0, where the boards below give 2.
    EXPECT_EQ(controller_standard_interface(0x588E4048, 0), 5);
    for (auto [code, value] : {std::pair<uint16_t, int>{0, 2}, {1, 3}, {2, 4}, {3, 1}}) {
        EXPECT_EQ(controller_standard_interface(0x588E4001, code), value);
        EXPECT_EQ(controller_standard_interface(0x588E4002, code), value);
        EXPECT_EQ(controller_standard_interface(0x11111111, code), value);
    }
    struct am { uint8_t b116, b117; int value; };
    for (const am &a : {am{0, 0, 3}, am{0x1, 0, 4}, am{0x5, 0, 5}, am{0x7, 0, 7}, am{0x7, 0x40, 6}})
        EXPECT_EQ(access_module_status(17, a.b116, a.b117), a.value);
    EXPECT_EQ(access_module_status(18, 0, 0), 2);
    EXPECT_EQ(daughter_board_type(17, 0), 3);
    EXPECT_EQ(daughter_board_type(17, 2), 5);
    EXPECT_EQ(daughter_board_type(17, 3), 1);
    EXPECT_EQ(daughter_board_type(4, 1), 2);
    EXPECT_EQ(redundancy_type(-1), 2);
    EXPECT_EQ(redundancy_type(1), 4);
    EXPECT_EQ(redundancy_type(7), 1);
    EXPECT_EQ(redundancy_error_value(3, 4), 5);
    EXPECT_EQ(redundancy_error_value(9, 4), 1);
    EXPECT_EQ(redundancy_error_value(3, 2), 3);
}

TEST(ArrayObjects, FunctionalTests)
{
    struct row { uint16_t control, a, b; int value; };
    // The valid rows fit 100 - 20 * (b - a) / (80 - a), held between 80 and 100: for 40 and 50, 20
    // * 10 / 40 is 5, giving 95. An a of 0 or from 80 up gives -1, as does a control word without
    // 0x2000.
    const row rows[] = {
        {0x2000, 40, 50, 95}, {0x2000, 40, 30, 100}, {0x2000, 40, 200, 80}, {0x2000, 40, 0, 100},
        {0x2000, 0, 10, -1},  {0x2000, 80, 10, -1},  {0x2000, 81, 10, -1},  {0x1000, 40, 50, -1},
        {0x2000, 79, 80, 80}, {0x2000, 60, 61, 99},
    };
    for (const row &r : rows)
        EXPECT_EQ(functional_test(r.control, r.a, r.b), r.value) << r.a << " " << r.b;
}

TEST(ArrayObjects, BoxDecode)
{
    struct row { const char *text; uint8_t failures, temperature, sensors, degraded;
                 int fan, temp, panel, power, backplane, bays, placement, duplex, condition; };
    // The third character is the bay count in hexadecimal of either case, so A gives 10 and f
    // gives 15. In the last row no sensor bit is set, so the failure bits do not count and the
    // condition stays 2.
    const row rows[] = {
        {"1 AE DT", 0, 0, 0x0F, 0, 2, 2, 2, 2, 2, 10, 3, 3, 2},
        {"3 fI DB", 0x01, 0, 0x0F, 0, 3, 2, 2, 2, 4, 15, 2, 4, 4},
        {"0 cX   ", 0, 0x01, 0x0F, 0, 2, 3, 2, 2, 1, 12, 1, 2, 3},
        {"9 8I  x", 0, 0x02, 0x0F, 0, 2, 4, 2, 2, 10, 8, 2, 1, 4},
        {"1 AE DT", 0x0C, 0, 0x0F, 0x01, 5, 2, 3, 3, 2, 10, 3, 3, 3},
        {"1 AE DT", 0x0F, 0x03, 0x00, 0x01, 4, 5, 4, 5, 2, 10, 3, 3, 2},
    };
    for (const row &r : rows) {
        uint8_t p[SENSE_BUS_PARM_LEN] = {};
        // Copies seven characters without the terminator, as the reply field has none.
        std::memcpy(p + BOX_TEXT, r.text, 7);
        p[BOX_FAILURES] = r.failures;
        p[BOX_TEMPERATURE] = r.temperature;
        p[BOX_SENSORS] = r.sensors;
        p[BOX_FAN_DEGRADED] = r.degraded;
        const box_values v = box_decode(p);
        SCOPED_TRACE(r.text);
        EXPECT_EQ(v.fan, r.fan);
        EXPECT_EQ(v.temperature, r.temp);
        EXPECT_EQ(v.side_panel, r.panel);
        EXPECT_EQ(v.power_supply, r.power);
        EXPECT_EQ(v.backplane, r.backplane);
        EXPECT_EQ(v.bays, r.bays);
        EXPECT_EQ(v.placement, r.placement);
        EXPECT_EQ(v.duplex, r.duplex);
        EXPECT_EQ(v.condition, r.condition);
    }
}

}  // namespace
