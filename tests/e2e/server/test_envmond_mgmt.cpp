// End to end: the management information of vsxenvmond on the bundled
// simulated server, .6.2.12 walked through snmpd, and the UID light turned
// on, off or blinking by snmpset as the simulated server's state and
// request log show it; without cdt the light is unknown and never set.
#include <gtest/gtest.h>

#include <algorithm>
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

const std::string kMgmt = kEnterprise + ".6.2.12.";
const std::string kUid = kMgmt + "3.0";
const std::string kHealth = std::string(VSX_REGISTRY_ROOT) + "/health";
const std::string kEnvmondLog = Stack::log_path("vsxenvmond");
constexpr char kSetRequest[] = "cdt: command 1503 instance 0 parameters 1 ";

class EnvmondMgmt : public ::testing::Test {
protected:
    Stack stack;
    Child envmond;

    // The bundled server, changed by edit; the stack and the agent, until
    // the UID is served.
    void start(const std::function<void(json &)> &edit = {})
    {
        install_machine("server", [&](json &profile) {
            profile["sleep_scale"] = 0;
            if (edit)
                edit(profile);
        });
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(envmond, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                             [] { return fs::exists(kHealth + "/mgmt_info"); }, &why))
            << why;
        ASSERT_TRUE(eventually([&] { return stack.get(kUid).find("INTEGER: ") != std::string::npos; }, 20s))
            << logs();
    }
    static std::string requests() { return read_file(kSimMachineState + "/requests.log"); }
    // Set requests of the light (1503 with 1 and 1, 2 or 3).
    static size_t set_requests()
    {
        const std::string log = requests();
        return count_of(log, std::string(kSetRequest) + "1 ") + count_of(log, std::string(kSetRequest) + "2 ") +
               count_of(log, std::string(kSetRequest) + "3 ");
    }
    // The light in the run's state; "" while no SET changed it.
    static std::string light()
    {
        const json doc = json::parse(read_file(kSimMachineState + "/state.json"), nullptr, false);
        const json *s = &doc;
        for (const char *key : {"management", "uid", "state"})
            s = s && s->is_object() && s->contains(key) ? &(*s)[key] : nullptr;
        return s && s->is_string() ? s->get<std::string>() : "";
    }
    std::string logs()
    {
        return "--- agent:\n" + read_file(kEnvmondLog) + "--- peer:\n" + read_file(Stack::log_path("vsxhostgated")) +
               "--- requests:\n" + requests();
    }
};

TEST_F(EnvmondMgmt, WalksTheBundledDisplayAndLight)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto walk = walk_values(stack, ".6.2.12");
    expect_rows(walk, {
                          {"vdnHeMgmtDisplayType", ".6.2.12.1.0", "INTEGER: 3"},
                          {"vdnHeMgmtDisplayText", ".6.2.12.2.0", "\"\""},
                          {"vdnHeMgmtUID", ".6.2.12.3.0", "INTEGER: 4"},
                      });
    EXPECT_EQ(walk.size(), 3u);
    EXPECT_EQ(read_file(kEnvmondLog).find("poll_mgmt_info not built yet"), std::string::npos);
}

// The light off: blinking by SET, with one set request (1, 3); then on;
// then on again, which sends nothing. Values that are no light state and
// the read-only text are refused and leave the light alone.
TEST_F(EnvmondMgmt, SetsTheLight)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(stack.set(kUid, "i 5"), 0) << logs();
    EXPECT_EQ(light(), "blinking");
    EXPECT_EQ(set_requests(), 1u) << requests();
    EXPECT_EQ(count_of(requests(), std::string(kSetRequest) + "3 length 5"), 1u) << requests();
    EXPECT_NE(requests().find("cdt: uid: off -> blinking\n"), std::string::npos) << requests();
    EXPECT_NE(stack.get(kUid).find("INTEGER: 5"), std::string::npos) << stack.get(kUid);

    ASSERT_EQ(stack.set(kUid, "i 3"), 0) << logs();
    EXPECT_EQ(light(), "on");
    EXPECT_EQ(set_requests(), 2u) << requests();
    ASSERT_EQ(stack.set(kUid, "i 3"), 0) << logs();
    EXPECT_EQ(set_requests(), 2u) << "already on\n" << requests();

    for (const char *refused : {"i 1", "i 2", "i 7", "i 0", "i -1"})
        EXPECT_NE(stack.set(kUid, refused), 0) << refused;
    EXPECT_NE(stack.set(kMgmt + "2.0", "s text"), 0) << "the display text is read-only";
    EXPECT_NE(stack.set(kMgmt + "1.0", "i 1"), 0) << "the display type is read-only";
    EXPECT_EQ(set_requests(), 2u) << requests();
    EXPECT_EQ(light(), "on");
    // A poll later the agent shows the light as the firmware reports it.
    ASSERT_TRUE(eventually([&] { return stack.get(kUid).find("INTEGER: 3") != std::string::npos; }, 5s));
}

// The light already on at start: a SET of on sends no set request.
TEST_F(EnvmondMgmt, OnWhileOnSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start([](json &p) { p["management"]["uid"]["state"] = "on"; }));
    EXPECT_NE(stack.get(kUid).find("INTEGER: 3"), std::string::npos) << stack.get(kUid);
    ASSERT_EQ(stack.set(kUid, "i 3"), 0) << logs();
    EXPECT_EQ(set_requests(), 0u) << requests();
    EXPECT_EQ(light(), "");
}

// Without the cdt node: no display, the light unknown, every SET refused.
TEST_F(EnvmondMgmt, WithoutDataTables)
{
    ASSERT_NO_FATAL_FAILURE(start([](json &p) {
        json &nodes = p["health_driver"]["nodes"];
        nodes.erase(std::remove(nodes.begin(), nodes.end(), "cdt"), nodes.end());
    }));
    const auto walk = walk_values(stack, ".6.2.12");
    expect_rows(walk, {
                          {"vdnHeMgmtDisplayType", ".6.2.12.1.0", "INTEGER: 1"},
                          {"vdnHeMgmtUID", ".6.2.12.3.0", "INTEGER: 2"},
                      });
    for (const char *value : {"i 3", "i 4", "i 5"})
        EXPECT_NE(stack.set(kUid, value), 0) << value;
    EXPECT_NE(stack.get(kUid).find("INTEGER: 2"), std::string::npos);
}

}  // namespace
