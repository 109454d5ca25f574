// End to end: the temperature sensors, the thermal state and the fans of
// vsxenvmond on the simulated server, served through snmpd (.6.2.6), the
// traps 6040-6042 and 6017-6024 and 6026 at snmptrapd as sensors and the
// management controller's words change, and the degraded-action SET in the
// simulated NVRAM.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "mail_spool.h"
#include "sim_machine.h"
#include "stack.h"
#include "walk.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string kHealth = std::string(VSX_REGISTRY_ROOT) + "/health";
const std::string kEnvmondLog = Stack::log_path("vsxenvmond");
const std::string kThermal = ".6.2.6";
const std::string kAction = kEnterprise + ".6.2.6.2.0";
const std::string kTempRow = ".6.2.6.8.1";
const std::string kShutdown = "The system will be shutdown.\n";

class EnvmondThermal : public ::testing::Test {
protected:
    Stack stack;
    Child envmond;
    MailSpool mail;   // the traps' texts reach root by mail

    // The machine (a bundled profile changed by edit), the injected state,
    // then the stack and the agent polling every second.
    void start(const std::string &profile, const std::function<void(json &)> &edit,
               const std::vector<std::pair<std::string, std::string>> &injected = {})
    {
        install_machine(profile, [&](json &p) {
            p["sleep_scale"] = 0;
            if (edit)
                edit(p);
        });
        for (const auto &[key, value] : injected)
            ASSERT_NO_FATAL_FAILURE(inject(key, value));
        fs::create_directories("/opt/varden");
        std::ofstream("/opt/varden/vsx.conf") << "trapemail /bin/mailx -s 'vsx trap' root\n";
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(envmond, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                             [] { return fs::exists(kHealth + "/thermal"); }, &why))
            << why;
        ASSERT_TRUE(eventually([&] { return shows(kAction, "INTEGER"); }, 20s)) << logs();
    }
    void inject(const std::string &key, const std::string &value)
    {
        std::string out;
        ASSERT_EQ(sim_inject(key, value, &out), 0) << key << ": " << out;
    }
    bool shows(const std::string &oid, const std::string &value)
    {
        return stack.get(oid).find(value) != std::string::npos;
    }
    // Waits for the count of a trap to reach n.
    bool traps_reach(long trap, size_t n) { return eventually([&] { return Stack::received_traps_of(trap).size() >= n; }, 20s); }
    std::string nvram(const std::string &name)
    {
        const json doc = json::parse(read_file(kSimMachineState + "/state.json"), nullptr, false);
        const json::json_pointer at("/crom/nvram/" + name);
        return doc.is_object() && doc.contains(at) && doc[at].is_string() ? doc[at].get<std::string>() : "";
    }
    std::string logs()
    {
        return "--- vsxenvmond:\n" + read_file(kEnvmondLog) + "--- peer:\n" + read_file(Stack::log_path("vsxhostgated")) +
               "--- traps:\n" + read_file(Stack::trapd_log_path(162));
    }
};

// The values of a trap's variables from the health group, in order
// (".6.2.6.8.1.3.1.1 = INTEGER: 3").
std::vector<std::string> our_vars(const ReceivedTrap &trap)
{
    std::vector<std::string> out;
    const std::string prefix = "." + kEnterprise;
    const std::string health = prefix + ".6.";
    for (const std::string &v : trap.vars)
        if (v.rfind(health, 0) == 0)
            out.push_back(v.substr(prefix.size()));
    return out;
}

// The bundled server: four sensors, the thermal state ok with the degraded
// action "continue", the four fans of the configuration block; the
// threshold, read-write in the MIB, is refused by the agent.
TEST_F(EnvmondThermal, WalkOfTheBundledServer)
{
    ASSERT_NO_FATAL_FAILURE(start("server", {}));
    ASSERT_TRUE(eventually([&] { return shows(kEnterprise + ".6.2.6.1.0", "INTEGER: 2"); }, 20s)) << logs();
    const auto walk = walk_values(stack, kThermal);
    expect_rows(walk, {
                          {"vdnHeThermalCondition", ".6.2.6.1.0", "INTEGER: 2"},
                          {"vdnHeThermalDegradedAction", ".6.2.6.2.0", "INTEGER: 2"},
                          {"vdnHeThermalTempStatus", ".6.2.6.3.0", "INTEGER: 2"},
                          {"vdnHeThermalSystemFanStatus", ".6.2.6.4.0", "INTEGER: 2"},
                          {"vdnHeThermalCpuFanStatus", ".6.2.6.5.0", "INTEGER: 2"},
                          {"vdnHeThermalFanIndex", ".6.2.6.6.1.1.4", "INTEGER: 4"},
                          {"vdnHeThermalFanRequired", ".6.2.6.6.1.2.1", "INTEGER: 3"},
                          {"vdnHeThermalFanRequired", ".6.2.6.6.1.2.3", "INTEGER: 2"},
                          {"vdnHeThermalFanPresent", ".6.2.6.6.1.3.3", "INTEGER: 3"},
                          {"vdnHeThermalFanCpuFan", ".6.2.6.6.1.4.2", "INTEGER: 3"},
                          {"vdnHeThermalFanStatus", ".6.2.6.6.1.5.1", "INTEGER: 2"},
                          {"vdnHeTemperatureChassis", kTempRow + ".1.1.1", "INTEGER: 1"},
                          {"vdnHeTemperatureIndex", kTempRow + ".2.1.4", "INTEGER: 4"},
                          {"vdnHeTemperatureLocale", kTempRow + ".3.1.1", "INTEGER: 6"},
                          {"vdnHeTemperatureLocale", kTempRow + ".3.1.2", "INTEGER: 11"},
                          {"vdnHeTemperatureCelsius", kTempRow + ".4.1.1", "INTEGER: 38"},
                          {"vdnHeTemperatureThreshold", kTempRow + ".5.1.2", "INTEGER: 45"},
                          {"vdnHeTemperatureCondition", kTempRow + ".6.1.3", "INTEGER: 2"},
                          {"vdnHeTemperatureThresholdType", kTempRow + ".7.1.1", "INTEGER: 9"},
                          {"vdnHeTemperatureThresholdType", kTempRow + ".7.1.2", "INTEGER: 15"},
                          {"vdnHeTemperatureThresholdType", kTempRow + ".7.1.4", "INTEGER: 5"},
                      });
    EXPECT_FALSE(has_prefix(walk, ".6.2.6.6.1.1.5")) << "four fans present";
    EXPECT_FALSE(has_prefix(walk, kTempRow + ".1.1.5")) << "four sensors";
    EXPECT_NE(stack.set(kEnterprise + kTempRow + ".5.1.1", "i 50"), 0);
    EXPECT_TRUE(shows(kEnterprise + kTempRow + ".5.1.1", "INTEGER: 62"));
    const std::string log = read_file(kEnvmondLog);
    for (const char *group : {"poll_thermal", "poll_fans", "poll_temperature"})
        EXPECT_EQ(log.find(std::string(group) + " not built yet"), std::string::npos) << log;
    EXPECT_TRUE(Stack::received_traps_of(6041).empty());
}

// A caution sensor over its threshold, then back, then a critical one:
// each sensor trap and each thermal trap once, with its variables; the
// shutdown sentence while the degraded action is 3.
TEST_F(EnvmondThermal, SensorTrapsAndThermalTraps)
{
    ASSERT_NO_FATAL_FAILURE(start("server", {}, {{"crom.nvram.VXHCSM", "01 0B 06 01 00 00"}}));
    ASSERT_TRUE(eventually([&] { return shows(kAction, "INTEGER: 3"); }, 20s)) << logs();

    ASSERT_NO_FATAL_FAILURE(inject("sensors.list.0.celsius", "90"));
    ASSERT_TRUE(traps_reach(6041, 1)) << logs();
    ASSERT_TRUE(traps_reach(6018, 1)) << logs();
    EXPECT_TRUE(shows(kEnterprise + kTempRow + ".6.1.1", "INTEGER: 3"));
    // The degraded action, the chassis and the location, under the first
    // three column names of the sensor table.
    EXPECT_EQ(our_vars(Stack::received_traps_of(6041)[0]),
              (std::vector<std::string>{kTempRow + ".3.1.1 = INTEGER: 3", kTempRow + ".1.1.1 = INTEGER: 1",
                                        kTempRow + ".2.1.1 = INTEGER: 6"}))
        << logs();
    EXPECT_EQ(our_vars(Stack::received_traps_of(6018)[0]), std::vector<std::string>{".6.2.6.2 = INTEGER: 3"});
    EXPECT_TRUE(eventually(
        [&] {
            return mail.since_mark().find("The server's temperature is outside of normal operating range.\n" +
                                          kShutdown) != std::string::npos;
        },
        10s))
        << mail.since_mark();
    EXPECT_NE(mail.since_mark().find("The temperature status is degraded."), std::string::npos);
    EXPECT_TRUE(fs::exists(kHealth + "/trap_6041.1.1"));

    ASSERT_NO_FATAL_FAILURE(inject("sensors.list.0.celsius", "40"));
    ASSERT_TRUE(traps_reach(6042, 1)) << logs();
    ASSERT_TRUE(traps_reach(6019, 1)) << logs();
    EXPECT_EQ(our_vars(Stack::received_traps_of(6042)[0]),
              (std::vector<std::string>{kTempRow + ".1.1.1 = INTEGER: 1", kTempRow + ".3.1.1 = INTEGER: 6"}));

    ASSERT_NO_FATAL_FAILURE(inject("sensors.list.1.celsius", "60"));
    ASSERT_TRUE(traps_reach(6040, 1)) << logs();
    ASSERT_TRUE(traps_reach(6017, 1)) << logs();
    EXPECT_EQ(our_vars(Stack::received_traps_of(6040)[0]),
              (std::vector<std::string>{kTempRow + ".1.1.2 = INTEGER: 1", kTempRow + ".3.1.2 = INTEGER: 11"}));
    EXPECT_TRUE(shows(kEnterprise + ".6.2.6.1.0", "INTEGER: 4"));
    EXPECT_TRUE(shows(kEnterprise + ".6.1.3.0", "INTEGER: 4")) << "the roll-up";

    std::this_thread::sleep_for(3s);
    for (long trap : {6041L, 6018L, 6042L, 6019L, 6040L, 6017L})
        EXPECT_EQ(Stack::received_traps_of(trap).size(), 1u) << trap;
}

// A degraded sensor at start-up: 6041 on the first poll; the thermal state
// only remembers its first statuses; the ok sensors send nothing.
TEST_F(EnvmondThermal, DegradedSensorAtStartUp)
{
    ASSERT_NO_FATAL_FAILURE(start("server", [](json &p) { p["sensors"]["list"][2]["celsius"] = 70; }));
    ASSERT_TRUE(traps_reach(6041, 1)) << logs();
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(Stack::received_traps_of(6041).size(), 1u);
    EXPECT_EQ(our_vars(Stack::received_traps_of(6041)[0])[2], kTempRow + ".2.1.3 = INTEGER: 4")
        << "the System Board sensor";
    for (long trap : {6040L, 6042L, 6018L, 6017L})
        EXPECT_TRUE(Stack::received_traps_of(trap).empty()) << trap;
    EXPECT_TRUE(shows(kEnterprise + ".6.2.6.3.0", "INTEGER: 3"));
}

// server-rich: forty sensors; the twenty-first over its threshold is
// published degraded and never trapped.
TEST_F(EnvmondThermal, RichServerSensorsBeyondTheTwentieth)
{
    ASSERT_NO_FATAL_FAILURE(start("server-rich", [](json &p) {
        p["sensors"]["list"][20]["celsius"] = 99;
        p["sensors"]["list"][20]["kind"] = "caution";
    }));
    ASSERT_TRUE(eventually([&] { return shows(kEnterprise + kTempRow + ".6.1.21", "INTEGER: 3"); }, 20s)) << logs();
    const auto walk = walk_values(stack, kTempRow + ".2");
    EXPECT_EQ(walk.size(), 40u);
    EXPECT_TRUE(shows(kEnterprise + ".6.2.6.3.0", "INTEGER: 3")) << "the thermal state sees it";
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(Stack::received_traps_of(6041).empty());
    EXPECT_EQ(Stack::received_traps_of(6018).size(), 0u) << "degraded from the first poll on";
}

// Without the data tables the statuses come from ccsm 35 and 34: a table of
// words and bitmaps with the traps each change sends; temperature 3, 1
// (a failing request), 3 sends one 6018.
TEST_F(EnvmondThermal, ManagementControllerWordsWithoutTheTables)
{
    ASSERT_NO_FATAL_FAILURE(start("server", [](json &p) {
        p["sensors"]["supported"] = 0;
        p["fans"]["supported"] = 0;
        p["csm"]["fans"] = {{"required", "0x03"}, {"present", "0x0F"}, {"cpu", "0x04"}};
    }));
    struct Step {
        const char *key, *value;
        long trap;
        const char *status_oid, *status;
    };
    const Step steps[] = {
        {"csm.temperature", "\"degraded\"", 6018, ".6.2.6.3.0", "INTEGER: 3"},
        {"csm.temperature", "\"ok\"", 6019, ".6.2.6.3.0", "INTEGER: 2"},
        {"csm.temperature", "\"failed\"", 6017, ".6.2.6.3.0", "INTEGER: 4"},
        {"csm.fan_failures", "1", 6020, ".6.2.6.4.0", "INTEGER: 4"},
        {"csm.fan_failures", "8", 6021, ".6.2.6.4.0", "INTEGER: 3"},
        {"csm.fan_failures", "0", 6022, ".6.2.6.4.0", "INTEGER: 2"},
        {"csm.fan_failures", "4", 6023, ".6.2.6.5.0", "INTEGER: 4"},
        {"csm.fan_failures", "0", 6024, ".6.2.6.5.0", "INTEGER: 2"},
    };
    for (const Step &s : steps) {
        ASSERT_NO_FATAL_FAILURE(inject(s.key, s.value));
        ASSERT_TRUE(traps_reach(s.trap, 1)) << s.trap << logs();
        EXPECT_TRUE(eventually([&] { return shows(kEnterprise + s.status_oid, s.status); }, 10s)) << s.trap;
    }
    EXPECT_EQ(our_vars(Stack::received_traps_of(6020)[0]), std::vector<std::string>{".6.2.6.2 = INTEGER: 2"});
    const std::string texts = mail.since_mark();
    EXPECT_NE(texts.find("A required system fan is not operating normally.\n"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("A required system fan is not operating normally.\n" + kShutdown), std::string::npos)
        << "the action is 2";

    // 3, then other (the word cannot be read), then 3 again: one more 6018.
    ASSERT_NO_FATAL_FAILURE(inject("csm.temperature", "\"degraded\""));
    ASSERT_TRUE(traps_reach(6018, 2)) << logs();
    ASSERT_NO_FATAL_FAILURE(inject("ccsm.fail.35", "2"));
    ASSERT_TRUE(eventually([&] { return shows(kEnterprise + ".6.2.6.3.0", "INTEGER: 1"); }, 10s)) << logs();
    ASSERT_TRUE(eventually([&] { return shows(kEnterprise + ".6.2.6.3.0", "INTEGER: 3"); }, 10s)) << logs();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(Stack::received_traps_of(6018).size(), 2u);
    for (long trap : {6019L, 6017L, 6020L, 6023L, 6024L})
        EXPECT_EQ(Stack::received_traps_of(trap).size(), 1u) << trap;
    // A processor fan alone is also another system fan that fails.
    for (long trap : {6021L, 6022L})
        EXPECT_EQ(Stack::received_traps_of(trap).size(), 2u) << trap;
}

// snmpset of the degraded action: 3 and 2 rewrite bit 0 of "VXHCSM" byte 0
// in the simulated NVRAM, the rest kept; other values are refused.
TEST_F(EnvmondThermal, DegradedActionThroughSnmpset)
{
    ASSERT_NO_FATAL_FAILURE(start("server", {}, {{"crom.nvram.VXHCSM", "0E 0B 06 01 00 00 5A"}}));
    ASSERT_EQ(stack.set(kAction, "i 3"), 0) << logs();
    EXPECT_EQ(nvram("VXHCSM"), "0F 0B 06 01 00 00 5A");
    EXPECT_TRUE(shows(kAction, "INTEGER: 3"));
    ASSERT_EQ(stack.set(kAction, "i 2"), 0) << logs();
    EXPECT_EQ(nvram("VXHCSM"), "0E 0B 06 01 00 00 5A");
    for (const char *refused : {"i 1", "i 4", "i 0"})
        EXPECT_NE(stack.set(kAction, refused), 0) << refused;
    EXPECT_EQ(nvram("VXHCSM"), "0E 0B 06 01 00 00 5A");
    EXPECT_TRUE(eventually([&] { return shows(kAction, "INTEGER: 2"); }, 10s));
}

// Without the variable the action is other and the SET is refused.
TEST_F(EnvmondThermal, UnreadableVariableRefusesTheSet)
{
    ASSERT_NO_FATAL_FAILURE(start("server", [](json &p) { p["nvram"].erase("VXHCSM"); }));
    EXPECT_TRUE(shows(kAction, "INTEGER: 1"));
    EXPECT_NE(stack.set(kAction, "i 3"), 0);
    EXPECT_EQ(nvram("VXHCSM"), "");
}

// The ROM recorded a thermal shutdown: trap 6026 once at start, and bits 0
// and 2 of byte 4 cleared in NVRAM.
TEST_F(EnvmondThermal, ThermalShutdownTrapAtStart)
{
    ASSERT_NO_FATAL_FAILURE(start("server", {}, {{"crom.nvram.VXHCSM", "00 0B 06 01 07 00"}}));
    ASSERT_TRUE(traps_reach(6026, 1)) << logs();
    EXPECT_TRUE(eventually([&] { return mail.since_mark().find("thermal\nanonamly") != std::string::npos; }, 10s))
        << mail.since_mark();
    EXPECT_EQ(nvram("VXHCSM"), "00 0B 06 01 02 00");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(Stack::received_traps_of(6026).size(), 1u);
}

}  // namespace
