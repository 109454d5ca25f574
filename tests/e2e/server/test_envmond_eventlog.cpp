// End-to-end tests of the health agent's event log on the simulated server
// with the event log switched on, vsxinventd beside it (it makes the shared
// segment): the walk of the log's rows through snmpd, trap 6046 at
// snmptrapd after an accelerator parity entry appears, and a processor
// correctable-error entry that vsxinventd publishes with trap 1001.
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
const std::string kCondition = kEnterprise + ".6.2.11.2.0";

class EnvmondEventLog : public ::testing::Test {
protected:
    Stack stack;
    Child inventd;
    Child envmond;

    void start()
    {
        install_machine("server", [&](json &profile) {
            profile["sleep_scale"] = 0;
            profile["event_log"]["present"] = 1;
            processors_in_slots(profile);
        });
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(inventd, "vsxinventd", {"-p", "1"}, sim_machine_env(),
                                             [] { return fs::exists(kStdeq + "/common.1"); }, &why))
            << why;
        ASSERT_TRUE(stack.start_another_agent(envmond, "vsxenvmond", {"-p", "1"}, sim_machine_env(),
                                              [] { return true; }, &why))
            << why << logs();
        ASSERT_TRUE(eventually([&] { return shows(kCondition, "INTEGER"); }, 20s)) << logs();
    }
    // Adds an entry to the run's log (after the bundled two).
    void inject_entry(int index, const std::string &entry)
    {
        int status = -1;
        const std::string out = run_capture("VSX_SIM=" + kSimMachine + " " + bin_dir() +
                                                "/vsxsim inject event_log.entries." + std::to_string(index) + " '" +
                                                entry + "' 2>&1",
                                            &status);
        ASSERT_EQ(status, 0) << out;
    }
    bool shows(const std::string &oid, const std::string &value) { return stack.get(oid).find(value) != std::string::npos; }
    std::string logs()
    {
        return "--- vsxenvmond:\n" + read_file(kEnvmondLog) + "--- vsxinventd:\n" +
               read_file(Stack::log_path("vsxinventd")) + "--- peer:\n" + read_file(Stack::log_path("vsxhostgated"));
    }
};

// The bundled informational entries as rows; then an accelerator cache
// parity entry (class 4, code 1) of severity 9: the log degraded and one
// trap 6046.
TEST_F(EnvmondEventLog, WalkAndAcceleratorParityTrap)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto rows = walk_values(stack, ".6.2.11");
    expect_rows(rows, {
                          {"vdnHeEventLogSupported", ".6.2.11.1.0", "INTEGER: 3"},
                          {"vdnHeEventLogCondition", ".6.2.11.2.0", "INTEGER: 2"},
                          {"vdnHeEventLogEntryNumber", ".6.2.11.3.1.1.1", "INTEGER: 1"},
                          {"vdnHeEventLogEntrySeverity", ".6.2.11.3.1.2.1", "INTEGER: 2"},
                          {"vdnHeEventLogEntryClass", ".6.2.11.3.1.3.1", "INTEGER: 3"},
                          {"vdnHeEventLogEntryCode", ".6.2.11.3.1.4.1", "INTEGER: 4"},
                          {"vdnHeEventLogEntryCount", ".6.2.11.3.1.5.1", "INTEGER: 1"},
                          {"vdnHeEventLogInitialTime", ".6.2.11.3.1.6.1", "Hex-STRING: 07 D3 04 11 0D 05 "},
                          {"vdnHeEventLogErrorDesc", ".6.2.11.3.1.8.1",
                           "STRING: \"Memory Cartridge Inserted (Slot 1)\""},
                          {"vdnHeEventLogEntryNumber", ".6.2.11.3.1.1.2", "INTEGER: 2"},
                          {"vdnHeEventLogEntryClass", ".6.2.11.3.1.3.2", "INTEGER: 9"},
                      });
    EXPECT_TRUE(fs::exists(kHealth + "/event_log.2"));
    EXPECT_TRUE(Stack::received_traps_of(6046).empty());

    ASSERT_NO_FATAL_FAILURE(inject_entry(2, R"({"number": 3, "severity": 9, "class": 4, "code": 1,
        "initial": "2004-01-02 03:04", "updated": "2004-01-02 03:04", "count": 1, "data": "01"})"));
    ASSERT_TRUE(eventually([] { return Stack::received_traps_of(6046).size() == 1; }, 20s)) << logs();
    EXPECT_TRUE(eventually([&] { return shows(kCondition, "INTEGER: 3"); }, 10s)) << logs();
    EXPECT_TRUE(shows(kEnterprise + ".6.2.11.3.1.8.3", "Accelerator Cache Memory Parity Error (Socket 1)"));
    EXPECT_EQ(Stack::received_traps_of(6046).size(), 1u) << "once";
}

// A processor correctable-error threshold entry (class 5, code 1, severity
// 7) naming socket 2 in slot 2 marks that processor; vsxinventd sends trap
// 1001 for it.
TEST_F(EnvmondEventLog, ProcessorEntryMakesInventdSendTrap1001)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(Stack::received_traps_of(1001).empty());
    ASSERT_NO_FATAL_FAILURE(inject_entry(2, R"({"number": 9, "severity": 7, "class": 5, "code": 1,
        "initial": "2004-01-02 03:04", "updated": "2004-01-02 03:04", "count": 1, "data": "02 02"})"));
    ASSERT_TRUE(eventually([] { return !Stack::received_traps_of(1001).empty(); }, 30s)) << logs();
    EXPECT_TRUE(shows(kEnterprise + ".6.2.11.3.1.1.9", "INTEGER: 9"));
}

}  // namespace

namespace {

// The SET of an entry's severity through snmpset: 6 (repaired) is sent to
// the driver as a modify request; for a POST-error entry (class 10) it also
// clears the POST codes in NVRAM; any other value is refused.
TEST_F(EnvmondEventLog, SeverityRepairedThroughSnmpset)
{
    int status = -1;
    const std::string out = run_capture("VSX_SIM=" + kSimMachine + " " + bin_dir() +
                                            "/vsxsim inject crom.nvram.VXHPMS '04 BA 00 00 00 00 00 00 00' 2>&1",
                                        &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(inject_entry(2, R"({"number": 5, "severity": 9, "class": 10, "code": 1,
        "initial": "2004-01-02 03:04", "updated": "2004-01-02 03:04", "count": 1, "data": "00 31 30 31"})"));
    const std::string severity = kEnterprise + ".6.2.11.3.1.2.5";
    ASSERT_TRUE(eventually([&] { return shows(severity, "INTEGER: 9"); }, 20s)) << logs();

    const std::string requests_log = kSimMachineState + "/requests.log";
    EXPECT_NE(stack.set(severity, "i 5"), 0) << "only 6 (repaired) is taken";
    EXPECT_EQ(read_file(requests_log).find("modify entry 5"), std::string::npos);

    ASSERT_EQ(stack.set(severity, "i 6"), 0) << logs();
    EXPECT_NE(read_file(requests_log).find("modify entry 5: severity 6"), std::string::npos)
        << read_file(requests_log);
    const json state = json::parse(read_file(kSimMachineState + "/state.json"), nullptr, false);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["crom"]["nvram"]["VXHPMS"], "00 00 00 00 00 00 00 00 00");
    EXPECT_TRUE(eventually([&] { return shows(severity, "INTEGER: 6"); }, 20s)) << stack.get(severity);
}

}  // namespace
