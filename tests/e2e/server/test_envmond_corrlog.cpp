// End-to-end tests of the health agent's correctable memory log on the
// bundled server (memory type 7, threshold 5): entries injected into the
// simulated ROM's log as an operator would with vsxsim, served through
// snmpd, traps 6029 and 6016 at snmptrapd, and the SET that clears an
// entry's count through cecc.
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
const std::string kStatus = kEnterprise + ".6.2.3.1.0";
const std::string kCondition = kEnterprise + ".6.2.3.2.0";
const std::string kThreshold = kEnterprise + ".6.2.3.5.0";
const std::string kEntry = kEnterprise + ".6.2.3.4.1.";

std::string column(int arc, int n)
{
    return kEntry + std::to_string(arc) + "." + std::to_string(n);
}

// Module 3 of the system board (slot 0), bank 0x40.
std::string replace_entry(int count)
{
    return R"({"count": )" + std::to_string(count) +
           R"(, "time": "2003-04-17 13", "syndrome": "0x0300", "ddr": "0x0040"})";
}

void inject(const std::string &key, const std::string &value)
{
    int status = -1;
    const std::string out =
        run_capture("VSX_SIM=" + kSimMachine + " " + bin_dir() + "/vsxsim inject " + key + " '" + value + "' 2>&1",
                    &status);
    ASSERT_EQ(status, 0) << key << ": " << out;
}

// The count of a correctable entry as the simulated ROM keeps it.
int64_t sim_count(int index)
{
    const json doc = json::parse(read_file(kSimMachineState + "/state.json"), nullptr, false);
    const json *v = doc.is_object() ? &doc : nullptr;
    for (const char *key : {"crom", "memory_log", "correctable", "entries"})
        v = v && v->is_object() && v->contains(key) ? &(*v)[key] : nullptr;
    if (!v || !v->is_array() || v->size() <= static_cast<size_t>(index) || !(*v)[index].is_object())
        return -1;
    return (*v)[index].value("count", -1);
}

class EnvmondCorrLog : public ::testing::Test {
protected:
    Stack stack;
    Child agent;

    void start()
    {
        install_machine("server", [](json &profile) { profile["sleep_scale"] = 0; });
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(agent, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                             [] { return fs::exists(kHealth + "/corr_log_status"); }, &why))
            << why;
        ASSERT_TRUE(eventually([&] { return is(kStatus, "INTEGER: 4"); }, 20s)) << logs();
    }
    bool is(const std::string &oid, const std::string &value)
    {
        return stack.get(oid).find(value) != std::string::npos;
    }
    std::string logs()
    {
        return "--- agent:\n" + read_file(Stack::log_path("vsxenvmond")) + "--- peer:\n" +
               read_file(Stack::log_path("vsxhostgated"));
    }
};

// An entry at the threshold: a "!" description naming the module, from the
// next poll condition 3 and one trap 6029; the clear through cecc 38 blanks
// the mark and brings ok back, after which the next entry at the threshold
// traps again. A value of 1, and an entry turned empty, are refused.
TEST_F(EnvmondCorrLog, ReplaceTrapAndClear)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(is(kCondition, "INTEGER: 2"));
    EXPECT_TRUE(is(kThreshold, "INTEGER: 5")) << stack.get(kThreshold);
    EXPECT_FALSE(has_prefix(walk_values(stack, ".6.2.3.4"), ".6.2.3.4.1.")) << "four empty entries";

    ASSERT_NO_FATAL_FAILURE(inject("crom.memory_log.correctable.entries.0", replace_entry(5)));
    ASSERT_TRUE(eventually([&] { return is(column(6, 0), "STRING: \"!"); }, 20s)) << stack.get(column(6, 0));
    EXPECT_TRUE(is(column(6, 0), "04/17/2003  1pm\tSystem board, Replace Memory Module in Pair 3"))
        << stack.get(column(6, 0));
    EXPECT_TRUE(is(column(1, 0), "INTEGER: 0"));
    EXPECT_TRUE(is(column(2, 0), "INTEGER: 5"));
    EXPECT_TRUE(is(column(4, 0), "00 40")) << stack.get(column(4, 0));
    EXPECT_TRUE(is(column(5, 0), "03 00")) << stack.get(column(5, 0));

    ASSERT_TRUE(eventually([&] { return is(kCondition, "INTEGER: 3"); }, 20s)) << logs();
    EXPECT_TRUE(is(kEnterprise + ".6.1.3.0", "INTEGER: 3"));
    ASSERT_TRUE(eventually([&] { return Stack::received_traps_of(6029).size() == 1; }, 20s)) << logs();
    std::this_thread::sleep_for(3s);   // three more polls in condition 3
    EXPECT_EQ(Stack::received_traps_of(6029).size(), 1u);

    EXPECT_NE(stack.set(column(2, 0), "i 1"), 0) << "only 0 clears";
    EXPECT_EQ(sim_count(0), 5);
    const std::string before = read_file(kSimMachineState + "/requests.log");
    ASSERT_EQ(stack.set(column(2, 0), "i 0"), 0) << logs();
    const std::string asked = read_file(kSimMachineState + "/requests.log").substr(before.size());
    EXPECT_EQ(count_of(asked, "cecc: clear count of correctable entry 0\n"), 1u) << asked;
    EXPECT_EQ(sim_count(0), 0);
    const std::string cleared = stack.get(column(6, 0));
    EXPECT_EQ(cleared.find("STRING: \"!"), std::string::npos) << cleared;
    EXPECT_NE(cleared.find("Memory Module in Pair 3"), std::string::npos) << cleared;
    EXPECT_TRUE(is(column(2, 0), "INTEGER: 0"));
    ASSERT_TRUE(eventually([&] { return is(kCondition, "INTEGER: 2"); }, 20s)) << logs();

    // Index 2 is the third entry of the walk from index 0 downwards.
    ASSERT_NO_FATAL_FAILURE(inject("crom.memory_log.correctable.entries.2", replace_entry(6)));
    ASSERT_TRUE(eventually([&] { return Stack::received_traps_of(6029).size() == 2; }, 20s)) << logs();
    EXPECT_TRUE(is(column(1, 2), "INTEGER: 2"));

    ASSERT_NO_FATAL_FAILURE(inject("crom.memory_log.correctable.entries.2", "0000000000000000"));
    ASSERT_TRUE(eventually([&] { return is(kCondition, "INTEGER: 2"); }, 20s)) << logs();
    EXPECT_NE(stack.set(column(2, 2), "i 0"), 0) << "the entry is empty now";
    EXPECT_TRUE(is(column(2, 2), "INTEGER: 6")) << "the object keeps its last contents";
    EXPECT_EQ(Stack::received_traps_of(6029).size(), 2u);
}

// The ROM turning the log off after a poll that found it on: one trap 6016
// with the log's status.
TEST_F(EnvmondCorrLog, DisabledTrapOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(inject("ecc.enabled", "0"));
    ASSERT_TRUE(eventually([&] { return is(kStatus, "INTEGER: 3"); }, 20s)) << logs();
    EXPECT_TRUE(is(kCondition, "INTEGER: 3"));
    ASSERT_TRUE(eventually([&] { return Stack::received_traps_of(6016).size() == 1; }, 20s)) << logs();
    std::this_thread::sleep_for(3s);
    const auto traps = Stack::received_traps_of(6016);
    ASSERT_EQ(traps.size(), 1u);
    bool with_status = false;
    for (const std::string &var : traps[0].vars)
        with_status = with_status || var.find(".6.2.3.1") != std::string::npos;
    EXPECT_TRUE(with_status) << "the status item rides along";
}

}  // namespace
