// The poll: the groups in their order under their run conditions, a failing
// group that ends the poll with the alarm disarmed, and the power-supply
// re-probe counted in the simulated cdt node's request log.
#include "envmond_fixture.h"

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;

constexpr uint32_t kLongPoll = 3600;   // no alarm goes off during a test

class Poll : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        set_poll_time(kLongPoll);
    }

    // The agent's own groups, each recording its name when polled; the
    // group named failing answers -1.
    void record_groups(const std::string &failing = "")
    {
        std::vector<poll_group> groups = default_poll_groups();
        for (poll_group &g : groups) {
            const std::string name = g.name;
            g.poll = [this, name, failing] {
                ran_.push_back(name);
                return name == failing ? -1 : 0;
            };
        }
        set_poll_groups(std::move(groups));
    }
    // Seconds left of the pending alarm, which this cancels.
    static unsigned pending_alarm() { return alarm(0); }

    std::vector<std::string> ran_;
};

const std::vector<std::string> kAlwaysRun = {
    "poll_critical_log", "poll_correctable_log", "poll_asr",       "poll_ftps",
    "poll_thermal",      "poll_fans",            "poll_mgmt_info", "poll_res_mem",
    "poll_eisa_util",    "poll_pci_util",        "poll_power_converters",
};
const std::vector<std::string> kAllGroups = {
    "poll_critical_log", "poll_correctable_log", "poll_event_log",      "poll_asr",
    "poll_ftps",         "poll_thermal",         "poll_fans",           "poll_mgmt_info",
    "poll_res_mem",      "poll_temperature",     "poll_redundant_fans", "poll_power_supplies",
    "poll_eisa_util",    "poll_pci_util",        "poll_power_converters",
};

TEST_F(Poll, GroupsInOrderUnderTheirConditions)
{
    struct Case {
        const char *name;
        uint32_t evt_present;
        int32_t temperature, fans, power;
        std::vector<std::string> expected;
    };
    std::vector<std::string> event_log_only = kAlwaysRun;
    event_log_only.insert(event_log_only.begin() + 2, "poll_event_log");
    const Case cases[] = {
        {"no event log, no tables", 0, -1, -1, -1, kAlwaysRun},
        {"every group", 1, 0, 0, 0, kAllGroups},
        {"event log only", 7, -1, -1, -1, event_log_only},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ran_.clear();
        record_groups();
        g_driver_vars = driver_variables{};
        g_driver_vars.evt_present = c.evt_present;
        g_driver_vars.temperature_probe = c.temperature;
        g_driver_vars.redundant_fan_probe = c.fans;
        g_driver_vars.power_supply_probe = c.power;
        EXPECT_EQ(poll_once(), 0);
        EXPECT_EQ(ran_, c.expected);
        EXPECT_GT(pending_alarm(), kLongPoll - 5) << "the alarm is armed again";
    }
}

// A group that fails ends the poll at once: no later group runs and the
// alarm stays disarmed; the power converters' failure is ignored.
TEST_F(Poll, FailingGroupStopsThePoll)
{
    for (const std::string failing : {"poll_critical_log", "poll_fans", "poll_pci_util", "poll_power_converters"}) {
        SCOPED_TRACE(failing);
        ran_.clear();
        record_groups(failing);
        g_driver_vars.evt_present = 1;
        g_driver_vars.temperature_probe = g_driver_vars.redundant_fan_probe = g_driver_vars.power_supply_probe = 0;
        alarm(kLongPoll);
        const int rc = poll_once();
        const unsigned left = pending_alarm();
        const auto at = std::find(kAllGroups.begin(), kAllGroups.end(), failing);
        EXPECT_EQ(ran_, std::vector<std::string>(kAllGroups.begin(), at + 1));
        if (failing == "poll_power_converters") {
            EXPECT_EQ(rc, 0);
            EXPECT_GT(left, 0u);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(left, 0u) << "the alarm is left disarmed";
        }
    }
}

// Unsupported on the start-up probe and on every later request: the poll
// re-probes on exactly 50 polls, then never again, and never polls the
// power supplies.
TEST_F(Poll, PowerSupplyReprobedOnFiftyPolls)
{
    state_ = {{"cdt", {{"unsupported", {{"151", 60}}}}}};
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(g_driver_vars.power_supply_probe, -1);
    record_groups();
    for (int poll = 0; poll < 60; ++poll)
        ASSERT_EQ(poll_once(), 0);
    EXPECT_EQ(count_lines_with(requests(), "cdt: command 151 "), 1u + 50u);
    EXPECT_EQ(g_driver_vars.power_supply_reprobes, 50);
    EXPECT_EQ(std::count(ran_.begin(), ran_.end(), "poll_power_supplies"), 0);
}

// The start-up probe and the re-probes of polls 1 and 2 find no table, the
// re-probe of poll 3 does: the group runs from poll 4 on, and no more
// probes are made.
TEST_F(Poll, ReprobeThatSucceedsPollsFromTheNextPoll)
{
    state_ = {{"cdt", {{"unsupported", {{"151", 3}}}}}};
    ASSERT_NO_FATAL_FAILURE(start());
    record_groups();
    std::vector<bool> polled;
    for (int poll = 1; poll <= 5; ++poll) {
        ran_.clear();
        ASSERT_EQ(poll_once(), 0);
        polled.push_back(std::count(ran_.begin(), ran_.end(), "poll_power_supplies") == 1);
    }
    EXPECT_EQ(polled, (std::vector<bool>{false, false, false, true, true}));
    EXPECT_EQ(count_lines_with(requests(), "cdt: command 151 "), 4u);
    EXPECT_EQ(g_driver_vars.power_supply_reprobes, 3);
}

}  // namespace
