// End to end: the power supplies of vsxenvmond on the simulated server,
// with vsxinventd beside it for stdeq/sinfo: the walk of .6.2.9 through
// snmpd, the supply traps at snmptrapd as vsxsim changes a bay (the
// condition traps carrying the server's system id), and the summary's
// trap 6028 from the ccsm words on a server without the table.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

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
const std::string kStdeq = std::string(VSX_REGISTRY_ROOT) + "/stdeq";
const std::string kEnvmondLog = Stack::log_path("vsxenvmond");
const std::string kOverall = kEnterprise + ".6.1.3.0";
const std::string kFtpsCondition = kEnterprise + ".6.2.9.1.0";

class EnvmondPower : public ::testing::Test {
protected:
    Stack stack;
    Child inventd;
    Child envmond;

    // The bundled server (edited), vsxenvmond polling every second, with
    // vsxinventd started first when inventory is true.
    void start(bool inventory, const std::function<void(json &)> &edit = {})
    {
        install_machine("server", [&](json &profile) {
            profile["sleep_scale"] = 0;
            if (edit)
                edit(profile);
        });
        std::string why;
        if (inventory) {
            ASSERT_TRUE(stack.start_server_agent(inventd, "vsxinventd", {"-p", "1"}, sim_machine_env(),
                                                 [] { return fs::exists(kStdeq + "/sinfo"); }, &why))
                << why;
            ASSERT_TRUE(stack.start_another_agent(envmond, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                                  [] { return true; }, &why))
                << why << logs();
        } else {
            ASSERT_TRUE(stack.start_server_agent(envmond, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                                 [] { return fs::exists(kHealth + "/irc"); }, &why))
                << why;
        }
        ASSERT_TRUE(eventually([&] { return shows(kFtpsCondition, "INTEGER"); }, 20s)) << logs();
    }
    void vsxsim_inject(const std::string &key, const std::string &value)
    {
        std::string out;
        ASSERT_EQ(sim_inject(key, value, &out), 0) << out;
    }
    // Injects, then waits for the trap's count at snmptrapd to reach n.
    void expect_trap_after(const std::string &key, const std::string &value, long trap, size_t n)
    {
        ASSERT_NO_FATAL_FAILURE(vsxsim_inject(key, value));
        ASSERT_TRUE(eventually([&] { return Stack::received_traps_of(trap).size() >= n; }, 20s))
            << key << " " << value << ": trap " << trap << "\n" << logs();
    }
    // Waits until the agent has read the power-supply table in a poll that
    // began after now: each poll reads it twice (the summary, the bays).
    void wait_for_a_poll()
    {
        const std::string log = kSimMachineState + "/requests.log";
        const size_t before = count_of(read_file(log), "cdt: command 151 ");
        ASSERT_TRUE(eventually([&] { return count_of(read_file(log), "cdt: command 151 ") >= before + 3; }, 20s))
            << logs();
    }
    bool shows(const std::string &oid, const std::string &value) { return stack.get(oid).find(value) != std::string::npos; }
    std::string logs()
    {
        return "--- vsxenvmond:\n" + read_file(kEnvmondLog) + "--- vsxinventd:\n" +
               read_file(Stack::log_path("vsxinventd")) + "--- peer:\n" + read_file(Stack::log_path("vsxhostgated"));
    }
};

// The bundled server's two redundant hot-plug bays and their summary.
TEST_F(EnvmondPower, WalksTheBundledSupplies)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    const auto walk = walk_values(stack, ".6.2.9");
    expect_rows(walk, {
                          {"vdnHeFltTolPwrSupplyCondition", ".6.2.9.1.0", "INTEGER: 2"},
                          {"vdnHeFltTolPwrSupplyStatus", ".6.2.9.2.0", "INTEGER: 1"},
                          {"vdnHeFltTolPowerSupplyChassis", ".6.2.9.3.1.1.0.1", "INTEGER: 0"},
                          {"vdnHeFltTolPowerSupplyBay", ".6.2.9.3.1.2.0.2", "INTEGER: 2"},
                          {"vdnHeFltTolPowerSupplyPresent", ".6.2.9.3.1.3.0.1", "INTEGER: 3"},
                          {"vdnHeFltTolPowerSupplyCondition", ".6.2.9.3.1.4.0.2", "INTEGER: 2"},
                          {"vdnHeFltTolPowerSupplyStatus", ".6.2.9.3.1.5.0.1", "INTEGER: 1"},
                          {"vdnHeFltTolPowerSupplyMainVoltage", ".6.2.9.3.1.6.0.1", "INTEGER: 12"},
                          {"vdnHeFltTolPowerSupplyCapacityUsed", ".6.2.9.3.1.7.0.2", "INTEGER: 305"},
                          {"vdnHeFltTolPowerSupplyCapacityMaximum", ".6.2.9.3.1.8.0.1", "INTEGER: 750"},
                          {"vdnHeFltTolPowerSupplyRedundant", ".6.2.9.3.1.9.0.1", "INTEGER: 3"},
                          {"vdnHeFltTolPowerSupplyModel", ".6.2.9.3.1.10.0.1", "STRING: \"VDN PS-750 Hot Plug\""},
                          {"vdnHeFltTolPowerSupplySerialNumber", ".6.2.9.3.1.11.0.2", "STRING: \"8B41PS0124\""},
                          {"vdnHeFltTolPowerSupplyAutoRev", ".6.2.9.3.1.12.0.1", "Hex-STRING: 01 02 00 03 "},
                          {"vdnHeFltTolPowerSupplyHotPlug", ".6.2.9.3.1.13.0.1", "INTEGER: 3"},
                          {"vdnHeFltTolPowerSupplyFirmwareRev", ".6.2.9.3.1.14.0.1", "STRING: \"3.0\""},
                          {"vdnHeFltTolPowerSupplySparePartNum", ".6.2.9.3.1.15.0.2", "\"\""},
                      });
    EXPECT_FALSE(has_prefix(walk, ".6.2.9.3.1.1.0.3")) << "two bays";
    const std::string log = read_file(kEnvmondLog);
    for (const char *group : {"poll_ftps", "poll_power_supplies"})
        EXPECT_EQ(log.find(std::string(group) + " not built yet"), std::string::npos) << log;
}

// A fault on bay 1 without redundancy fails it (6050, whose nine values end
// with the id vsxinventd keeps in stdeq/sinfo), with redundancy degrades it
// (6049, and the summary's 6028), cleared it is ok (6048); the bay
// pulled and put back (6034, 6033); the supplies' redundancy lost (6032).
TEST_F(EnvmondPower, SupplyTrapsWithTheServerSystemId)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_TRUE(eventually([&] { return shows(kEnterprise + ".6.2.9.3.1.3.0.1", "INTEGER: 3"); }, 20s)) << logs();
    ASSERT_NO_FATAL_FAILURE(
        expect_trap_after("power_supplies.bays.0.flags", R"({"valid":1,"fault":1,"redundant":0})", 6050, 1));
    const ReceivedTrap failed = Stack::received_traps_of(6050)[0];
    ASSERT_EQ(failed.vars.size(), 2u + 9u) << logs();   // sysName, the trap flags, then the nine
    EXPECT_NE(failed.vars[2].find("INTEGER: 0"), std::string::npos) << failed.vars[2];
    EXPECT_NE(failed.vars[3].find("INTEGER: 1"), std::string::npos) << failed.vars[3];
    EXPECT_NE(failed.vars[5].find("VDN PS-750 Hot Plug"), std::string::npos) << failed.vars[5];
    EXPECT_NE(failed.vars[10].find("STRING: \"VDN0B2C\""), std::string::npos) << failed.vars[10];
    EXPECT_TRUE(eventually([&] { return shows(kEnterprise + ".6.2.9.3.1.4.0.1", "INTEGER: 4"); }, 10s));
    EXPECT_TRUE(eventually([&] { return shows(kFtpsCondition, "INTEGER: 4"); }, 10s));

    ASSERT_NO_FATAL_FAILURE(
        expect_trap_after("power_supplies.bays.0.flags", R"({"valid":1,"fault":1,"redundant":1})", 6049, 1));
    EXPECT_NE(Stack::received_traps_of(6049)[0].vars.back().find("VDN0B2C"), std::string::npos);
    EXPECT_TRUE(eventually([] { return Stack::received_traps_of(6028).size() == 1; }, 10s)) << logs();
    EXPECT_TRUE(eventually([&] { return shows(kOverall, "INTEGER: 3"); }, 10s)) << logs();

    ASSERT_NO_FATAL_FAILURE(
        expect_trap_after("power_supplies.bays.0.flags", R"({"valid":1,"fault":0,"redundant":1})", 6048, 1));
    EXPECT_TRUE(eventually([&] { return shows(kOverall, "INTEGER: 2"); }, 10s)) << logs();

    ASSERT_NO_FATAL_FAILURE(expect_trap_after("power_supplies.bays.1.present", "false", 6034, 1));
    EXPECT_TRUE(eventually([&] { return shows(kEnterprise + ".6.2.9.3.1.3.0.2", "INTEGER: 2"); }, 10s));
    ASSERT_NO_FATAL_FAILURE(expect_trap_after("power_supplies.bays.1.present", "true", 6033, 1));
    const ReceivedTrap inserted = Stack::received_traps_of(6033)[0];
    ASSERT_EQ(inserted.vars.size(), 4u);
    EXPECT_NE(inserted.vars[3].find(".6.2.9.3.1.2.0.2 = INTEGER: 2"), std::string::npos) << inserted.vars[3];

    EXPECT_TRUE(Stack::received_traps_of(6032).empty());
    ASSERT_NO_FATAL_FAILURE(expect_trap_after("power_supplies.redundant", "false", 6032, 1));
    ASSERT_NO_FATAL_FAILURE(vsxsim_inject("power_supplies.redundant", "true"));
    ASSERT_NO_FATAL_FAILURE(wait_for_a_poll());
    EXPECT_EQ(Stack::received_traps_of(6032).size(), 1u) << "regained: nothing";
    ASSERT_NO_FATAL_FAILURE(vsxsim_inject("power_supplies.redundant", "false"));
    ASSERT_TRUE(eventually([] { return Stack::received_traps_of(6032).size() == 2; }, 20s)) << logs();
    EXPECT_EQ(Stack::received_traps_of(6050).size(), 1u);
    EXPECT_EQ(Stack::received_traps_of(6049).size(), 1u);
}

// Without vsxinventd there is no stdeq/sinfo: the condition trap is logged
// and not sent; the bay shows the fault all the same.
TEST_F(EnvmondPower, NoConditionTrapWithoutSinfo)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_NO_FATAL_FAILURE(vsxsim_inject("power_supplies.bays.0.flags", R"({"valid":1,"fault":1,"redundant":0})"));
    ASSERT_TRUE(eventually(
        [] { return read_file(kEnvmondLog).find("Error in trap 6050 - could not read sinfo\n") != std::string::npos; },
        20s))
        << logs();
    EXPECT_TRUE(shows(kEnterprise + ".6.2.9.3.1.4.0.1", "INTEGER: 4"));
    EXPECT_TRUE(Stack::received_traps_of(6050).empty());
}

// A server without the table: the summary comes from the ccsm words; a
// degraded condition from start-up sends 6028 and reaches health/health.
TEST_F(EnvmondPower, SummaryFromTheCcsmWords)
{
    ASSERT_NO_FATAL_FAILURE(start(false, [](json &profile) {
        profile["power_supplies"]["supported"] = 0;
        profile["csm"]["ftps"] = {{"status", 6}, {"condition", 3}};
    }));
    EXPECT_TRUE(shows(kFtpsCondition, "INTEGER: 3"));
    EXPECT_TRUE(shows(kEnterprise + ".6.2.9.2.0", "INTEGER: 6"));
    EXPECT_TRUE(eventually([&] { return shows(kOverall, "INTEGER: 3"); }, 10s)) << logs();
    ASSERT_TRUE(eventually([] { return Stack::received_traps_of(6028).size() == 1; }, 20s)) << logs();
    EXPECT_FALSE(has_prefix(walk_values(stack, ".6.2.9"), ".6.2.9.3.")) << "no bay without the table";
    ASSERT_NO_FATAL_FAILURE(vsxsim_inject("csm.ftps.condition", "2"));
    EXPECT_TRUE(eventually([&] { return shows(kOverall, "INTEGER: 2"); }, 10s)) << logs();
    ASSERT_NO_FATAL_FAILURE(expect_trap_after("csm.ftps.condition", "3", 6028, 2));
}

}  // namespace
