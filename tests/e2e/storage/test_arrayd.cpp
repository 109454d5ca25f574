// End-to-end tests of the drive array agent vsxarrayd on the simulated
// server: xra/misc served by vsxdiskgated through snmpd, the pass schedule
// and the command order in the simulated driver's request log, slots from
// the PCI routing table or in device order, the command line, the drivers,
// the clean-up, and an identification failure that ends the agent.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "obj.h"
#include "sim_machine.h"
#include "stack.h"
#include "walk.h"

#include "arrayd_fixture.h"

using namespace arrayd_test;

namespace {


// xra/misc through snmpd: the file's revision 1.18 and condition 2 (not the
// build table's 17); before the second pass nothing else of group 3 exists.
TEST_F(Arrayd, ServesMiscAndNothingElse)
{
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start());
    // The file is there; the walk waits until the peer serves it.
    ASSERT_TRUE(eventually([&] { return stack.get(kEnterprise + ".3.1.2.0").find("INTEGER: 18") != std::string::npos; },
                           20s))
        << logs();
    const auto walk = walk_values(stack, ".3");
    expect_rows(walk, {
                          {"vdnDaMibRevMajor", ".3.1.1.0", "INTEGER: 1"},
                          {"vdnDaMibRevMinor", ".3.1.2.0", "INTEGER: 18"},
                          {"vdnDaMibCondition", ".3.1.3.0", "INTEGER: 2"},
                      });
    EXPECT_EQ(walk.size(), 3u) << logs();
    EXPECT_EQ(misc_word(3), 3600) << "the fourth word holds the poll period";
    EXPECT_EQ(fs::file_size(kXra + "/misc"), 588u);
    const std::string log = read_file(kAgentLog);
    EXPECT_EQ(count_of(log, "Varden TRIAX2 Driver  version 2.4.1\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "Varden RQIF Driver version 1.3.0\n"), 1u) << log;
    EXPECT_TRUE(fs::is_directory(kStsys));
}

// The first pass, five warm-up passes, then one on every 8th tick; each
// controller in the order of its commands.
TEST_F(Arrayd, ScheduleAndCommandOrder)
{
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(passes(), 1u);
    // The first pass only identifies, in device order.
    EXPECT_EQ(pass_commands("c0 xra", 1), (std::vector<std::string>{"ID_CTLR 0 0x00000000", "PCI", "driver"}));
    EXPECT_EQ(pass_commands("c1 xra", 1), (std::vector<std::string>{"ID_CTLR 0 0x00000000", "PCI"}));
    EXPECT_EQ(pass_commands("c0 vrqif", 1), (std::vector<std::string>{"ID_CTLR 0 0x00000000", "PCI", "driver"}));

    const bool runs[] = {true, true, true, true, true,          // warm-up
                         false, false, false, true,             // tick count 8
                         false, false, false, false, false, false, false, true};  // 16
    for (size_t i = 0; i < std::size(runs); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        ASSERT_NO_FATAL_FAILURE(tick(runs[i]));
    }
    EXPECT_EQ(passes(), 8u);
    EXPECT_EQ(misc_word(3), 3600);

    // Pass 2 of the bus-aware, performance-capable board with the legacy
    // map: its four drives, 32 logical drives, the accelerator, both buses,
    // the threshold violations, then the serial numbers and the monitoring.
    std::vector<std::string> expect = {"ID_CTLR 0 0x00000000", "PCI"};
    for (uint32_t d : {0u, 1u, 2u, 7u}) {
        char a[16], pa[16], pb[16];
        std::snprintf(a, sizeof a, "0x%08X", d << 24);
        std::snprintf(pa, sizeof pa, "0x%08X", d << 24 | 0x200);
        std::snprintf(pb, sizeof pb, "0x%08X", d << 24 | 0x10200);
        for (const std::string &c : {"ID_PDRIVE 0 " + std::string(a), "RET_PHYS_STAT 0 " + std::string(pa),
                                     "RET_PHYS_STAT 0 " + std::string(pb), "RET_MP_THRESH 0 " + std::string(a),
                                     "RET_MP_CNTL 0 " + std::string(a)})
            expect.push_back(c);
    }
    for (int n = 0; n < 32; ++n)
        for (const char *c : {"SENSE_LDRIVE_STAT", "SENSE_CONFIG", "ID_LDRIVE"})
            expect.push_back(std::string(c) + " " + std::to_string(n) + " 0x00000000");
    for (const char *c : {"RET_POSTED_WRITE_STAT 0 0x00000000", "SENSE_BUS_PARM 0 0x00000000",
                          "SENSE_BUS_PARM 0 0x00000001", "RET_THRESH_VIOL 0 0x00000000",
                          "SENSE_SUBSYS_INFO 0 0x00000000", "STOP_PERF_MON 0 0x00000000",
                          "START_PERF_MON 0 0x00000000", "RET_PERF_INFO 0 0x00000100"})
        expect.push_back(c);
    // Then the object steps: the logical drive loop and the spare loop each
    // read the status of the one logical drive.
    const std::vector<std::string> loops = {"SENSE_LDRIVE_STAT 0 0x00000000", "SENSE_LDRIVE_STAT 0 0x00000000"};
    std::vector<std::string> pass2 = expect;
    pass2.insert(pass2.end(), loops.begin(), loops.end());
    EXPECT_EQ(pass_commands("c0 xra", 2), pass2);
    // Pass 3: no serial numbers and no restart of the monitoring.
    expect.resize(expect.size() - 4);
    expect.push_back("RET_PERF_INFO 0 0x00000100");
    expect.insert(expect.end(), loops.begin(), loops.end());
    EXPECT_EQ(pass_commands("c0 xra", 3), expect);
    // The older board of low byte 2: no drive identity, no buses, but the
    // accelerator; nothing of performance; its logical drive loop, but no
    // spare loop.
    const auto older = pass_commands("c1 xra", 3);
    ASSERT_GE(older.size(), 4u);
    EXPECT_EQ(older[2], "RET_PHYS_STAT 0 0x00000200");
    EXPECT_EQ(older[older.size() - 3], "RET_POSTED_WRITE_STAT 0 0x00000000");
    EXPECT_EQ(older[older.size() - 2], "RET_THRESH_VIOL 0 0x00000000");
    EXPECT_EQ(older.back(), "SENSE_LDRIVE_STAT 0 0x00000000");
    // The vrqif board with the extended map: drive addresses carry 0x80.
    const auto extended = pass_commands("c0 vrqif", 3);
    ASSERT_GE(extended.size(), 3u);
    EXPECT_EQ(extended[2], "ID_PDRIVE 0 0x80000000");
    EXPECT_NE(std::find(extended.begin(), extended.end(), "ID_PDRIVE 0 0xB5000000"), extended.end())
        << "bus 3, target 5 is drive 53";
}

// Slots come from the routing table through the PCI information; without
// it the vdnarray boards get 1 and 2 in device order. An injected
// RET_PHYS_STAT failure names the slot.
TEST_F(Arrayd, SlotsFromRoutingOrInDeviceOrder)
{
    const struct {
        const char *name;
        bool pci_fails;
        int slot_c0, slot_c1;
    } cases[] = {{"routing", false, 1, 5}, {"no PCI information", true, 1, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> inject = {{"array.faults.0.RET_PHYS_STAT", "2"},
                                                                   {"array.faults.2.RET_PHYS_STAT", "2"}};
        if (c.pci_fails) {
            inject.push_back({"array.faults.0.pci_info", "true"});
            inject.push_back({"array.faults.2.pci_info", "true"});
        }
        install_array_machine({}, inject);
        Stack s;
        Child a;
        std::string why;
        ASSERT_TRUE(s.start_storage_agent(a, "vsxarrayd", {"-p", "3600"}, sim_machine_env(),
                                          [] { return fs::exists(kXra + "/misc"); }, &why))
            << why;
        ASSERT_TRUE(a.signal(SIGALRM));
        ASSERT_TRUE(eventually([] { return passes() == 2; }, 10s));
        const std::string c0 = " slot " + std::to_string(c.slot_c0) + " drive 0 RET_PHYS_STAT passthru failed\n";
        const std::string c1 = " slot " + std::to_string(c.slot_c1) + " drive 0 RET_PHYS_STAT passthru failed\n";
        ASSERT_TRUE(eventually([&] { return count_of(read_file(kAgentLog), c1) == 2; }, 10s)) << read_file(kAgentLog);
        const std::string log = read_file(kAgentLog);
        EXPECT_EQ(count_of(log, c0), 2u) << "page A on standard output, page B on standard error\n" << log;
        EXPECT_EQ(count_of(log, "XRAGETPCIINFO ioctl return code = -1\n"), c.pci_fails ? 1u : 0u) << log;
        a.signal(SIGTERM);
        a.wait(10s);
        fs::remove(kAgentLog);
    }
}

// The command line: refusals start nothing and leave no directory.
TEST(ArraydOptions, CommandLine)
{
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *message;  // empty: the agent starts
    } cases[] = {
        {"none", {}, "vsxarrayd: insufficient arguments\n"},
        {"-p -1", {"-p", "-1"}, "vsxarrayd: Bad poll time argument\n"},
        {"-s maybe", {"-s", "maybe"}, "vsxarrayd: Bad set argument: maybe\n"},
        {"-t never", {"-t", "never"}, "vsxarrayd: Bad trap argument: never\n"},
        {"-x", {"-x"}, "vsxarrayd: Unknown command line option: x\nUSAGE vsxarrayd: \n"},
        {"-h", {"-h"}, "USAGE vsxarrayd: \n"},
        {"-p abc", {"-p", "abc"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        install_array_machine();
        fs::remove_all(VSX_REGISTRY_ROOT);
        fs::remove(kAgentLog);
        Child a;
        std::vector<std::string> argv = {"vsxarrayd"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(a.start(bin_dir() + "/vsxarrayd", argv, kAgentLog, sim_machine_env()));
        if (*c.message != '\0') {
            const int status = a.wait(20s);
            ASSERT_NE(status, -1);
            EXPECT_NE(read_file(kAgentLog).find(c.message), std::string::npos) << read_file(kAgentLog);
            EXPECT_FALSE(fs::exists(kXra));
            EXPECT_FALSE(fs::exists(kStsys));
            continue;
        }
        ASSERT_TRUE(eventually([] { return fs::exists(kXra + "/misc"); }, 20s)) << read_file(kAgentLog);
        EXPECT_EQ(misc_word(3), 1) << "abc reads as 0, which is 1 second";
        a.signal(SIGTERM);
        a.wait(10s);
    }
}

// The drivers: either one is enough; neither ends the agent with status 1
// and no directory left.
TEST(ArraydDrivers, LoadedDrivers)
{
    const struct {
        const char *name;
        bool vdnarray, vrqif;
        size_t controllers;
    } cases[] = {{"both", true, true, 3}, {"vdnarray", true, false, 2}, {"vrqif", false, true, 1}, {"neither", false, false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        install_array_machine([&](json &p) {
            p["array"]["drivers"]["vdnarray"]["loaded"] = c.vdnarray;
            p["array"]["drivers"]["vrqif"]["loaded"] = c.vrqif;
        });
        fs::remove_all(VSX_REGISTRY_ROOT);
        fs::remove(kAgentLog);
        Child a;
        ASSERT_TRUE(a.start(bin_dir() + "/vsxarrayd", {"vsxarrayd", "-p", "3600"}, kAgentLog, sim_machine_env()));
        if (c.controllers == 0) {
            const int status = a.wait(20s);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_NE(read_file(kAgentLog).find("both TRIAX2 ARRAY and VRQIF drivers are not loaded\n"), std::string::npos);
            EXPECT_FALSE(fs::exists(kXra));
            EXPECT_FALSE(fs::exists(kStsys));
            continue;
        }
        ASSERT_TRUE(eventually([] { return fs::exists(kXra + "/misc"); }, 20s)) << read_file(kAgentLog);
        size_t identified = 0;
        for (const std::string &r : array_requests())
            identified += r.find(" ID_CTLR ") != std::string::npos;
        EXPECT_EQ(identified, c.controllers);
        a.signal(SIGTERM);
        a.wait(10s);
    }
}

// The clean-up removes the agent's own directory and keeps another agent's
// storage box file with its directory.
TEST_F(Arrayd, CleanupKeepsAForeignStorageBoxFile)
{
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start());
    std::ofstream(kStsys + "/ss.9.1") << "another agent's box";
    ASSERT_TRUE(eventually([&] { return agent.catches(SIGTERM); }, 10s));
    agent.signal(SIGTERM);
    ASSERT_NE(agent.wait(20s), -1);
    EXPECT_FALSE(fs::exists(kXra));
    EXPECT_TRUE(fs::exists(kStsys + "/ss.9.1"));
}

// An identification failure in a later pass (the vrqif board, second in the
// profile's list) ends the agent with its lines,
// and its registry goes.
TEST_F(Arrayd, ControllerIdentificationFailureEndsTheAgent)
{
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(sim_inject("array.faults.1.ID_CTLR", "1"), 0);
    ASSERT_TRUE(agent.signal(SIGALRM));
    const int end = agent.wait(20s);
    ASSERT_NE(end, -1) << logs();
    const std::string log = read_file(kAgentLog);
    EXPECT_NE(log.find("\nCan't identify controller, device: /dev/vrqif/c0d0, slot: 4\n"
                       "\nController initialization failed, device: /dev/vrqif/c0d0, slot: 4\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("vsxarrayd: do_xra() failed\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(kXra));
    // Once the peer has seen the agent go, the build table answers.
    EXPECT_TRUE(eventually([&] { return stack.get(kEnterprise + ".3.1.2.0").find("INTEGER: 17") != std::string::npos; },
                           20s))
        << "without the file the build table answers";
}

// "create_xra" beside the program file runs (recorded by the simulated
// server, never run) only when root owns it and nobody else may change it.
TEST(ArraydCreateXra, RunsOnlyARootOwnedFileBesideTheProgram)
{
    const struct {
        const char *name;
        bool present;
        fs::perms mode;
        bool runs;
    } cases[] = {
        {"root's and closed", true, fs::perms(0755), true},
        {"writable by others", true, fs::perms(0757), false},
        {"writable by the group", true, fs::perms(0775), false},
        {"missing", false, fs::perms(0755), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        install_array_machine();
        fs::remove_all(VSX_REGISTRY_ROOT);
        fs::remove(kAgentLog);
        const fs::path dir = "/tmp/arrayd-bin";
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms(0755));
        fs::copy_file(bin_dir() + "/vsxarrayd", dir / "vsxarrayd");
        if (c.present) {
            std::ofstream(dir / "create_xra") << "#!/bin/sh\n";
            fs::permissions(dir / "create_xra", c.mode);
        }
        Child a;
        ASSERT_TRUE(a.start((dir / "vsxarrayd").string(), {"vsxarrayd", "-p", "3600"}, kAgentLog, sim_machine_env()));
        ASSERT_TRUE(eventually([] { return fs::exists(kXra + "/misc"); }, 20s)) << read_file(kAgentLog);
        const std::string commands = read_file(kSimMachineState + "/commands.log");
        EXPECT_EQ(commands.find("/tmp/arrayd-bin/create_xra") != std::string::npos, c.runs) << commands;
        EXPECT_EQ(count_of(read_file(kAgentLog), "vsxarrayd: /tmp/arrayd-bin/create_xra not run: "), c.runs ? 0u : 1u)
            << read_file(kAgentLog);
        a.signal(SIGTERM);
        a.wait(10s);
    }
}

}  // namespace


// Groups 3 and 8 through snmpd: controllers, accelerators, performance,
// boxes, drives and thresholds of the profile, and the files' sizes.
TEST_F(ArraydObjects, WalksGroupsThreeAndEight)
{
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const auto walk = walk_values(stack, ".3");
    const auto boxes = walk_values(stack, ".8");
    expect_rows(walk, {
                          {"ctlr 1 model 0x4048", ".3.2.2.1.1.2.1", "Counter32: 18"},
                          {"ctlr 4 model 0x4070", ".3.2.2.1.1.2.4", "Counter32: 17"},
                          {"ctlr 5 model 0x4002", ".3.2.2.1.1.2.5", "Counter32: 4"},
                          {"ctlr 1 firmware", ".3.2.2.1.1.3.1", "STRING: \"2.50\""},
                          {"ctlr 5 standard interface", ".3.2.2.1.1.4.5", "Counter32: 2"},
                          {"ctlr 1 slot", ".3.2.2.1.1.5.1", "Counter32: 1"},
                          {"ctlr 1 condition", ".3.2.2.1.1.6.1", "Counter32: 2"},
                          {"ctlr 1 product revision", ".3.2.2.1.1.7.1", "STRING: \"B\""},
                          {"ctlr 1 partner", ".3.2.2.1.1.8.1", "INTEGER: -1"},
                          {"ctlr 1 role", ".3.2.2.1.1.9.1", "INTEGER: 2"},
                          {"ctlr 1 ownership", ".3.2.2.1.1.14.1", "INTEGER: 2"},
                          {"ctlr 1 serial", ".3.2.2.1.1.15.1", "STRING: \"P4048A1B2C3B\""},
                          {"ctlr 1 redundancy type", ".3.2.2.1.1.16.1", "INTEGER: 2"},
                          {"ctlr 4 access module", ".3.2.2.1.1.18.4", "INTEGER: 6"},
                          {"ctlr 4 daughter board", ".3.2.2.1.1.19.4", "INTEGER: 4"},
                          {"ctlr 1 access module", ".3.2.2.1.1.18.1", "INTEGER: 2"},
                          {"accel 1 status", ".3.2.2.2.1.2.1", "Counter32: 3"},
                          {"accel 1 memory x 1024", ".3.2.2.2.1.3.1", "Counter32: 16384"},
                          {"accel 4 memory unscaled", ".3.2.2.2.1.3.4", "Counter32: 64"},
                          {"accel 5 battery none", ".3.2.2.2.1.6.5", "Counter32: 6"},
                          {"accel 1 condition", ".3.2.2.2.1.9.1", "Counter32: 2"},
                          {"accel 4 serial", ".3.2.2.2.1.11.4", "STRING: \"B4070Q1W2E3\""},
                          {"ctlrpf 1 commands", ".3.2.7.1.1.6.1.1", "Counter32: 500"},
                          {"ctlrpf 4 commands, no samples", ".3.2.7.1.1.6.4.1", "Counter32: 0"},
                          {"ctlrpf 1 interval", ".3.2.7.1.1.3.1.1", "Counter32: 3600"},
                          {"phys 1.0 used reallocs", ".3.2.5.1.1.8.1.0", "Counter32: 3"},
                          {"phys 1.0 ref hours", ".3.2.5.1.1.9.1.0", "Counter32: 100"},
                          {"phys 1.0 reads", ".3.2.5.1.1.11.1.0", "Counter32: 1234"},
                          {"phys 1.0 spin-up time (page B)", ".3.2.5.1.1.22.1.0", "Counter32: 70"},
                          {"phys 1.0 functional test 95", ".3.2.5.1.1.23.1.0", "Counter32: 95"},
                          {"phys 1.0 functional test 100", ".3.2.5.1.1.24.1.0", "Counter32: 100"},
                          {"phys 1.0 functional test b 0", ".3.2.5.1.1.25.1.0", "Counter32: 100"},
                          {"phys 1.0 media errors 0xFFFF", ".3.2.5.1.1.39.1.0", "Counter32: 4294967295"},
                          {"phys 1.0 serial", ".3.2.5.1.1.51.1.0", "STRING: \"VD0000\""},
                          {"phys 1.0 status", ".3.2.5.1.1.6.1.0", "Counter32: 2"},
                          {"phys 1.0 placement external box", ".3.2.5.1.1.49.1.0", "Counter32: 3"},
                          {"phys 1.0 hot plug (box on bus)", ".3.2.5.1.1.48.1.0", "Counter32: 2"},
                          {"phys 1.0 bus number", ".3.2.5.1.1.50.1.0", "Counter32: 1"},
                          {"phys 1.0 width", ".3.2.5.1.1.53.1.0", "Counter32: 3"},
                          {"phys 1.0 speed", ".3.2.5.1.1.54.1.0", "Counter32: 4"},
                          {"phys 1.0 size MB", ".3.2.5.1.1.45.1.0", "Counter32: 17357"},
                          {"phys 4.0 placement internal box", ".3.2.5.1.1.49.4.0", "Counter32: 2"},
                          {"phys 4.16 placement external box", ".3.2.5.1.1.49.4.16", "Counter32: 3"},
                          {"phys 5.1 (drive 0, 1-based)", ".3.2.5.1.1.2.5.1", "Counter32: 0"},
                          {"phys 5.1 placement", ".3.2.5.1.1.49.5.1", "Counter32: 2"},
                          {"phys 5.3 (drive 2)", ".3.2.5.1.1.2.5.3", "Counter32: 2"},
                          {"threshold 1.0 ref hours", ".3.2.6.1.1.4.1.0", "Counter32: 2000"},
                          {"threshold 1.0 hard read errors", ".3.2.6.1.1.5.1.0", "Counter32: 50"},
                          {"threshold 1.0 not monitored", ".3.2.6.1.1.6.1.0", "Counter32: 4294967295"},
                          {"threshold 1.0 drq", ".3.2.6.1.1.15.1.0", "Counter32: 9"},
                          {"threshold 5.2", ".3.2.6.1.1.2.5.2", "Counter32: 2"},
                      });
    EXPECT_FALSE(has_prefix(walk, ".3.2.6.1.1.2.5.3")) << "drive 2 of slot 5 is in no logical drive";
    EXPECT_FALSE(has_prefix(walk, ".3.2.2.1.1.20.")) << "no ctlr column 20";
    EXPECT_FALSE(has_prefix(walk, ".3.2.2.1.1.21.")) << "no ctlr column 21";
    expect_rows(boxes, {
                           {"ss 1.1 fan", ".8.2.1.1.7.1.1", "Counter32: 2"},
                           {"ss 1.1 condition", ".8.2.1.1.8.1.1", "Counter32: 2"},
                           {"ss 1.1 backplane", ".8.2.1.1.12.1.1", "Counter32: 2"},
                           {"ss 1.1 bays", ".8.2.1.1.13.1.1", "Counter32: 10"},
                           {"ss 1.1 placement", ".8.2.1.1.14.1.1", "Counter32: 3"},
                           {"ss 1.1 duplex", ".8.2.1.1.15.1.1", "Counter32: 3"},
                           {"ss 1.1 board revision", ".8.2.1.1.16.1.1", "Counter32: 3"},
                           {"ss 1.1 model", ".8.2.1.1.4.1.1", "STRING: \"SB4200\""},
                           {"ss 4.2 bays lower case hex", ".8.2.1.1.13.4.2", "Counter32: 14"},
                           {"ss 4.2 duplex DB", ".8.2.1.1.15.4.2", "Counter32: 4"},
                           {"ss 4.2 no temperature sensor", ".8.2.1.1.9.4.2", "Counter32: 5"},
                           {"ss 4.1 duplex blank", ".8.2.1.1.15.4.1", "Counter32: 2"},
                           {"ss 4.1 placement internal", ".8.2.1.1.14.4.1", "Counter32: 2"},
                       });
    const std::vector<std::pair<std::string, uintmax_t>> sizes = {
        {kXra + "/ctlr.1", 2608},      {kXra + "/ctlrpf.1.1", 844},    {kXra + "/accel.1", 1516},
        {kStsys + "/ss.1.1", 1646},    {kXra + "/phys.1.0", 5585},     {kXra + "/threshold.1.0", 3280},
    };
    for (const auto &[path, size] : sizes) {
        std::error_code ec;
        EXPECT_EQ(fs::file_size(path, ec), size) << path;
        // The 4 bytes after the values are zero: no address of the agent's
        // memory reaches the file.
        const std::string bytes = read_file(path);
        ASSERT_GE(bytes.size(), 4u) << path;
        EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0')) << path;
    }
    EXPECT_EQ(traps_of(8009) + traps_of(8010) + traps_of(8011) + traps_of(8008) + traps_of(8015), 0u);
}

// Each trap from its fault: once, with its variables, not again on the
// next pass; clearing it is trapped where any change is.
TEST_F(ArraydObjects, TrapsFromInjectedFaults)
{
    struct row {
        long trap;
        std::string key, value, clear;
        long clear_trap;
        size_t variables;
    };
    const std::vector<row> rows = {
        {8008, "array.controllers.0.boxes.0.fan", "failed", "ok", 8008, 1},
        {8010, "array.controllers.0.boxes.0.temperature", "degraded", "ok", 8011, 1},
        {8013, "array.controllers.0.boxes.0.side_panel", "removed", "in_place", 8012, 1},
        {8015, "array.controllers.0.boxes.0.power_supply", "degraded", "ok", 0, 1},
        {3012, "array.controllers.0.accelerator.status", "temporarily_disabled", "enabled", 3012, 1},
        {3013, "array.controllers.0.accelerator.bad_data", "true", "false", 3013, 1},
        {3014, "array.controllers.0.accelerator.batteries.failed", "3", "0", 3014, 1},
        {3019, "array.controllers.0.drives.0.threshold_passed", "true", "false", 3019, 3},
        {3018, "array.controllers.0.drives.1.failed", "true", "false", 3018, 4},
    };
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    for (const row &r : rows) {
        SCOPED_TRACE(r.key);
        const size_t before = traps_of(r.trap);
        ASSERT_NO_FATAL_FAILURE(inject(r.key, r.value));
        ASSERT_NO_FATAL_FAILURE(full_pass());
        ASSERT_TRUE(eventually([&] { return traps_of(r.trap) == before + 1; }, 10s)) << logs();
        const auto got = Stack::received_traps_of(r.trap);
        std::string vars;
        for (const std::string &v : got.back().vars)
            vars += v + "\n";
        EXPECT_EQ(got.back().vars.size(), r.variables + 2) << vars;  // sysName and the trap text first
        ASSERT_NO_FATAL_FAILURE(full_pass());
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(traps_of(r.trap), before + 1) << "not again on the next pass";
        const size_t clear_before = r.clear_trap ? traps_of(r.clear_trap) : 0;
        ASSERT_NO_FATAL_FAILURE(inject(r.key, r.clear));
        ASSERT_NO_FATAL_FAILURE(full_pass());
        if (r.clear_trap) {
            EXPECT_TRUE(eventually([&] { return traps_of(r.clear_trap) == clear_before + 1; }, 10s)) << logs();
        }
    }
}

// A board status of 4 from the start: trap 3015 once; a failed box
// temperature rolls up into the controller and the misc condition.
TEST_F(ArraydObjects, BoardStatusAndRollUp)
{
    install_array_machine([](json &p) {
        p["array"]["controllers"][0]["redundancy"] = {{"configured", true}, {"mode", 1}, {"error", 3}, {"active", true}, {"pair", {1, 9}}};
    });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_TRUE(eventually([] { return traps_of(3015) >= 1; }, 10s)) << logs();
    ASSERT_NO_FATAL_FAILURE(full_pass());
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(traps_of(3015), 1u);
    EXPECT_EQ(stack.get(kEnterprise + ".3.2.2.1.1.10.1").find("INTEGER: 4") != std::string::npos, true);

    ASSERT_NO_FATAL_FAILURE(inject("array.controllers.0.boxes.0.temperature", "failed"));
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(full_pass());
    ASSERT_TRUE(eventually([] { return traps_of(8009) == 1; }, 10s)) << logs();
    const auto boxes = walk_values(stack, ".8");
    expect_rows(boxes, {{"ss condition", ".8.2.1.1.8.1.1", "Counter32: 4"}});
    const auto walk = walk_values(stack, ".3");
    expect_rows(walk, {{"ctlr condition", ".3.2.2.1.1.6.1", "Counter32: 4"}, {"misc condition", ".3.1.3.0", "INTEGER: 4"}});
}

// Board status 4 from a redundancy error that comes at run time: 3015
// once, not again on the next pass; its end is trapped too.
TEST_F(ArraydObjects, BoardStatusFromARuntimeFault)
{
    install_array_machine([](json &p) {
        p["array"]["controllers"][0]["redundancy"] = {{"configured", true}, {"mode", 1}, {"error", 0}, {"active", true}, {"pair", {1, 9}}};
    });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    EXPECT_EQ(traps_of(3015), 0u) << "no board fault yet";
    EXPECT_NE(stack.get(kEnterprise + ".3.2.2.1.1.10.1").find("INTEGER: 2"), std::string::npos);
    struct step {
        std::string error, status;
        size_t traps;
    };
    for (const step &s : std::vector<step>{{"3", "INTEGER: 4", 1}, {"0", "INTEGER: 2", 2}}) {
        SCOPED_TRACE("error " + s.error);
        ASSERT_NO_FATAL_FAILURE(inject("array.controllers.0.redundancy.error", s.error));
        ASSERT_NO_FATAL_FAILURE(full_pass());
        ASSERT_TRUE(eventually([&] { return traps_of(3015) >= s.traps; }, 10s)) << logs();
        ASSERT_NO_FATAL_FAILURE(full_pass());
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(traps_of(3015), s.traps) << "once per change";
        EXPECT_NE(stack.get(kEnterprise + ".3.2.2.1.1.10.1").find(s.status), std::string::npos);
    }
}

// A box without a temperature sensor: its status is 5 and no change to or
// from an absent sensor traps, while its other sensors still do. A box on a
// bus above the four the tables hold is not published, logged once, and
// the boxes of the buses below keep their values.
TEST_F(ArraydObjects, AbsentSensorAndHighBus)
{
    install_array_machine([](json &p) {
        json &c = p["array"]["controllers"][1];
        c["buses"] = 6;
        c["boxes"].push_back({{"bus", 5}, {"present", true}, {"vendor", "VARDEN"}, {"model", "FAR"}, {"firmware", "9.99"},
                              {"serial", "FAR0001"}, {"text", "3 FE DT"}, {"board_revision", 7}, {"fan", "failed"},
                              {"temperature", "failed"}});
    });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const size_t temperature_traps = traps_of(8009) + traps_of(8010) + traps_of(8011);
    EXPECT_EQ(temperature_traps, 0u);
    EXPECT_EQ(traps_of(8008), 0u) << "the box on bus 6 does not trap either";
    struct row {
        std::string key, value;
    };
    // ss.1.1 loses its sensor and gets it back; ss.4.2 never had one and
    // keeps none while its box otherwise changes.
    const std::vector<row> rows = {
        {"array.controllers.0.boxes.0.temperature", "absent"},
        {"array.controllers.0.boxes.0.temperature", "ok"},
        {"array.controllers.1.boxes.1.side_panel", "removed"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.key + " " + r.value);
        ASSERT_NO_FATAL_FAILURE(inject(r.key, r.value));
        for (int i = 0; i < 2; ++i)
            ASSERT_NO_FATAL_FAILURE(full_pass());
    }
    ASSERT_TRUE(eventually([] { return traps_of(8013) == 1; }, 10s)) << "the panel of the box without a sensor traps";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(traps_of(8009) + traps_of(8010) + traps_of(8011), 0u) << "an absent sensor never traps";
    const auto boxes = walk_values(stack, ".8");
    expect_rows(boxes, {
                           {"ss 1.1 temperature back", ".8.2.1.1.9.1.1", "Counter32: 2"},
                           {"ss 4.2 no temperature sensor", ".8.2.1.1.9.4.2", "Counter32: 5"},
                           {"ss 4.2 condition, panel removed", ".8.2.1.1.8.4.2", "Counter32: 3"},
                           {"ss 4.1 bays", ".8.2.1.1.13.4.1", "Counter32: 12"},
                           {"ss 4.1 fan", ".8.2.1.1.7.4.1", "Counter32: 2"},
                       });
    EXPECT_FALSE(has_prefix(boxes, ".8.2.1.1.2.4.6")) << "no box on bus 6";
    EXPECT_FALSE(fs::exists(kStsys + "/ss.4.6"));
    EXPECT_EQ(traps_of(8008), 0u);
    const std::string log = read_file(kAgentLog);
    const std::string line = "has a storage box on bus 6";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";
}

// A removed drive: status 3, condition 4, one 3018, the object kept; a
// hot-added drive is published.
TEST_F(ArraydObjects, RemovedAndAddedDrives)
{
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_NO_FATAL_FAILURE(inject("array.controllers.2.drives.2.present", "false"));
    ASSERT_NO_FATAL_FAILURE(inject("array.controllers.2.drives.3", R"({"bus": 0, "target": 3, "present": true, "model": "NEW"})"));
    ASSERT_NO_FATAL_FAILURE(full_pass());
    ASSERT_NO_FATAL_FAILURE(full_pass());
    EXPECT_EQ(traps_of(3018), 1u) << logs();
    const auto walk = walk_values(stack, ".3.2.5");
    expect_rows(walk, {
                          {"gone drive status", ".3.2.5.1.1.6.5.3", "Counter32: 3"},
                          {"gone drive condition", ".3.2.5.1.1.37.5.3", "Counter32: 4"},
                          {"added drive", ".3.2.5.1.1.2.5.4", "Counter32: 3"},
                      });
}

// A violated monitored threshold on a drive without SMART monitoring (with
// it, the SMART rule decides the status): drive status 4, condition 3, and
// the controller condition 3.
TEST_F(ArraydObjects, ViolatedThresholdDegradesDriveAndController)
{
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_NO_FATAL_FAILURE(inject("array.controllers.0.drives.1.monitoring", "false"));
    ASSERT_NO_FATAL_FAILURE(inject("array.controllers.0.drives.1.thresholds", R"({"violated": ["UsedReallocs"]})"));
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(full_pass());
    const auto walk = walk_values(stack, ".3");
    expect_rows(walk, {
                          {"threshold violated state", ".3.2.6.1.1.30.1.1", "Counter32: 2"},
                          {"drive status", ".3.2.5.1.1.6.1.1", "Counter32: 4"},
                          {"drive condition", ".3.2.5.1.1.37.1.1", "Counter32: 3"},
                          {"controller condition", ".3.2.2.1.1.6.1", "Counter32: 3"},
                      });
}

// The redundant pair of array-large: one row, the standby without an
// accelerator file, role 4 and ownership 3; a role switch raises 3016 from
// the new active controller only.
class ArraydPairOrder : public ArraydObjects, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(ArraydPairOrder, RedundantPairOnArrayLarge)
{
    const std::vector<int> order = GetParam();
    install_machine("array-large", [&](json &profile) {
        profile["sleep_scale"] = 0;
        for (int i : {6, 7})
            profile["array"]["controllers"][i]["redundancy"]["pair"] = order;
    });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const auto walk = walk_values(stack, ".3.2.2");
    expect_rows(walk, {
                          {"active role", ".3.2.2.1.1.9.10", "INTEGER: 3"},
                          {"standby role", ".3.2.2.1.1.9.11", "INTEGER: 4"},
                          {"active partner", ".3.2.2.1.1.8.10", "INTEGER: 11"},
                          {"standby partner", ".3.2.2.1.1.8.11", "INTEGER: 10"},
                          {"active ownership", ".3.2.2.1.1.14.10", "INTEGER: 2"},
                          {"standby ownership", ".3.2.2.1.1.14.11", "INTEGER: 3"},
                      });
    EXPECT_TRUE(fs::exists(kXra + "/accel.10"));
    EXPECT_FALSE(fs::exists(kXra + "/accel.11")) << "a standby publishes no accelerator file";
    EXPECT_EQ(traps_of(3016), 0u);
    ASSERT_NO_FATAL_FAILURE(inject("array.controllers.6.redundancy.active", "false"));
    ASSERT_NO_FATAL_FAILURE(inject("array.controllers.7.redundancy.active", "true"));
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(full_pass());
    ASSERT_TRUE(eventually([] { return traps_of(3016) >= 1; }, 10s)) << logs();
    std::this_thread::sleep_for(500ms);
    const auto traps = Stack::received_traps_of(3016);
    ASSERT_EQ(traps.size(), 1u);
    std::string vars;
    for (const std::string &v : traps[0].vars)
        vars += v + "\n";
    EXPECT_NE(vars.find(".3.2.2.1.1.5.11 = INTEGER: 11"), std::string::npos) << vars;
}

// The pair reported in either node order gives the same row.
INSTANTIATE_TEST_SUITE_P(ArraydObjects, ArraydPairOrder, ::testing::Values(std::vector<int>{10, 11}, std::vector<int>{11, 10}),
                         [](const auto &info) { return info.param[0] == 10 ? std::string("ActiveFirst") : std::string("StandbyFirst"); });

// array-large's controllers each in another state: accelerators enabled,
// temporarily disabled, disabled and with failed batteries; boxes with a
// degraded fan, a removed panel, a degraded power supply and no temperature
// sensor; each rolled up into its box and controller condition.
TEST_F(ArraydObjects, StatesOnArrayLarge)
{
    install_machine("array-large", [](json &profile) { profile["sleep_scale"] = 0; });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    auto walk = walk_values(stack, ".3.2.2");
    walk.merge(walk_values(stack, ".8"));
    expect_rows(walk, {
                          {"slot 4 accel enabled", ".3.2.2.2.1.2.4", "Counter32: 3"},
                          {"slot 4 battery charging, none failed", ".3.2.2.2.1.6.4", "Counter32: 2"},
                          {"slot 5 accel temporarily disabled", ".3.2.2.2.1.2.5", "Counter32: 4"},
                          {"slot 5 accel condition", ".3.2.2.2.1.9.5", "Counter32: 3"},
                          {"slot 5 box fan degraded", ".8.2.1.1.7.5.1", "Counter32: 5"},
                          {"slot 5 box condition", ".8.2.1.1.8.5.1", "Counter32: 3"},
                          {"slot 5 controller condition", ".3.2.2.1.1.6.5", "Counter32: 3"},
                          {"slot 7 three of four batteries failed", ".3.2.2.2.1.6.7", "Counter32: 4"},
                          {"slot 7 accel condition", ".3.2.2.2.1.9.7", "Counter32: 4"},
                          {"slot 7 box panel removed", ".8.2.1.1.10.7.1", "Counter32: 3"},
                          {"slot 8 box power supply degraded", ".8.2.1.1.11.8.1", "Counter32: 3"},
                          {"slot 8 box condition", ".8.2.1.1.8.8.1", "Counter32: 3"},
                          {"slot 9 accel disabled", ".3.2.2.2.1.2.9", "Counter32: 2"},
                          {"slot 9 accel condition", ".3.2.2.2.1.9.9", "Counter32: 1"},
                          {"slot 9 box without temperature sensor", ".8.2.1.1.9.9.1", "Counter32: 5"},
                          {"slot 10 box", ".8.2.1.1.8.10.1", "Counter32: 2"},
                      });
    EXPECT_FALSE(has_prefix(walk, ".3.2.2.2.1.2.11")) << "the standby has no accelerator";
}
