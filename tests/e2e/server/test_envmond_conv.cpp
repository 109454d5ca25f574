// End to end: the power converters and resilient memory of vsxenvmond on
// the bundled simulated server, walked through snmpd (.6.2.13 and .6.2.14),
// their traps 6043, 6044, 6045 and 6047 at snmptrapd after faults injected
// with vsxsim, and a failing converter table that leaves the poll going.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "sim_machine.h"
#include "stack.h"
#include "walk.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string kHealth = std::string(VSX_REGISTRY_ROOT) + "/health";
// The condition over the converters together; a single converter's own condition is column 8 of
// its row.
const std::string kConvCondition = kEnterprise + ".6.2.13.2.0";
const std::string kResMemStatus = kEnterprise + ".6.2.14.3.0";

// The column arc of converter n's row (chassis 0).
std::string conv_column(int arc, int n)
{
    // conv_column(4, 2) gives .6.2.13.3.1.4.0.2. The result lacks the enterprise prefix: walks and
    // carries() take it like this, while stack.get() needs kEnterprise put in front.
    return ".6.2.13.3.1." + std::to_string(arc) + ".0." + std::to_string(n);
}

// Whether a trap carries a variable of the enterprise subtree's oid.
bool carries(const ReceivedTrap &trap, const std::string &oid)
{
    // The match is anchored at position 0, and the closing " = " ends the oid, so converter 1 is
    // not mistaken for converter 10 or 16.
    for (const std::string &var : trap.vars)
        if (var.rfind("." + kEnterprise + oid + " = ", 0) == 0)
            return true;
    return false;
}

class EnvmondConv : public ::testing::Test {
protected:
    Stack stack;
    Child agent;

    // A failed ASSERT returns from this function only, not from the test, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    void start()
    {
        install_machine("server", [](json &profile) { profile["sleep_scale"] = 0; });
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(agent, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                             [] {
                                                 // File names end in chassis and converter number, so
                                                 // power_conv.0.2 is the last of this server's two
                                                 // converters.
                                                 return fs::exists(kHealth + "/power_conv.0.2") &&
                                                        fs::exists(kHealth + "/res_mem");
                                             },
                                             &why))
            << why;
        // The registry files can exist before snmpd answers for them, so the tests also wait for a
        // typed value from the last group they read.
        ASSERT_TRUE(eventually([&] { return is(kEnterprise + ".6.2.14.3.0", "INTEGER"); }, 20s)) << logs();
    }
    bool is(const std::string &oid, const std::string &value)
    {
        // A substring match: "INTEGER" alone accepts every integer value, and "INTEGER: 1" would
        // accept 16 as well.
        return stack.get(oid).find(value) != std::string::npos;
    }
    std::string logs()
    {
        return "--- agent:\n" + read_file(Stack::log_path("vsxenvmond")) + "--- peer:\n" +
               read_file(Stack::log_path("vsxhostgated"));
    }
};

// The bundled server's two converters (slots 1 and 2, redundant in group
// 1, working) and its resilient memory (type 3 active, available, ok).
// The second converter degrades (6043), fails (6044) and loses redundancy
// (6045); each trap carries the converter's row. The status object follows
// one poll later. Then three failed table requests: the poll goes on and
// so do the polls after it.
TEST_F(EnvmondConv, WalksAndConverterTraps)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto walk = walk_values(stack, ".6.2.13");
    expect_rows(walk, {
                          {"vdnHePowerConverterSupported", ".6.2.13.1.0", "INTEGER: 3"},
                          {"vdnHePowerConverterCondition", ".6.2.13.2.0", "INTEGER: 2"},
                          {"vdnHePwrConvChassis", conv_column(1, 1), "INTEGER: 0"},
                          {"vdnHePwrConvIndex", conv_column(2, 2), "INTEGER: 2"},
                          {"vdnHePwrConvPresent", conv_column(3, 1), "INTEGER: 3"},
                          {"vdnHePwrConvSlot", conv_column(4, 1), "INTEGER: 1"},
                          {"vdnHePwrConvSlot", conv_column(4, 2), "INTEGER: 2"},
                          {"vdnHePwrConvSocket", conv_column(5, 2), "INTEGER: 1"},
                          {"vdnHePwrConvRedundant", conv_column(6, 2), "INTEGER: 3"},
                          {"vdnHePwrConvRedundantGroupId", conv_column(7, 1), "INTEGER: 1"},
                          {"vdnHePwrConvCondition", conv_column(8, 1), "INTEGER: 2"},
                          {"vdnHePwrConvCondition", conv_column(8, 2), "INTEGER: 2"},
                      });
    EXPECT_FALSE(has_prefix(walk, conv_column(1, 3))) << "two converters";
    expect_rows(walk_values(stack, ".6.2.14"), {
                                                   {"vdnHeResilientMemTypeActive", ".6.2.14.1.0", "INTEGER: 3"},
                                                   {"vdnHeResilientMemTypeAvailable", ".6.2.14.2.0", "INTEGER: 1"},
                                                   {"vdnHeResilientMemStatus", ".6.2.14.3.0", "INTEGER: 2"},
                                                   {"vdnHeResilientMemCondition", ".6.2.14.4.0", "INTEGER: 2"},
                                               });
    const std::string log = read_file(Stack::log_path("vsxenvmond"));
    EXPECT_EQ(log.find("poll_power_converters not built yet"), std::string::npos) << log;
    EXPECT_EQ(log.find("poll_res_mem not built yet"), std::string::npos) << log;

    // The faults build up on the same converter and are not undone between steps, so the order
    // matters. With fault set it is degraded while fault_degrades holds; clearing that flag turns
    // the same fault into a failure.
    const struct {
        const char *key;
        const char *value;
        long trap;
        std::vector<std::string> vars;
    } steps[] = {
        {"fault", "true", 6043, {conv_column(1, 2), conv_column(4, 2), conv_column(5, 2)}},
        {"fault_degrades", "false", 6044, {conv_column(1, 2), conv_column(4, 2), conv_column(5, 2)}},
        {"redundant", "false", 6045, {conv_column(1, 2)}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.key);
        // The simulator's list counts from 0 and the MIB rows from 1, so list.1 is converter 2.
        ASSERT_EQ(sim_inject(std::string("power_converters.list.1.") + s.key, s.value), 0);
        // Each trap is awaited before the next injection; two changes landing within one poll
        // could otherwise hide a transition. Asking for exactly one also catches a repeat.
        ASSERT_TRUE(eventually([&] { return Stack::received_traps_of(s.trap).size() == 1; }, 20s)) << logs();
        const ReceivedTrap trap = Stack::received_traps_of(s.trap)[0];
        for (const std::string &oid : s.vars)
            EXPECT_TRUE(carries(trap, oid)) << oid;
        EXPECT_FALSE(carries(trap, conv_column(8, 2))) << "the condition does not ride along";
    }
    // Read without waiting, since the row is already up to date when its trap goes out; the
    // overall condition below needs the wait because it follows a poll later.
    EXPECT_TRUE(is(kEnterprise + conv_column(8, 2), "INTEGER: 4"));
    ASSERT_TRUE(eventually([&] { return is(kConvCondition, "INTEGER: 4"); }, 20s)) << logs();
    // Redundancy lost shows as 2 where the first walk had 3.
    EXPECT_TRUE(is(kEnterprise + conv_column(6, 2), "INTEGER: 2"));
    EXPECT_TRUE(is(kEnterprise + ".6.1.3.0", "INTEGER: 2")) << "converters report into no roll-up slot";

    // The next three requests of command 451 fail. The simulator logs the number left with each
    // failure, so "0 left" marks the third.
    ASSERT_EQ(sim_inject("cdt.fail.451", "3"), 0);
    const std::string requests = kSimMachineState + "/requests.log";
    ASSERT_TRUE(eventually([&] { return count_of(read_file(requests), "injected fail.451 (0 left)") == 1; }, 20s));
    // Remembering the log's length limits the count below to requests made after the last failure;
    // earlier polls logged the same line.
    const size_t seen = read_file(requests).size();
    ASSERT_TRUE(eventually(
        [&] { return count_of(read_file(requests).substr(seen), "cdt: command 451 instance 0") >= 2; }, 20s))
        << "the polls go on after the failed table requests\n" << logs();
    EXPECT_TRUE(agent.running());
    // The row keeps its slot number through the failed requests, and the loss of redundancy is not
    // reported a second time.
    EXPECT_TRUE(is(kEnterprise + conv_column(4, 1), "INTEGER: 1"));
    EXPECT_EQ(Stack::received_traps_of(6045).size(), 1u);
}

// server-rich: sixteen converters, all published. Converter 12 failing
// sends nothing and stays out of the status condition (only 1 to 10 are
// tracked); converter 10 degrading sends 6043 and makes the status 3.
TEST_F(EnvmondConv, RichServerTracksTheFirstTen)
{
    // start() is not used here: it installs the smaller server, and this test has to wait for the
    // sixteenth converter's file instead.
    install_machine("server-rich", [](json &profile) { profile["sleep_scale"] = 0; });
    std::string why;
    ASSERT_TRUE(stack.start_server_agent(agent, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                         [] { return fs::exists(kHealth + "/power_conv.0.16"); }, &why))
        << why;
    ASSERT_TRUE(eventually([&] { return is(kEnterprise + conv_column(2, 16), "INTEGER: 16"); }, 20s)) << logs();
    const auto walk = walk_values(stack, ".6.2.13");
    for (int n = 1; n <= 16; ++n)
        EXPECT_TRUE(has_prefix(walk, conv_column(2, n))) << n;
    EXPECT_FALSE(has_prefix(walk, conv_column(2, 17)));
    expect_rows(walk, {
                          {"vdnHePwrConvRedundantGroupId", conv_column(7, 16), "INTEGER: 8"},
                          {"vdnHePwrConvSocket", conv_column(5, 16), "INTEGER: 2"},
                      });
    ASSERT_EQ(sim_inject("power_converters.list.11.fault", "true"), 0);
    // Waiting for converter 12's row to show 4 proves a poll has seen the failure before converter
    // 10 is touched, so its silence further down means something.
    ASSERT_TRUE(eventually([&] { return is(kEnterprise + conv_column(8, 12), "INTEGER: 4"); }, 20s)) << logs();
    // fault_degrades has to be set before fault. In the other order a poll in between could see
    // converter 10 as failed and send 6044.
    ASSERT_EQ(sim_inject("power_converters.list.9.fault_degrades", "true"), 0);
    ASSERT_EQ(sim_inject("power_converters.list.9.fault", "true"), 0);
    ASSERT_TRUE(eventually([&] { return !Stack::received_traps_of(6043).empty(); }, 20s)) << logs();
    // 3 and not 4, although converter 12 stands at 4 in its own row: the overall value comes from
    // converter 10 alone.
    ASSERT_TRUE(eventually([&] { return is(kConvCondition, "INTEGER: 3"); }, 20s)) << logs();
    const auto traps = Stack::received_traps_of(6043);
    // One trap, carrying converter 10's row, and no 6044 at all: together they show that converter
    // 12 reported nothing.
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_TRUE(carries(traps[0], conv_column(1, 10)));
    EXPECT_TRUE(Stack::received_traps_of(6044).empty());
}

// The resilient memory engaging its spare after a first poll with another
// state: status 4, condition 3, one trap 6047 and never another in the
// life of the process.
TEST_F(EnvmondConv, ResilientMemoryTrapOnce)
{
    // start() returns only once a status is served, so the injection below changes a state the
    // agent has already polled.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(sim_inject("resilient_memory.state", "2"), 0);
    ASSERT_TRUE(eventually([&] { return Stack::received_traps_of(6047).size() == 1; }, 20s)) << logs();
    EXPECT_TRUE(is(kResMemStatus, "INTEGER: 4"));
    EXPECT_TRUE(is(kEnterprise + ".6.2.14.4.0", "INTEGER: 3"));
    // State 0 reads as status 2 and state 2 as status 4. The return to 2 must be seen before the
    // spare is engaged again, or the agent might never notice a second transition.
    ASSERT_EQ(sim_inject("resilient_memory.state", "0"), 0);
    ASSERT_TRUE(eventually([&] { return is(kResMemStatus, "INTEGER: 2"); }, 20s)) << logs();
    ASSERT_EQ(sim_inject("resilient_memory.state", "2"), 0);
    ASSERT_TRUE(eventually([&] { return is(kResMemStatus, "INTEGER: 4"); }, 20s)) << logs();
    // With polls a second apart this leaves time for a late second trap to arrive before the count
    // is taken.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Stack::received_traps_of(6047).size(), 1u);
    EXPECT_TRUE(carries(Stack::received_traps_of(6047)[0], ".6.2.14.3.0") == false) << "no items";
}

}  // namespace
