// End-to-end tests of the health agent vsxenvmond on the simulated server:
// MIB group 6 served by the server peer manager through snmpd (revisions,
// condition, the OS common objects, IRC, the POST error messages), trap
// 6027 at snmptrapd, the SETs of the poll frequency and of the POST clear,
// and the agent's command line and health driver nodes at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_fixture.h"
#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "mail_spool.h"
#include "obj.h"
#include "sim_machine.h"
#include "stack.h"
#include "walk.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string kSimState = kSimMachineState;
const std::string kAgentLog = Stack::log_path("vsxenvmond");
const std::string kHealth = std::string(VSX_REGISTRY_ROOT) + "/health";
const std::string kPollFreq = kEnterprise + ".6.2.1.4.1.0";
const std::string kPostCodes = kEnterprise + ".6.2.7.3.0";
const char kTrapText[] = "Power on Self-Test (POST) errors occurred during the";

// The bundled server, changed by change, with no simulated waits; then the
// state injected through vsxsim ("KEY VALUE" pairs), as an operator would.
void install_envmond_machine(const std::function<void(json &)> &change = {},
                             const std::vector<std::pair<std::string, std::string>> &inject = {})
{
    install_machine_without_waits("server", change, inject);
}

std::vector<std::string> agent_env()
{
    return sim_machine_env();
}

std::string sim_log(const char *name)
{
    return read_file(kSimState + "/" + name + ".log");
}

// An NVRAM variable as the simulated ROM keeps it after the agent wrote it.
std::string nvram_state(const std::string &name)
{
    const json doc = json::parse(read_file(kSimState + "/state.json"), nullptr, false);
    const json *v = doc.is_object() ? &doc : nullptr;
    for (const char *key : {"crom", "nvram"})
        v = v && v->contains(key) ? &(*v)[key] : nullptr;
    return v && v->contains(name) && (*v)[name].is_string() ? (*v)[name].get<std::string>() : "";
}

void without_node(json &profile, const std::string &node)
{
    json &nodes = profile["health_driver"]["nodes"];
    nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
}

class Envmond : public AgentFixture {
protected:
    Envmond() : AgentFixture("vsxenvmond", "vsxhostgated") {}

    // The whole stack and the agent on the machine install_machine made,
    // until the agent has registered and its objects are served.
    void start(const std::vector<std::string> &agent_args = {"-p", "1"})
    {
        ASSERT_NO_FATAL_FAILURE(start_server(agent_args, [] { return fs::exists(kHealth + "/irc"); }));
        ASSERT_TRUE(eventually(
            [&] { return stack.get(kEnterprise + ".6.2.10.1.0").find("INTEGER") != std::string::npos; }, 20s))
            << logs();
    }

    std::map<std::string, std::string> group6() { return walk_values(stack, ".6"); }
};

// Group 6 of the bundled server: revisions, condition, the OS common
// objects, IRC on, no POST errors; no start-up line names a group as unbuilt.
TEST_F(Envmond, ServesGroupSixOfTheBundledServer)
{
    install_envmond_machine();
    ASSERT_NO_FATAL_FAILURE(start({"-p", "7"}));
    const auto walk = group6();
    expect_rows(walk, {
                          {"vdnHeMibRevMajor", ".6.1.1.0", "INTEGER: 1"},
                          {"vdnHeMibRevMinor", ".6.1.2.0", "INTEGER: 12"},
                          {"vdnHeMibCondition", ".6.1.3.0", "INTEGER: 2"},
                          {"vdnHeOsCommonPollFreq", ".6.2.1.4.1.0", "INTEGER: 7"},
                          {"vdnHeOsCommonModuleIndex", ".6.2.1.4.2.1.1.0", "INTEGER: 0"},
                          {"vdnHeOsCommonModuleName", ".6.2.1.4.2.1.2.0",
                           "STRING: \"Varden Health Agent for RedHat Linux\""},
                          {"vdnHeOsCommonModulePurpose", ".6.2.1.4.2.1.5.0",
                           "STRING: \"To collect server Health data.\""},
                          {"vdnHePostMsgCondition", ".6.2.7.1.0", "INTEGER: 2"},
                          {"vdnHeIRCStatus", ".6.2.10.1.0", "INTEGER: 4"},
                      });
    EXPECT_FALSE(has_prefix(walk, ".6.2.7.2.")) << "no POST message";
    const std::string log = read_file(kAgentLog);
    EXPECT_EQ(log.find("not built yet"), std::string::npos) << "every group is built" << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_TRUE(Stack::received_traps_of(6027).empty());
}

// The poll frequency: a positive number is taken (through the agent's SET
// hook), 0 and negative numbers are refused and change nothing.
TEST_F(Envmond, PollFrequencySet)
{
    install_envmond_machine();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(stack.set(kPollFreq, "i 10"), 0) << logs();
    EXPECT_NE(stack.get(kPollFreq).find("INTEGER: 10"), std::string::npos);
    for (const char *refused : {"i 0", "i -5"}) {
        EXPECT_NE(stack.set(kPollFreq, refused), 0) << refused;
        EXPECT_NE(stack.get(kPollFreq).find("INTEGER: 10"), std::string::npos) << refused;
    }
    EXPECT_NE(read_file(kAgentLog).find("entering: OsCommon's set_action\n"), std::string::npos) << logs();
}

// POST codes in NVRAM before the start.
struct PostCase {
    const char *name;
    const char *codes;       // VXHPMS
    int event_log;           // event_log.present
    std::string condition;   // vdnHeMibCondition and vdnHePostMsgCondition
    std::string codes_item;  // vdnHePostMsgEv
    std::map<int, std::string> texts;   // vdnHePostMsgDesc by position
    size_t traps;
};
void PrintTo(const PostCase &c, std::ostream *os)
{
    *os << c.name;
}

class EnvmondPost : public Envmond, public ::testing::WithParamInterface<PostCase> {};

TEST_P(EnvmondPost, PublishesTheCodesAndClears)
{
    const PostCase &c = GetParam();
    MailSpool mail;
    ASSERT_NO_FATAL_FAILURE(install_envmond_machine([&](json &p) { p["event_log"]["present"] = c.event_log; },
                                            {{"crom.nvram.VXHPMS", c.codes}}));
    ASSERT_NO_FATAL_FAILURE(start());
    if (c.traps > 0) {
        ASSERT_TRUE(eventually([&] { return !Stack::received_traps_of(6027).empty(); }, 20s)) << logs();
    }
    auto walk = group6();
    // The bundled server's ASR timer is on and ok (slot 2): the agent-wide
    // condition is at least 2.
    EXPECT_EQ(walk[".6.1.3.0"], "INTEGER: " + std::to_string(std::max(std::stoi(c.condition), 2)));
    EXPECT_EQ(walk[".6.2.7.1.0"], "INTEGER: " + c.condition);
    EXPECT_EQ(walk[".6.2.7.3.0"], "Hex-STRING: " + c.codes_item);
    std::map<int, std::string> texts;
    for (int n = 1; n <= 9; ++n) {
        if (auto it = walk.find(".6.2.7.2.1.3." + std::to_string(n)); it != walk.end()) {
            texts[n] = it->second;
            EXPECT_EQ(walk[".6.2.7.2.1.1." + std::to_string(n)], "INTEGER: " + std::to_string(n));
        }
    }
    EXPECT_EQ(texts, c.texts);

    // However often the agent polls, the trap was sent once, at start-up.
    std::this_thread::sleep_for(2s);
    const auto sent = Stack::received_traps_of(6027);
    ASSERT_EQ(sent.size(), c.traps);
    // Its text reaches root by mail.
    if (c.traps > 0) {
        EXPECT_TRUE(eventually([&] { return mail.since_mark().find(kTrapText) != std::string::npos; }, 20s))
            << mail.since_mark();
    }
    if (c.texts.empty())
        return;

    // The clear: any value; NVRAM zeroed, every message gone, all ok.
    ASSERT_EQ(stack.set(kPostCodes, "x 00"), 0) << logs();
    EXPECT_EQ(nvram_state("VXHPMS"), "00 00 00 00 00 00 00 00 00");
    walk = group6();
    EXPECT_FALSE(has_prefix(walk, ".6.2.7.2.")) << "no POST message left";
    for (int n = 1; n <= 9; ++n)
        EXPECT_FALSE(fs::exists(kHealth + "/postmsg." + std::to_string(n))) << n;
    EXPECT_EQ(walk[".6.2.7.1.0"], "INTEGER: 2");
    EXPECT_EQ(walk[".6.2.7.3.0"], "Hex-STRING: 00 00 00 00 00 00 00 00 00 ");
    EXPECT_EQ(walk[".6.1.3.0"], "INTEGER: 2");
    EXPECT_EQ(Stack::received_traps_of(6027).size(), c.traps);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnvmondPost,
    ::testing::Values(
        PostCase{"RomErrorAndFanFailure", "04 BA 00 00 00 00 00 00 00", 0, "3", "04 BA 00 00 00 00 00 00 00 ",
                 {{1, "STRING: \"101-ROM Error\""}, {2, "STRING: \"1611-Fan failure detected\""}}, 1},
        // Codes without a text, and a position without a code between them.
        PostCase{"CodesAfterAGap", "08 00 C8 00 00 00 00 00 00", 0, "3", "08 00 C8 00 00 00 00 00 00 ",
                 {{1, "\"\""}, {3, "\"\""}}, 1},
        PostCase{"EventLogPresent", "04 BA 00 00 00 00 00 00 00", 1, "1", "00 00 00 00 00 00 00 00 00 ", {}, 0}),
    [](const ::testing::TestParamInfo<PostCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------ command line

struct StartCase {
    const char *name;
    std::vector<std::string> args;
    const char *missing_node;   // left out of the profile ("" for none)
    bool runs;
    std::vector<std::string> log_lines;   // each in the agent's log
};
void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

class EnvmondStart : public ::testing::TestWithParam<StartCase> {};

// The agent alone (no peer manager): it builds its objects and stays, or
// ends without objects.
TEST_P(EnvmondStart, StartsOrRefuses)
{
    const StartCase &c = GetParam();
    install_envmond_machine([&](json &p) {
        if (*c.missing_node != '\0')
            without_node(p, c.missing_node);
    });
    std::vector<std::string> args = {"vsxenvmond"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxenvmond", args, kAgentLog, agent_env()));
    if (c.runs) {
        ASSERT_TRUE(eventually([&] { return fs::exists(kHealth + "/irc"); }, 30s)) << read_file(kAgentLog);
        EXPECT_TRUE(agent.running());
        // Its start-up (with the first poll) is over once it handles SIGTERM.
        ASSERT_TRUE(eventually([&] { return agent.catches(SIGTERM); }, 30s)) << read_file(kAgentLog);
        agent.signal(SIGTERM);
        EXPECT_NE(agent.wait(20s), -1);
        EXPECT_FALSE(fs::exists(kHealth)) << "the agent removes its objects at exit";
    } else {
        EXPECT_NE(agent.wait(20s), -1) << "the agent ends";
        EXPECT_FALSE(fs::exists(kHealth + "/health"));
    }
    const std::string log = read_file(kAgentLog);
    for (const std::string &line : c.log_lines)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

const std::string kUsageLine = "  -t arg : Configure traps:\n";

INSTANTIATE_TEST_SUITE_P(
    Table, EnvmondStart,
    ::testing::Values(
        StartCase{"NoArgument", {}, "", false,
                  {"vsxenvmond: Insufficient parameters  (PEER3001)\n", "USAGE vsxenvmond: \n", kUsageLine,
                   " Arguments are less \n"}},
        StartCase{"IgnorePeerExitAlone", {"-i"}, "", true, {"simulated platform: profile /tmp/sim/machine.json"}},
        StartCase{"SetsOtherWord", {"-s", "maybe"}, "", false,
                  {"vsxenvmond: Bad set argument: maybe  (PEER3005)\n"}},
        StartCase{"TrapsOtherWord", {"-t", "maybe"}, "", false,
                  {"vsxenvmond: Bad trap argument: maybe  (PEER3005)\n"}},
        StartCase{"SetsAndTrapsOK", {"-s", "OK", "-t", "NOT_OK"}, "", true, {}},
        StartCase{"NegativePoll", {"-p", "-1"}, "", false, {"vsxenvmond: Invalid polling rate  (PEER3002)\n"}},
        StartCase{"UnknownOption", {"-q"}, "", false,
                  {"vsxenvmond: Unknown command line option: q  (PEER3022)\n", kUsageLine}},
        StartCase{"Help", {"-h"}, "", false, {kUsageLine}},
        StartCase{"OptionXIgnored", {"-x", "5"}, "", true, {}},
        StartCase{"NoCcsm", {"-i"}, "ccsm", true,
                  {"WARNING: Cannot open /dev/vdnhealth/ccsm.\n",
                   "##### get_driver_variables: ioctl dev_csm CSM_GET_CSM_STATUS failed. return code = -1, errno = "}},
        StartCase{"NoCecc", {"-i"}, "cecc", true, {"WARNING: Cannot open /dev/vdnhealth/cecc.\n"}},
        StartCase{"NoCasr", {"-i"}, "casr", true, {"WARNING: Cannot open /dev/vdnhealth/casr.\n"}},
        StartCase{"NoCevt", {"-i"}, "cevt", true, {"WARNING: Cannot open /dev/vdnhealth/cevt.\n"}},
        StartCase{"NoCdt", {"-i"}, "cdt", true, {"WARNING: Cannot open /dev/vdnhealth/cdt.\n"}}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// Without crom: six attempts, five simulated waits of no time (real ones
// would outlast the wait below), then the end; the other nodes are never
// opened.
TEST(EnvmondCrom, SixAttemptsThenTheEnd)
{
    install_envmond_machine([](json &p) { without_node(p, "crom"); });
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxenvmond", {"vsxenvmond", "-i"}, kAgentLog, agent_env()));
    EXPECT_NE(agent.wait(20s), -1) << read_file(kAgentLog);
    EXPECT_NE(read_file(kAgentLog).find("ERROR: Failed to open /dev/vdnhealth/crom.\n"), std::string::npos)
        << read_file(kAgentLog);
    EXPECT_FALSE(fs::exists(kHealth + "/health"));
    const std::string requests = sim_log("requests");
    EXPECT_EQ(count_of(requests, "open /dev/vdnhealth/crom = -1"), 6u) << requests;
    EXPECT_EQ(count_of(requests, "open /dev/vdnhealth/ccsm"), 0u) << requests;
}

// With -p 0 the poll time is the one second the skeleton makes of it.
TEST(EnvmondPollTime, ZeroIsOneSecond)
{
    install_envmond_machine();
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxenvmond", {"vsxenvmond", "-p", "0"}, kAgentLog, agent_env()));
    ASSERT_TRUE(eventually([&] { return fs::exists(kHealth + "/irc"); }, 30s)) << read_file(kAgentLog);
    obj_rec *object = read_obj_file((kHealth + "/OsCommon").c_str());
    ASSERT_NE(object, nullptr);
    int32_t seconds = 0;
    std::memcpy(&seconds, item_value(&obj_items(object)[0]), sizeof seconds);
    EXPECT_EQ(seconds, 1);
    free_obj(object);
    agent.signal(SIGTERM);
    agent.wait(20s);
}

}  // namespace
