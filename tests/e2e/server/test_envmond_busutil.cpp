// End to end: the bus utilisation groups of vsxenvmond on the bundled
// simulated server, with vsxinventd beside it for the PCI bus list in the
// shared segment; .6.2.8 and the PCI table .6.2.8.6.1 walked through snmpd.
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
// The shared segment is read back here as files; common.1 beneath this directory is the sign that
// vsxinventd has published.
const std::string kStdeq = std::string(VSX_REGISTRY_ROOT) + "/stdeq";
const std::string kEnvmondLog = Stack::log_path("vsxenvmond");

class EnvmondBusUtil : public ::testing::Test {
protected:
    // Declared ahead of the two children, so it is destroyed after them: C++ destroys members in
    // reverse order.
    Stack stack;
    Child inventd;
    Child envmond;

    std::string logs()
    {
        std::string files;
        std::error_code ec;
        // The error_code overload turns a missing directory into an empty list, so the diagnostics
        // still print when no agent got as far as writing one.
        for (const auto &e : fs::directory_iterator(kHealth, ec))
            files += e.path().filename().string() + " ";
        return "--- files: " + files + "\n--- sysutilpci.1 walk: " + stack.get(kEnterprise + ".6.2.8.6.1.4.1") +
               "\n--- vsxenvmond:\n" + read_file(kEnvmondLog) + "--- vsxinventd:\n" +
               read_file(Stack::log_path("vsxinventd")) + "--- peer:\n" + read_file(Stack::log_path("vsxhostgated"));
    }
};

// The bundled server: EISA at 7 %, PCI buses 0 and 1 (the inventory's) at
// 12 % and 30 %, the lifetime counter from NVRAM; the averages unknown yet
// (all ones: the items are unsigned).
TEST_F(EnvmondBusUtil, WalksTheBundledServersBuses)
{
    install_machine("server", [](json &profile) { profile["sleep_scale"] = 0; });
    std::string why;
    // The inventory daemon goes first and must have published before vsxenvmond starts, because
    // the PCI rows are built from its bus list.
    ASSERT_TRUE(stack.start_server_agent(inventd, "vsxinventd", {"-p", "1"}, sim_machine_env(),
                                         [] { return fs::exists(kStdeq + "/common.1"); }, &why))
        << why;
    // This readiness check is always true; the real waiting is done by the two polls on served
    // values below.
    ASSERT_TRUE(stack.start_another_agent(envmond, "vsxenvmond", {"-p", "1"}, sim_machine_env(), [] { return true; },
                                          &why))
        << why;
    // PCI rows are indexed by bus number, so the final .1 is bus 1, expected at 30. This value
    // needs both daemons, hence the longer limit.
    ASSERT_TRUE(eventually(
        [&] { return stack.get(kEnterprise + ".6.2.8.6.1.4.1").find("Counter32: 30") != std::string::npos; }, 60s))
        << logs();
    // The EISA figure is waited for separately, so that the single walk below does not catch a
    // half-filled group.
    ASSERT_TRUE(eventually(
        [&] { return stack.get(kEnterprise + ".6.2.8.2.0").find("Counter32: 7") != std::string::npos; }, 20s))
        << logs();
    const auto walk = walk_values(stack, ".6.2.8");
    // In the table the arc after .6.1 is the column and the last one the bus: .6.1.4.0 is the
    // minute value of bus 0, 12. An unknown average reads 4294967295, which is 2^32 - 1.
    expect_rows(walk, {
                          {"vdnHeSysUtilLifeTime", ".6.2.8.1.0", "Counter32: 123456"},
                          {"vdnHeSysUtilEisaBusMin", ".6.2.8.2.0", "Counter32: 7"},
                          {"vdnHeSysUtilEisaBusFiveMin", ".6.2.8.3.0", "Counter32: 4294967295"},
                          {"vdnHeSysUtilEisaBusHour", ".6.2.8.5.0", "Counter32: 4294967295"},
                          {"vdnHeSysUtilPciIndex", ".6.2.8.6.1.1.1", "Counter32: 1"},
                          {"vdnHeSysUtilPciBus", ".6.2.8.6.1.2.0", "Counter32: 0"},
                          {"vdnHeSysUtilPciBus", ".6.2.8.6.1.2.1", "Counter32: 1"},
                          {"vdnHeSysUtilPciDevice", ".6.2.8.6.1.3.0", "Counter32: 4294967295"},
                          {"vdnHeSysUtilPciMin", ".6.2.8.6.1.4.0", "Counter32: 12"},
                          {"vdnHeSysUtilPciMin", ".6.2.8.6.1.4.1", "Counter32: 30"},
                          {"vdnHeSysUtilPciFiveMin", ".6.2.8.6.1.5.0", "Counter32: 4294967295"},
                      });
    // Rows count from 0, so a row 2 would mean a third bus.
    EXPECT_FALSE(has_prefix(walk, ".6.2.8.6.1.1.2")) << "two PCI buses";
    const std::string log = read_file(kEnvmondLog);
    EXPECT_EQ(log.find("poll_pci_util not built yet"), std::string::npos) << log;
    EXPECT_EQ(log.find("PCI BUS Util"), std::string::npos) << log;
}

}  // namespace
