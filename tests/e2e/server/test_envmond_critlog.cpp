// End-to-end tests of the health agent's critical error log on the
// simulated server, with the standard equipment agent vsxinventd beside it
// (it makes the shared segment): the log's status and entry rows through
// snmpd, the condition, the SET that marks an entry repaired (cecc request
// 37), the processor mark of a type-37 entry that vsxinventd publishes with
// trap 1001, and the reduced log while an event log is present.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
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

const std::string kHealth = std::string(VSX_REGISTRY_ROOT) + "/health";
const std::string kStdeq = std::string(VSX_REGISTRY_ROOT) + "/stdeq";
const std::string kEnvmondLog = Stack::log_path("vsxenvmond");
const std::string kCritStatus = kEnterprise + ".6.2.2.4.1.2.1";
// Type 37, slot 2 (info 4), socket 2 (info 5), not repaired, no time.
const char kThresholdEntry[] = R"({"type":37, "info":"02 02 00 00"})";
const char kAbend[] = "Kernel panic: Aiee, killing interrupt handler! In interrupt handler - not syncing";

class EnvmondCritLog : public ::testing::Test {
protected:
    Stack stack;
    Child inventd;
    Child envmond;

    // The bundled server (changed by change) with the critical entry at
    // index 0; vsxinventd first, so that the segment is there for the
    // health agent's first poll; then vsxenvmond, until both are connected.
    void start(const std::function<void(json &)> &change = {})
    {
        install_machine("server", [&](json &profile) {
            profile["sleep_scale"] = 0;
            processors_in_slots(profile);
            if (change)
                change(profile);
        });
        int status = -1;
        const std::string out = run_capture("VSX_SIM=" + kSimMachine + " " + bin_dir() +
                                                "/vsxsim inject crom.memory_log.critical.entries.0 '" +
                                                kThresholdEntry + "' 2>&1",
                                            &status);
        ASSERT_EQ(status, 0) << out;
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(inventd, "vsxinventd", {"-p", "1"}, sim_machine_env(),
                                             [] { return fs::exists(kStdeq + "/common.1"); }, &why))
            << why;
        ASSERT_TRUE(stack.start_another_agent(envmond, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                              [] { return true; }, &why))
            << why << logs();
        ASSERT_TRUE(eventually(
            [&] { return stack.get(kEnterprise + ".6.2.2.1.0").find("INTEGER") != std::string::npos; }, 20s))
            << logs();
        // The unit of the processor in slot 2, socket 2.
        const auto cpus = walk_values(stack, ".1.2.2.1.1");
        for (const auto &[oid, value] : cpus) {
            const std::string unit = oid.substr(oid.rfind('.') + 1);
            if (oid == ".1.2.2.1.1.2." + unit && value == "Counter32: 2" && cpus.count(".1.2.2.1.1.9." + unit) &&
                cpus.at(".1.2.2.1.1.9." + unit) == "Counter32: 2")
                cpu_status_ = kEnterprise + ".1.2.2.1.1.6." + unit;
        }
        std::string rows;
        for (const auto &[oid, value] : cpus)
            rows += oid + " = " + value + "\n";
        ASSERT_FALSE(cpu_status_.empty()) << "no processor in slot 2, socket 2:\n" << rows;
    }

    std::string cpu_status_;   // vdnSeCpuStatus of the processor in slot 2, socket 2
    std::map<std::string, std::string> log_rows() { return walk_values(stack, ".6.2.2"); }
    bool shows(const std::string &oid, const std::string &value)
    {
        return stack.get(oid).find(value) != std::string::npos;
    }
    std::string logs()
    {
        return "--- vsxenvmond:\n" + read_file(kEnvmondLog) + "--- vsxinventd:\n" +
               read_file(Stack::log_path("vsxinventd")) + "--- peer:\n" + read_file(Stack::log_path("vsxhostgated"));
    }
    static std::string requests() { return read_file(kSimMachineState + "/requests.log"); }
};

// An unrepaired type-37 entry: the log and the agent degraded, the entry's
// row, the abnormal-end message, one trap 1001 for the processor of slot 2,
// socket 2; marked repaired by SET: cecc request 37, ok again on the next
// poll, and the processor ok again.
TEST_F(EnvmondCritLog, ThresholdEntryDegradesMarksAndIsRepaired)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string desc =
        "STRING: \"!   00/00/2000 12am A CPU has passed an internal corrected error threshold (slot 2, cpu 2).\"";
    expect_rows(log_rows(), {
                                {"vdnHeCritLogSupported", ".6.2.2.1.0", "INTEGER: 3"},
                                {"vdnHeCritLogCondition", ".6.2.2.2.0", "INTEGER: 3"},
                                {"vdnHeLastCritErrorAbendMsg", ".6.2.2.3.0", std::string("STRING: \"") + kAbend + "\""},
                                {"vdnHeCriticalErrorIndex", ".6.2.2.4.1.1.1", "INTEGER: 0"},
                                {"vdnHeCriticalErrorStatus", ".6.2.2.4.1.2.1", "INTEGER: 1"},
                                {"vdnHeCriticalErrorType", ".6.2.2.4.1.3.1", "INTEGER: 39"},
                                {"vdnHeCriticalErrorTime", ".6.2.2.4.1.4.1", "Hex-STRING: 00 00 00 "},
                                {"vdnHeCriticalErrorInfo", ".6.2.2.4.1.5.1", "Hex-STRING: 02 02 00 00 "},
                                {"vdnHeCriticalErrorDesc", ".6.2.2.4.1.6.1", desc},
                            });
    EXPECT_FALSE(has_prefix(log_rows(), ".6.2.2.4.1.1.2")) << "the empty entries have no row";
    EXPECT_TRUE(shows(kEnterprise + ".6.1.3.0", "INTEGER: 3"));

    ASSERT_TRUE(eventually([] { return !Stack::received_traps_of(1001).empty(); }, 20s)) << logs();
    EXPECT_TRUE(eventually([&] { return shows(cpu_status_, ": 3"); }, 10s)) << stack.get(cpu_status_);
    const auto traps = Stack::received_traps_of(1001);
    ASSERT_EQ(traps.size(), 1u);
    std::string vars;
    for (const std::string &v : traps[0].vars)
        vars += v + "\n";
    const std::string unit = cpu_status_.substr(cpu_status_.rfind('.'));
    EXPECT_NE(vars.find("." + kEnterprise + ".1.2.2.1.1.2" + unit + " = INTEGER: 2\n"), std::string::npos) << vars;
    EXPECT_NE(vars.find("." + kEnterprise + ".1.2.2.1.1.9" + unit + " = INTEGER: 2\n"), std::string::npos) << vars;

    // Only 2 is taken.
    EXPECT_NE(stack.set(kCritStatus, "i 1"), 0);
    EXPECT_EQ(requests().find("cecc: mark repaired"), std::string::npos);
    ASSERT_EQ(stack.set(kCritStatus, "i 2"), 0) << logs();
    EXPECT_NE(requests().find("cecc: mark repaired critical entry 0\n"), std::string::npos) << requests();
    EXPECT_TRUE(shows(kCritStatus, "INTEGER: 2"));
    EXPECT_TRUE(eventually([&] { return shows(kEnterprise + ".6.2.2.2.0", "INTEGER: 2"); }, 10s)) << logs();
    EXPECT_TRUE(eventually([&] { return shows(kEnterprise + ".6.1.3.0", "INTEGER: 2"); }, 10s));
    EXPECT_TRUE(eventually([&] { return shows(cpu_status_, ": 2"); }, 10s)) << stack.get(cpu_status_);
    EXPECT_TRUE(shows(kEnterprise + ".6.2.2.4.1.6.1", "STRING: \"  "));
    EXPECT_EQ(Stack::received_traps_of(1001).size(), 1u);
}

// With an event log present only the status objects: the log present, its
// condition other, no abnormal-end message, no entry rows, no marks.
TEST_F(EnvmondCritLog, EventLogPresentKeepsTheStatusOnly)
{
    ASSERT_NO_FATAL_FAILURE(start([](json &p) { p["event_log"]["present"] = 1; }));
    const auto rows = log_rows();
    expect_rows(rows, {
                          {"vdnHeCritLogSupported", ".6.2.2.1.0", "INTEGER: 3"},
                          {"vdnHeCritLogCondition", ".6.2.2.2.0", "INTEGER: 1"},
                          {"vdnHeLastCritErrorAbendMsg", ".6.2.2.3.0", "\"\""},
                      });
    EXPECT_FALSE(has_prefix(rows, ".6.2.2.4.")) << "no entry rows";
    EXPECT_FALSE(fs::exists(kHealth + "/crit_log.1"));
    EXPECT_TRUE(shows(cpu_status_, ": 2"));
}

}  // namespace
