// The logical drive and spare decoders, the spare choice of the spare loop
// on both drive maps, the spare status table, and the blink hook's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent_obj.h"
#include "array_obj.h"
#include "array_objects.h"

namespace {

TEST(ArrayLogical, StatusBytes)
{
    struct row { uint8_t byte; int value; const char *text; };
    const row rows[] = {
        {0, 2, "OK."}, {1, 3, "Failed."}, {2, 4, "Unconfigured."}, {4, 6, "Ready for rebuilt."},
        {5, 7, "Rebuilding."}, {10, 12, "Expanding."}, {12, 14, "QueuedForExpansion."},
        {13, 1, "Unknown status."}, {255, 1, "Unknown status."},
    };
    for (const row &r : rows) {
        const ld_status s = ld_status_of(r.byte);
        EXPECT_EQ(s.value, r.value) << int(r.byte);
        EXPECT_STREQ(s.text, r.text);
    }
}

TEST(ArrayLogical, FaultToleranceAndCondition)
{
    for (auto [code, value] : std::vector<std::pair<uint16_t, int>>{{0, 2}, {1, 4}, {2, 3}, {3, 5}, {4, 1}, {5, 7}, {6, 1}})
        EXPECT_EQ(ld_fault_tolerance(code), value) << code;
    struct row { int status; bool failed, violated; int cond; };
    const row rows[] = {
        {2, false, false, 2}, {2, true, false, 3}, {2, false, true, 3}, {3, false, false, 4}, {11, false, false, 4},
        {7, false, false, 3}, {14, false, false, 3}, {1, false, false, 1}, {15, true, true, 1},
    };
    for (const row &r : rows)
        EXPECT_EQ(ld_condition_of(r.status, r.failed, r.violated), r.cond) << r.status;
}

// Size 0 (ID_LDRIVE gave 99) gives -1 instead of a division by zero; blocks
// left x 100 is 64-bit; more blocks left than the size gives 0.
TEST(ArrayLogical, PercentRebuilt)
{
    struct row { uint32_t left, size; int32_t percent; };
    const row rows[] = {
        {25, 100, 75}, {0, 100, 100}, {100, 100, 0}, {5, 0, -1},
        {25000000, 50000000, 50}, {49999999, 50000000, 1}, {101, 100, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(ld_percent_rebuilt(r.left, r.size), r.percent) << r.left << " of " << r.size;
}

TEST(ArrayLogical, PerformanceRates)
{
    EXPECT_EQ(ld_perf_rate(500, 10), 500u);
    EXPECT_EQ(ld_perf_rate(7, 3), 23u);
    EXPECT_EQ(ld_perf_rate(500, 0), 0u) << "no samples: 0";
    EXPECT_EQ(ld_perf_rate(0xFFFFFFFF, 10), 0xFFFFFFFFu) << "x 10 without wrapping";
}

// Spare and member ids: legacy drives, extended bus x 16 + target, plus 1 on
// boards of low byte 1 or 2; no spares with fault tolerance value 1.
TEST(ArrayLogical, SpareAndMemberIds)
{
    uint32_t slot[ARRAY_MAX_BUSES] = {};
    uint16_t ld[ARRAY_MAX_BUSES] = {};
    uint8_t out[ARRAY_MAX_DRIVES];
    slot[0] = 1u << 3 | 1u << 9;
    ASSERT_EQ(list_spare_ids(false, 3, slot, ld, false, out), 2u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 9);
    ASSERT_EQ(list_spare_ids(false, 3, slot, ld, true, out), 2u);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(list_spare_ids(false, 1, slot, ld, false, out), 0u);

    std::memset(slot, 0, sizeof slot);
    slot[2] = 1u << 5 | 1u << 7;   // two spares on bus 2, the logical drive's is target 7
    ld[2] = 1u << 7;
    ASSERT_EQ(list_spare_ids(true, 3, slot, ld, false, out), 1u);
    EXPECT_EQ(out[0], 2 * 16 + 7);
    ld[2] = 1u << 5 | 1u << 7;     // a word of two bits matches no single target
    EXPECT_EQ(list_spare_ids(true, 3, slot, ld, false, out), 0u);

    sense_config_reply cfg{};
    cfg.drive_map = 0x7;
    ASSERT_EQ(list_member_ids(false, cfg, slot, true, out), 3u);
    EXPECT_EQ(out[2], 3);
    cfg.bus_drive_map[2] = 0xFFFF;  // all of bus 2, less its spares
    cfg.bus_drive_map[7] = 0x8000;
    ASSERT_EQ(list_member_ids(true, cfg, slot, false, out), 15u);
    EXPECT_EQ(out[0], 32);
    EXPECT_EQ(out[13], 32 + 15);
    EXPECT_EQ(out[14], 127);
    // A full extended map: 128 members, nothing past them.
    for (unsigned b = 0; b < ARRAY_MAX_BUSES; ++b)
        cfg.bus_drive_map[b] = 0xFFFF;
    std::memset(slot, 0, sizeof slot);
    uint8_t big[ARRAY_MAX_DRIVES + 1];
    big[ARRAY_MAX_DRIVES] = 0xAB;
    EXPECT_EQ(list_member_ids(true, cfg, slot, false, big), 128u);
    EXPECT_EQ(big[ARRAY_MAX_DRIVES], 0xAB);
}

// The L rule: with no spare id listed every spare gets its step without a
// record; with one, only the spare of that id, recorded first. The extended
// map chooses by the slot's word at stages 1 and 2, by the logical drive's
// single-bit word later.
TEST(ArrayLogical, SpareChoice)
{
    uint32_t slot[ARRAY_MAX_BUSES] = {};
    uint16_t ld[ARRAY_MAX_BUSES] = {};
    spare_choice out[ARRAY_MAX_DRIVES];
    slot[0] = 1u << 3 | 1u << 9;
    struct row { int32_t last; bool plus_one; std::vector<int> ids; std::vector<bool> records; };
    const row legacy[] = {
        {0, false, {3, 9}, {false, false}},
        {9, false, {9}, {true}},
        {10, true, {10}, {true}},
        {9, true, {}, {}},        // ids 4 and 10 on a +1 board
        {4, true, {4}, {true}},
        {5, false, {}, {}},
    };
    for (const row &r : legacy) {
        SCOPED_TRACE("legacy last " + std::to_string(r.last));
        const size_t n = choose_spares(false, 3, slot, ld, r.last, r.plus_one, out);
        std::vector<int> ids;
        std::vector<bool> records;
        for (size_t i = 0; i < n; ++i) {
            ids.push_back(out[i].id);
            records.push_back(out[i].record);
        }
        EXPECT_EQ(ids, r.ids);
        EXPECT_EQ(records, r.records);
    }
    std::memset(slot, 0, sizeof slot);
    slot[1] = 1u << 2 | 1u << 4;
    ld[1] = 1u << 4;
    size_t n = choose_spares(true, 2, slot, ld, 0, false, out);
    ASSERT_EQ(n, 2u) << "stage 2: every spare of the slot";
    EXPECT_EQ(out[0].drive, 18u);
    EXPECT_EQ(out[1].drive, 20u);
    n = choose_spares(true, 3, slot, ld, 0, false, out);
    ASSERT_EQ(n, 1u) << "later: the logical drive's own";
    EXPECT_EQ(out[0].drive, 20u);
    EXPECT_FALSE(out[0].record);
    n = choose_spares(true, 3, slot, ld, 21, true, out);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(out[0].id, 21);
    EXPECT_TRUE(out[0].record);
}

// Rows are updated by their three keys; 129 rows at most, a further row is
// dropped; the state prefers building over active.
TEST(ArrayLogical, SpareStatusTable)
{
    spare_status_reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetSpareStatus(1, 0, 7), -1);
    EXPECT_EQ(spare_state(1, 7), 4);
    record_spare_status(1, 0, 7, 21);
    EXPECT_EQ(spare_state(1, 7), 6);
    record_spare_status(1, 1, 7, 19);
    EXPECT_EQ(spare_state(1, 7), 5);
    record_spare_status(1, 1, 7, 1);
    EXPECT_EQ(spare_state(1, 7), 6);
    EXPECT_EQ(spare_state(2, 7), 4) << "another slot's spare";
    EXPECT_EQ(spare_status_rows(), 2u);
    for (int i = 0; i < 200; ++i)
        record_spare_status(3, i % 32, i, 17);
    EXPECT_EQ(spare_status_rows(), 129u);
    record_spare_status(1, 0, 7, 17);
    EXPECT_EQ(GetSpareStatus(1, 0, 7), 17) << "a row of the full table is still updated";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GetSpareStatus Error: slot 1 logic drive id 0 spare id 7 \n"), std::string::npos) << err;
    size_t told = 0;
    for (size_t at = err.find("spare status table is full"); at != std::string::npos; at = err.find("spare status table is full", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << err;
    spare_status_reset();
}

// The hook refuses other item ids and values shorter than 4 bytes; the check
// phase accepts item 55.
TEST(ArrayLogical, BlinkHookRefusals)
{
    std::vector<array_item_row> rows;
    for (int i = 0; i < 57; ++i)
        rows.push_back({"vdnItem", 4, ITEM_UNSIGNED, ACCESS_RDWR, blink_time_set});
    obj_rec *obj = array_obj_create("/tmp/vsx-array-test/xra", "phys.1.1", 2, rows.data(), rows.size());
    ASSERT_NE(obj, nullptr);
    item_desc *items = obj_items(obj);
    const uint8_t value[4] = {0x58, 0x02, 0, 0};
    EXPECT_EQ(blink_time_set(SET_OP_CHECK, obj, &items[55], value, 4), 0);
    EXPECT_EQ(blink_time_set(SET_OP_CHECK, obj, &items[54], value, 4), -1);
    EXPECT_EQ(blink_time_set(SET_OP_COMMIT, obj, &items[56], value, 4), -1);
    EXPECT_EQ(blink_time_set(SET_OP_CHECK, obj, &items[55], value, 3), -1);
    EXPECT_EQ(blink_time_set(SET_OP_COMMIT, obj, &items[55], value, 0), -1);
    EXPECT_EQ(blink_time_set(SET_OP_CHECK, obj, &items[55], nullptr, 4), -1);
}

}  // namespace
