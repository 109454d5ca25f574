// End-to-end tests of automatic server recovery in vsxenvmond on the
// simulated server: MIB group .6.2.5 served through snmpd, the snmpset
// table with the simulated NVRAM, casr state and command log checked, the
// fixed values without casr, the condition from reset, count and limit, and
// trap 6025 at snmptrapd.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

const std::string kAsr = kEnterprise + ".6.2.5.";
const std::string kAgentLog = Stack::log_path("vsxenvmond");
const std::string kHealth = std::string(VSX_REGISTRY_ROOT) + "/health";
constexpr char kDaemonCheck[] = "/bin/ps -u root | /bin/grep vdnasrd";
constexpr char kDaemonStart[] = "/usr/bin/varden/asr/vdnasrd </dev/null >/dev/null 2>&1 &";

// MIB arcs of .6.2.5.
enum arc : int {
    STATUS = 1,
    MAJOR = 2,
    MINOR = 3,
    TIMEOUT = 4,
    BASE_IO = 5,
    RESET = 7,
    REBOOT = 8,
    LIMIT = 9,
    COUNT = 10,
    PAGER = 11,
    PAGER_NUMBER = 12,
    COMM_PORT = 13,
    BAUD = 14,
    PAGER_MESSAGE = 15,
    CONDITION = 17,
    DIAL_IN = 18,
    DIAL_OUT = 19,
    DIAL_OUT_NUMBER = 20,
    NETWORK = 21,
};
std::string oid(int a)
{
    return kAsr + std::to_string(a) + ".0";
}

json sim_state()
{
    return json::parse(read_file(kSimMachineState + "/state.json"), nullptr, false);
}
// An NVRAM variable as the agent wrote it (hex), "" when it wrote none.
std::string nvram_written(const std::string &name)
{
    const json doc = sim_state();
    const json *v = doc.is_object() ? &doc : nullptr;
    for (const char *key : {"crom", "nvram"})
        v = v && v->contains(key) ? &(*v)[key] : nullptr;
    return v && v->contains(name) && (*v)[name].is_string() ? (*v)[name].get<std::string>() : "";
}
// The casr state word as the simulated timer keeps it; -1 when unchanged.
int casr_state()
{
    const json doc = sim_state();
    if (!doc.is_object() || !doc.contains("asr") || !doc["asr"].contains("state"))
        return -1;
    return doc["asr"]["state"].get<int>();
}
std::string sim_log(const char *name)
{
    return read_file(kSimMachineState + "/" + name + ".log");
}

using Inject = std::vector<std::pair<std::string, std::string>>;
std::string nvram_text(const std::string &text)
{
    return json{{"text", text}}.dump();
}

class EnvmondAsr : public ::testing::Test {
protected:
    Stack stack;
    Child agent;

    // The bundled server without simulated waits, without casr when asked,
    // the state injected through vsxsim; then the stack and the agent,
    // until .6.2.5 is served.
    void start(const Inject &inject = {}, bool casr = true)
    {
        install_machine("server", [&](json &profile) {
            profile["sleep_scale"] = 0;
            if (!casr) {
                json &nodes = profile["health_driver"]["nodes"];
                nodes.erase(std::remove(nodes.begin(), nodes.end(), "casr"), nodes.end());
            }
        });
        for (const auto &[key, value] : inject) {
            int status = -1;
            const std::string out = run_capture("VSX_SIM=" + kSimMachine + " " + bin_dir() + "/vsxsim inject " +
                                                    key + " '" + value + "' 2>&1",
                                                &status);
            ASSERT_EQ(status, 0) << key << ": " << out;
        }
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(agent, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                             [] { return fs::exists(kHealth + "/asr"); }, &why))
            << why;
        ASSERT_TRUE(eventually([&] { return value(STATUS).rfind("INTEGER: ", 0) == 0; }, 20s)) << logs();
    }
    // What a GET of the arc shows: "INTEGER: 2", "STRING: \"...\"".
    std::string value(int a)
    {
        std::string out = stack.get(oid(a));
        const size_t eq = out.find(" = ");
        if (eq == std::string::npos)
            return out;
        out = out.substr(eq + 3);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }
    std::string logs()
    {
        return "--- agent:\n" + read_file(kAgentLog) + "--- peer:\n" + read_file(Stack::log_path("vsxhostgated")) +
               "--- requests:\n" + sim_log("requests") + "--- commands:\n" + sim_log("commands");
    }
};

// One snmpset on the bundled server (state injected before the start).
struct SetCase {
    const char *name;
    Inject inject;
    int arc;
    std::string type_value;   // as snmpset takes it
    bool accepted;
    std::map<std::string, std::string> nvram;   // hex afterwards; "" none written
    std::map<int, std::string> shown;           // GET afterwards
    int casr_state;                             // the state word afterwards; -1: never written
    size_t switches;                            // casr requests 3 and 4
    size_t checks, starts;                      // daemon checks and starts in the command log
};
void PrintTo(const SetCase &c, std::ostream *os)
{
    *os << c.name;
}
class EnvmondAsrSet : public EnvmondAsr, public ::testing::WithParamInterface<SetCase> {};

TEST_P(EnvmondAsrSet, SnmpsetTable)
{
    const SetCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.inject));
    const int status = stack.set(oid(c.arc), c.type_value);
    EXPECT_EQ(status == 0, c.accepted) << logs();
    for (const auto &[name, hex] : c.nvram)
        EXPECT_EQ(nvram_written(name), hex) << name;
    // A poll later the agent shows the same.
    std::this_thread::sleep_for(1500ms);
    for (const auto &[a, shown] : c.shown)
        EXPECT_EQ(value(a), shown) << "arc " << a;
    EXPECT_EQ(casr_state(), c.casr_state);
    const std::string requests = sim_log("requests");
    EXPECT_EQ(count_of(requests, "casr: enable") + count_of(requests, "casr: disable"), c.switches) << requests;
    const std::string commands = sim_log("commands");
    EXPECT_EQ(count_of(commands, kDaemonCheck), c.checks) << commands;
    EXPECT_EQ(count_of(commands, kDaemonStart), c.starts) << commands;
    // The hook's line on standard output; a read-only item is refused
    // before it.
    EXPECT_EQ(read_file(kAgentLog).find("Entering set_action \n") != std::string::npos, c.arc != TIMEOUT)
        << read_file(kAgentLog);
}

const Inject kTimerOff = {{"asr.state", "0"}};
const Inject kDaemonFails = {{"asr.state", "0"}, {"asr.daemon_fails", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Table, EnvmondAsrSet,
    ::testing::Values(
        SetCase{"StatusAlreadyOn", {}, STATUS, "i 4", true, {{"VXHSTS", ""}}, {{STATUS, "INTEGER: 4"}}, -1, 0, 0, 0},
        SetCase{"StatusOffTurnsTheCallsOff",
                {{"crom.nvram.VXHPGN", nvram_text("1")},
                 {"crom.nvram.VXHDIS", nvram_text("1")},
                 {"crom.nvram.VXHDOS", nvram_text("1")}},
                STATUS,
                "i 3",
                true,
                {{"VXHSTS", "30"}, {"VXHPGN", "30"}, {"VXHDIS", "30"}, {"VXHDOS", "30"}},
                {{STATUS, "INTEGER: 3"}, {PAGER, "INTEGER: 2"}, {DIAL_IN, "INTEGER: 2"}, {DIAL_OUT, "INTEGER: 2"}},
                0, 1, 0, 0},
        SetCase{"EnableStartsTheDaemon", kTimerOff, STATUS, "i 4", true, {{"VXHSTS", "31"}},
                {{STATUS, "INTEGER: 4"}}, 1, 1, 2, 1},
        SetCase{"EnableFailsWithoutDaemon", kDaemonFails, STATUS, "i 4", false, {{"VXHSTS", ""}},
                {{STATUS, "INTEGER: 3"}}, 0, 0, 3, 3},
        SetCase{"PagerMessage", {}, PAGER_MESSAGE, "s '12#*'", true, {{"VXHMSG", "31 32 23 2A"}},
                {{PAGER_MESSAGE, "STRING: \"12#*\""}}, -1, 0, 0, 0},
        SetCase{"PagerMessageOfNineRefused", {}, PAGER_MESSAGE, "s 123456789", false, {{"VXHMSG", ""}},
                {{PAGER_MESSAGE, "\"\""}}, -1, 0, 0, 0},
        SetCase{"PagerMessageWithALetterRefused", {}, PAGER_MESSAGE, "s 12a4", false, {{"VXHMSG", ""}},
                {{PAGER_MESSAGE, "\"\""}}, -1, 0, 0, 0},
        SetCase{"ResetFromRestart", {{"crom.nvram.VXHRST", nvram_text("1")}}, RESET, "i 4", true,
                {{"VXHRST", "34"}}, {{RESET, "INTEGER: 4"}}, -1, 0, 0, 0},
        SetCase{"ResetAlreadyResetRefused", {}, RESET, "i 4", false, {{"VXHRST", ""}}, {{RESET, "INTEGER: 4"}},
                -1, 0, 0, 0},
        SetCase{"ResetToRestartRefused", {{"crom.nvram.VXHRST", nvram_text("1")}}, RESET, "i 3", false,
                {{"VXHRST", ""}}, {{RESET, "INTEGER: 3"}}, -1, 0, 0, 0},
        SetCase{"DialOutOnTurnsDialInOn", {{"asr.daemon", "running"}}, DIAL_OUT, "i 3", true,
                {{"VXHDOS", "31"}, {"VXHDIS", "31"}, {"VXHSTS", "31"}},
                {{DIAL_OUT, "INTEGER: 3"}, {DIAL_IN, "INTEGER: 3"}, {STATUS, "INTEGER: 4"}}, 1, 1, 1, 0},
        SetCase{"TimeoutIsReadOnly", {}, TIMEOUT, "i 20", false, {}, {{TIMEOUT, "INTEGER: 10"}}, -1, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.name); });

// Without casr: the fixed values, condition other, status SETs refused.
TEST_F(EnvmondAsr, FixedValuesWithoutCasr)
{
    ASSERT_NO_FATAL_FAILURE(start({{"crom.nvram.VXHPNM", nvram_text("5551234")}}, false));
    const auto walk = walk_values(stack, ".6.2.5");
    expect_rows(walk, {
                          {"vdnHeAsrStatus", ".6.2.5.1.0", "INTEGER: 2"},
                          {"vdnHeAsrMajorVersion", ".6.2.5.2.0", "INTEGER: 0"},
                          {"vdnHeAsrMinorVersion", ".6.2.5.3.0", "INTEGER: 0"},
                          {"vdnHeAsrTimeout", ".6.2.5.4.0", "INTEGER: 0"},
                          {"vdnHeAsrBaseIo", ".6.2.5.5.0", "INTEGER: 0"},
                          {"vdnHeAsrReset", ".6.2.5.7.0", "INTEGER: 1"},
                          {"vdnHeAsrReboot", ".6.2.5.8.0", "INTEGER: 1"},
                          {"vdnHeAsrRebootLimit", ".6.2.5.9.0", "INTEGER: 0"},
                          {"vdnHeAsrRebootCount", ".6.2.5.10.0", "INTEGER: 0"},
                          {"vdnHeAsrPagerStatus", ".6.2.5.11.0", "INTEGER: 1"},
                          {"vdnHeAsrPagerNumber", ".6.2.5.12.0", "\"\""},
                          {"vdnHeAsrCommPort", ".6.2.5.13.0", "INTEGER: 0"},
                          {"vdnHeAsrBaudRate", ".6.2.5.14.0", "INTEGER: 0"},
                          {"vdnHeAsrPagerMessage", ".6.2.5.15.0", "\"\""},
                          {"vdnHeAsrCondition", ".6.2.5.17.0", "INTEGER: 1"},
                          {"vdnHeAsrDialInStatus", ".6.2.5.18.0", "INTEGER: 1"},
                          {"vdnHeAsrDialOutStatus", ".6.2.5.19.0", "INTEGER: 1"},
                          {"vdnHeAsrDialOutNumber", ".6.2.5.20.0", "\"\""},
                          {"vdnHeAsrNetworkAccessStatus", ".6.2.5.21.0", "INTEGER: 1"},
                      });
    for (const char *status : {"i 3", "i 4"})
        EXPECT_NE(stack.set(oid(STATUS), status), 0) << status;
    EXPECT_EQ(nvram_written("VXHSTS"), "");
    EXPECT_EQ(value(STATUS), "INTEGER: 2");
    EXPECT_EQ(count_of(sim_log("commands"), kDaemonCheck), 0u);
}

// The bundled server's information block and settings.
TEST_F(EnvmondAsr, ServesTheBundledTimer)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto walk = walk_values(stack, ".6.2.5");
    expect_rows(walk, {
                          {"vdnHeAsrStatus", ".6.2.5.1.0", "INTEGER: 4"},
                          {"vdnHeAsrMajorVersion", ".6.2.5.2.0", "INTEGER: 1"},
                          {"vdnHeAsrTimeout", ".6.2.5.4.0", "INTEGER: 10"},
                          {"vdnHeAsrBaseIo", ".6.2.5.5.0", "INTEGER: 3180"},
                          {"vdnHeAsrReset", ".6.2.5.7.0", "INTEGER: 4"},
                          {"vdnHeAsrRebootLimit", ".6.2.5.9.0", "INTEGER: 3"},
                          {"vdnHeAsrCommPort", ".6.2.5.13.0", "INTEGER: 1"},
                          {"vdnHeAsrBaudRate", ".6.2.5.14.0", "INTEGER: 9600"},
                          {"vdnHeAsrCondition", ".6.2.5.17.0", "INTEGER: 2"},
                      });
    EXPECT_FALSE(has_prefix(walk, ".6.2.5.6.")) << "not served";
    EXPECT_FALSE(has_prefix(walk, ".6.2.5.16.")) << "not served";
    EXPECT_TRUE(Stack::received_traps_of(6025).empty());
}

// Reset by restart: degraded while the count is below the limit, failed at
// the limit; the agent-wide condition follows.
struct ConditionCase {
    const char *name;
    const char *count;
    std::string condition;
};
void PrintTo(const ConditionCase &c, std::ostream *os)
{
    *os << c.name;
}
class EnvmondAsrCondition : public EnvmondAsr, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(EnvmondAsrCondition, FromResetCountAndLimit)
{
    const ConditionCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({{"crom.nvram.VXHRST", nvram_text("1")},
                                   {"crom.nvram.VXHRCN", nvram_text(c.count)},
                                   {"crom.nvram.VXHRLM", nvram_text("3")}}));
    EXPECT_EQ(value(CONDITION), "INTEGER: " + c.condition);
    EXPECT_EQ(stack.get(kEnterprise + ".6.1.3.0").find("INTEGER: " + c.condition) != std::string::npos, true)
        << stack.get(kEnterprise + ".6.1.3.0");
}

INSTANTIATE_TEST_SUITE_P(Table, EnvmondAsrCondition,
                         ::testing::Values(ConditionCase{"BelowTheLimit", "2", "3"},
                                           ConditionCase{"AtTheLimit", "3", "4"}),
                         [](const ::testing::TestParamInfo<ConditionCase> &info) {
                             return std::string(info.param.name);
                         });

// A restart counted by the ROM: trap 6025 once, however often the agent
// polls; the count cleared by SET.
TEST_F(EnvmondAsr, RecoveredTrapOnce)
{
    ASSERT_NO_FATAL_FAILURE(start({{"crom.nvram.VXHRCN", nvram_text("2")}}));
    ASSERT_TRUE(eventually([] { return !Stack::received_traps_of(6025).empty(); }, 20s)) << logs();
    std::this_thread::sleep_for(3s);
    const auto traps = Stack::received_traps_of(6025);
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_EQ(traps[0].enterprise, "." + kEnterprise);
    EXPECT_EQ(value(COUNT), "INTEGER: 2");

    EXPECT_EQ(stack.set(oid(COUNT), "i 0"), 0) << logs();
    EXPECT_EQ(nvram_written("VXHRCN"), "30 00");
    EXPECT_EQ(value(COUNT), "INTEGER: 0");
    EXPECT_NE(stack.set(oid(COUNT), "i 1"), 0);
    EXPECT_EQ(Stack::received_traps_of(6025).size(), 1u);
}

}  // namespace
