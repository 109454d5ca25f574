// End-to-end tests of the health agent's redundant fans on the simulated
// server: the bundled server's three pairs walked through snmpd, and traps
// 6035 to 6039 at snmptrapd, each once with its fan's variables, as an
// operator changes the fans with vsxsim; on server-rich, fans beyond the
// twentieth are served but never trapped.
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
const std::string kFanTable = ".6.2.6.7.1.";

// The OID of a fan's column (1-10) below the enterprise.
std::string fan_column(int arc, int fan)
{
    return kFanTable + std::to_string(arc) + ".1." + std::to_string(fan);
}

class EnvmondFans : public ::testing::Test {
protected:
    Stack stack;
    Child envmond;

    void start(const std::string &profile_name, int fans, const std::function<void(json &)> &edit = {})
    {
        install_machine(profile_name, [&](json &profile) {
            profile["sleep_scale"] = 0;
            if (edit)
                edit(profile);
        });
        const std::string last = kHealth + "/redundantfan.1." + std::to_string(fans);
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(envmond, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                             [&] { return fs::exists(last); }, &why))
            << why;
        ASSERT_TRUE(eventually([&] { return shows(fan_column(2, fans), "INTEGER"); }, 20s)) << logs();
    }
    void inject(const std::string &key, const std::string &value)
    {
        std::string out;
        ASSERT_EQ(sim_inject(key, value, &out), 0) << key << ": " << out;
    }
    // The value at oid, waited for: a trap may reach snmptrapd before the
    // peer serves the poll's rewritten file.
    bool shows(const std::string &oid, const std::string &value)
    {
        return eventually([&] { return stack.get(kEnterprise + oid).find(value) != std::string::npos; }, 10s);
    }
    std::string logs()
    {
        return "--- vsxenvmond:\n" + read_file(Stack::log_path("vsxenvmond")) + "--- peer:\n" +
               read_file(Stack::log_path("vsxhostgated"));
    }
    // Waits for the count-th trap of that number, then a little longer, and
    // checks that no further one came.
    void expect_traps(long number, size_t count)
    {
        ASSERT_TRUE(eventually([&] { return Stack::received_traps_of(number).size() >= count; }, 20s))
            << number << "\n" << logs();
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(Stack::received_traps_of(number).size(), count) << number;
    }
    // The fan-table variables of the last trap of that number, in order.
    static std::vector<std::string> fan_vars(long number)
    {
        std::vector<std::string> out;
        const auto traps = Stack::received_traps_of(number);
        if (traps.empty())
            return out;
        const std::string prefix = "." + kEnterprise + kFanTable;
        for (const std::string &v : traps.back().vars)
            if (v.rfind(prefix, 0) == 0)
                out.push_back(v.substr(prefix.size()));
        return out;
    }
};

// Three pairs, each fan naming the other as its partner, all ok.
TEST_F(EnvmondFans, WalkShowsTheBundledPairs)
{
    ASSERT_NO_FATAL_FAILURE(start("server", 6));
    const auto rows = walk_values(stack, ".6.2.6.7");
    size_t served = 0;
    for (const auto &[oid, value] : rows)
        served += oid.rfind(kFanTable, 0) == 0 ? 1 : 0;
    EXPECT_EQ(served, 60u) << "ten columns of six fans";
    expect_rows(rows, {
                          {"vdnHeFltTolFanChassis", fan_column(1, 1), "INTEGER: 1"},
                          {"vdnHeFltTolFanIndex", fan_column(2, 6), "INTEGER: 6"},
                          {"vdnHeFltTolFanLocale", fan_column(3, 1), "INTEGER: 3"},
                          {"vdnHeFltTolFanLocale", fan_column(3, 3), "INTEGER: 12"},
                          {"vdnHeFltTolFanLocale", fan_column(3, 6), "INTEGER: 4"},
                          {"vdnHeFltTolFanPresent", fan_column(4, 2), "INTEGER: 3"},
                          {"vdnHeFltTolFanType", fan_column(5, 2), "INTEGER: 2"},
                          {"vdnHeFltTolFanSpeed", fan_column(6, 2), "INTEGER: 2"},
                          {"vdnHeFltTolFanRedundant", fan_column(7, 4), "INTEGER: 3"},
                          {"vdnHeFltTolFanRedundantPartner", fan_column(8, 3), "INTEGER: 4"},
                          {"vdnHeFltTolFanRedundantPartner", fan_column(8, 4), "INTEGER: 3"},
                          {"vdnHeFltTolFanCondition", fan_column(9, 5), "INTEGER: 2"},
                          {"vdnHeFltTolFanHotPlug", fan_column(10, 5), "INTEGER: 3"},
                      });
    std::this_thread::sleep_for(2s);
    for (long trap : {6035, 6036, 6037, 6038, 6039})
        EXPECT_TRUE(Stack::received_traps_of(trap).empty()) << trap;
}

// Fan 2 faults while fan 1 works: 6035 for fan 2 and 6037 (the pair needs
// both) on fan 1; then fan 1 is pulled: 6039 for it and 6036 for fan 2,
// which has no working partner left.
TEST_F(EnvmondFans, FaultWithAndWithoutWorkingPartner)
{
    ASSERT_NO_FATAL_FAILURE(start("server", 6));
    ASSERT_NO_FATAL_FAILURE(inject("fans.list.1.fault", "true"));
    ASSERT_NO_FATAL_FAILURE(expect_traps(6035, 1));
    EXPECT_EQ(fan_vars(6035), (std::vector<std::string>{"1.1.2 = INTEGER: 1", "2.1.2 = INTEGER: 2"}));
    ASSERT_NO_FATAL_FAILURE(expect_traps(6037, 1));
    EXPECT_EQ(fan_vars(6037), (std::vector<std::string>{"1.1.1 = INTEGER: 1"})) << "on fan 1's object";
    EXPECT_TRUE(shows(fan_column(9, 2), "INTEGER: 3"));
    EXPECT_TRUE(shows(fan_column(9, 1), "INTEGER: 2"));

    ASSERT_NO_FATAL_FAILURE(inject("fans.list.0.present", "false"));
    ASSERT_NO_FATAL_FAILURE(expect_traps(6036, 1));
    EXPECT_EQ(fan_vars(6036), (std::vector<std::string>{"1.1.2 = INTEGER: 1", "2.1.2 = INTEGER: 2"}));
    ASSERT_NO_FATAL_FAILURE(expect_traps(6039, 1));
    EXPECT_EQ(fan_vars(6039), (std::vector<std::string>{"1.1.1 = INTEGER: 1", "2.1.1 = INTEGER: 1"}));
    EXPECT_TRUE(shows(fan_column(9, 2), "INTEGER: 4"));
    EXPECT_TRUE(shows(fan_column(4, 1), "INTEGER: 2"));
    EXPECT_EQ(Stack::received_traps_of(6037).size(), 1u) << "the pair stays lost: no second 6037";
}

// A fan absent at start-up (seeded, no trap) inserted, then removed: one
// 6038, then one 6039.
TEST_F(EnvmondFans, InsertThenRemove)
{
    ASSERT_NO_FATAL_FAILURE(start("server", 6, [](json &p) { p["fans"]["list"][4]["present"] = false; }));
    EXPECT_TRUE(shows(fan_column(4, 5), "INTEGER: 2"));
    ASSERT_NO_FATAL_FAILURE(inject("fans.list.4.present", "true"));
    ASSERT_NO_FATAL_FAILURE(expect_traps(6038, 1));
    EXPECT_EQ(fan_vars(6038), (std::vector<std::string>{"1.1.5 = INTEGER: 1", "2.1.5 = INTEGER: 5"}));
    EXPECT_TRUE(Stack::received_traps_of(6039).empty());
    ASSERT_NO_FATAL_FAILURE(inject("fans.list.4.present", "false"));
    ASSERT_NO_FATAL_FAILURE(expect_traps(6039, 1));
    EXPECT_EQ(Stack::received_traps_of(6038).size(), 1u);
}

// server-rich: 24 fans in groups of three that need two. A fault on fan 22
// is published but sends nothing; the same on fan 20 sends 6035 (and no
// 6037: its group still has two working fans).
TEST_F(EnvmondFans, RichServerFansBeyondTheTwentiethNeverTrap)
{
    ASSERT_NO_FATAL_FAILURE(start("server-rich", 24));
    const auto rows = walk_values(stack, ".6.2.6.7");
    expect_rows(rows, {
                          {"fan 24's partner: the first of its group", fan_column(8, 24), "INTEGER: 22"},
                          {"fan 21's partner", fan_column(8, 21), "INTEGER: 19"},
                          {"fan 24's condition", fan_column(9, 24), "INTEGER: 2"},
                      });
    ASSERT_NO_FATAL_FAILURE(inject("fans.list.21.fault", "true"));
    ASSERT_TRUE(eventually([&] { return shows(fan_column(9, 22), "INTEGER: 3"); }, 20s)) << logs();
    ASSERT_NO_FATAL_FAILURE(inject("fans.list.19.fault", "true"));
    ASSERT_NO_FATAL_FAILURE(expect_traps(6035, 1));
    EXPECT_EQ(fan_vars(6035), (std::vector<std::string>{"1.1.20 = INTEGER: 1", "2.1.20 = INTEGER: 20"}));
    EXPECT_TRUE(Stack::received_traps_of(6037).empty());
}

}  // namespace
