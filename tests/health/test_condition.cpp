// The agent-wide condition: the roll-up of the seven slots into
// health/health, the latch through which groups report, and the fixed
// objects health/health and health/health_rev.
#include "envmond_fixture.h"

namespace {

using envmond_test::EnvmondTest;

class Condition : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start(false));
        ASSERT_EQ(init_health_object(), 0);
    }
    int32_t overall() const { return file_int("health", 0); }
};

TEST_F(Condition, FixedObjects)
{
    ASSERT_EQ(init_health_rev(), 0);
    EXPECT_EQ(overall(), COND_OK) << "health/health starts ok";
    EXPECT_EQ(file_int("health_rev", 0), 1);
    EXPECT_EQ(file_int("health_rev", 1), 12);
    EXPECT_EQ(init_health_object(), -1) << "a second health/health is refused";
}

// Slot values (0 to 6) reported one by one; the last roll-up written.
TEST_F(Condition, RollUpTable)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int32_t, int32_t>> reports;  // slot, condition
        int32_t expected;
    };
    const Case cases[] = {
        {"worst of several", {{0, 2}, {3, 3}, {5, 4}, {6, 3}}, 4},
        {"only 0 and 1", {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 1}, {6, 0}}, 1},
        {"one ok among others", {{0, 1}, {1, 2}, {6, 1}}, 2},
        {"degraded after ok", {{1, 2}, {4, 3}}, 3},
        {"a 4 in slot 0 ends the scan", {{0, 4}, {3, 3}, {6, 2}}, 4},
        {"a slot reported again", {{2, 4}, {2, 3}}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        health_slots_reset();
        for (const auto &[slot, condition] : c.reports)
            ASSERT_EQ(set_health_condition(condition, slot), 0);
        EXPECT_EQ(overall(), c.expected);
    }
    EXPECT_EQ(set_health_condition(3, 7), -1) << "no slot 7";
    EXPECT_EQ(set_health_condition(3, -1), -1);
}

TEST_F(Condition, WithoutTheObject)
{
    delete_obj(&obj_list, agent_obj_find("health"), 0);
    EXPECT_EQ(set_health_condition(3, SLOT_THERMAL), -1);
    EXPECT_EQ(health_slot_value(SLOT_THERMAL), 3) << "the slot keeps the report";
}

// A group's conditions poll after poll, and which of them reach the slot.
TEST_F(Condition, LatchReportsOkOncePerRecovery)
{
    condition_latch latch;
    const struct {
        int32_t computed;
        bool reported;
    } polls[] = {
        {2, true}, {2, false}, {2, false}, {3, true}, {3, true}, {2, true}, {2, false},
        {1, true}, {2, true}, {4, true}, {4, true}, {2, true}, {2, false},
    };
    int n = 0;
    for (const auto &poll : polls) {
        SCOPED_TRACE("poll " + std::to_string(++n));
        // A sentinel in the slot shows whether the report reached it.
        ASSERT_EQ(set_health_condition(0, SLOT_ASR), 0);
        report_condition(latch, poll.computed, SLOT_ASR);
        EXPECT_EQ(health_slot_value(SLOT_ASR), poll.reported ? poll.computed : 0);
    }
}

}  // namespace
