// End-to-end tests of the SCSI agent vsxscsimond and the skeleton it shares
// with vsxidemond, on the simulated server with more storage: group 5
// through vsxdiskgated and snmpd, devices going offline and coming back,
// SETs refused and no traps (every number of the agent's items is an
// unsigned item, served as Counter32), the commands in the simulated request log, and
// the command line of both programs.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "sim_machine.h"
#include "stack.h"
#include "walk.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kScsi = std::string(VSX_REGISTRY_ROOT) + "/scsi";
const std::string kAgentLog = Stack::log_path("vsxscsimond");

// The SCSI lines of the simulated request log: "sda cdb 12 ... = 0".
std::vector<std::string> scsi_requests()
{
    std::vector<std::string> out;
    std::istringstream in(read_file(kSimMachineState + "/requests.log"));
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("] scsi ");
        if (at != std::string::npos)
            out.push_back(line.substr(at + 7));
    }
    return out;
}

// A fresh start of vsxscsimond -p 1 on the installed machine: no objects
// or log lines of an earlier run.
::testing::AssertionResult start_scsimond(Stack &stack, Child &agent)
{
    fs::remove_all(kScsi);
    fs::remove(kAgentLog);
    std::string why;
    if (stack.start_storage_agent(agent, "vsxscsimond", {"-p", "1"}, sim_machine_env(),
                                  [] { return fs::exists(kScsi + "/mib"); }, &why))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

class Scsimond : public ::testing::Test {
protected:
    Stack stack;
    Child agent;

    void SetUp() override
    {
        install_machine("server-storage", [](nlohmann::json &p) { p["sleep_scale"] = 0; });
        ASSERT_TRUE(start_scsimond(stack, agent));
    }
    std::string get(const std::string &oid) { return stack.get(kEnterprise + oid); }
    // Until a GET of oid answers value.
    bool shows(const std::string &oid, const std::string &value)
    {
        return eventually([&] { return get(oid).find("= " + value) != std::string::npos; }, 15s, 200ms);
    }
    std::string logs() { return "--- agent:\n" + read_file(kAgentLog); }
};

TEST_F(Scsimond, WalkShowsAdaptersDisksAndTapes)
{
    // The first poll rolls the degraded tape into its controller and the mib.
    ASSERT_TRUE(shows(".5.1.3.0", "Counter32: 1")) << logs();
    const auto walk = walk_values(stack, ".5");
    expect_rows(walk, {
        {"mib major", ".5.1.1.0", "Counter32: 1"},
        {"mib minor", ".5.1.2.0", "Counter32: 19"},
        {"sym53c895 model", ".5.2.2.1.1.3.6.1", "Counter32: 10"},
        {"sym53c895 slot", ".5.2.2.1.1.6.6.1", "Counter32: 6"},
        {"sym53c895 I/O base", ".5.2.2.1.1.11.6.1", "Counter32: 15360"},
        {"sym53c875 model", ".5.2.2.1.1.3.7.1", "Counter32: 8"},
        {"sym53c875 I/O base", ".5.2.2.1.1.11.7.1", "Counter32: 16384"},
        {"degraded tape's controller", ".5.2.2.1.1.12.7.1", "Counter32: 1"},
        {"aic7xxx model", ".5.2.2.1.1.3.8.1", "Counter32: 12"},
        {"aic7xxx memory BAR", ".5.2.2.1.1.11.8.1", "Counter32: 0"},
        {"aic7xxx condition", ".5.2.2.1.1.12.8.1", "Counter32: 2"},
        {"unrouted adapters", ".5.2.2.1.1.6.255.1", "Counter32: 255"},
        {"disk of host 0", ".5.2.4.1.1.8.6.1.0", "Counter32: 0"},
        {"disk of host 0 size", ".5.2.4.1.1.7.6.1.0", "Counter32: 8683"},
        {"disk of host 0 status", ".5.2.4.1.1.9.6.1.0", "Counter32: 2"},
        {"disk of host 1", ".5.2.4.1.1.8.7.1.1", "Counter32: 1"},
        {"model with a blank finds its id", ".5.2.4.1.1.8.8.1.2", "Counter32: 2"},
        {"model cut at its blank", ".5.2.4.1.1.4.8.1.2", "STRING: \"ATLAS\""},
        {"disk target type", ".5.2.5.1.1.4.6.1.0", "Counter32: 2"},
        {"tape target type", ".5.2.5.1.1.4.6.1.5", "Counter32: 3"},
        {"DAT by vendor page", ".5.4.1.1.1.5.6.1.5.0", "Counter32: 11"},
        {"AIT by product", ".5.4.1.1.1.5.7.1.3.0", "Counter32: 15"},
        {"AIT 35, LVD is AIT 35", ".5.4.1.1.1.5.7.1.6.0", "Counter32: 14"},
        {"cleaning: condition", ".5.4.1.1.1.6.7.1.6.0", "Counter32: 3"},
        {"cleaning: required", ".5.4.1.1.1.9.7.1.6.0", "Counter32: 2"},
        {"no cleaning", ".5.4.1.1.1.9.6.1.5.0", "Counter32: 3"},
        {"rewrites", ".5.4.2.1.1.5.6.1.5.0", "Counter32: 3"},
        {"rereads", ".5.4.2.1.1.6.6.1.5.0", "Counter32: 5"},
        {"total errors", ".5.4.2.1.1.7.6.1.5.0", "Counter32: 20"},
        {"total uncorrectable", ".5.4.2.1.1.8.6.1.5.0", "Counter32: 3"},
        {"total bytes", ".5.4.2.1.1.9.6.1.5.0", "Counter32: 69632"},
    });
    EXPECT_FALSE(has_prefix(walk, ".5.2.5.1.1.1.6.1.4")) << "no CD-ROM objects";
    EXPECT_FALSE(has_prefix(walk, ".5.2.4.1.1.1.8.1.8")) << "a disk without a serial number page is not recorded";
    EXPECT_FALSE(has_prefix(walk, ".5.2.2.1.1.1.6.2")) << "two unrouted adapters of one function: one ha";
}

TEST_F(Scsimond, DiskAndTapeOfflineAndBack)
{
    ASSERT_TRUE(shows(".5.1.3.0", "Counter32: 1")) << logs();
    ASSERT_EQ(sim_inject("scsi.offline.sda", "1"), 0);
    ASSERT_TRUE(shows(".5.2.4.1.1.9.6.1.0", "Counter32: 3")) << logs();
    EXPECT_TRUE(shows(".5.2.4.1.1.26.6.1.0", "Counter32: 4"));
    EXPECT_TRUE(shows(".5.2.2.1.1.12.6.1", "Counter32: 4"));
    EXPECT_TRUE(shows(".5.1.3.0", "Counter32: 4"));
    ASSERT_EQ(sim_inject("scsi.offline.sda", "0"), 0);
    ASSERT_TRUE(shows(".5.2.4.1.1.9.6.1.0", "Counter32: 2")) << logs();
    EXPECT_TRUE(shows(".5.2.4.1.1.26.6.1.0", "Counter32: 2"));
    EXPECT_TRUE(shows(".5.2.2.1.1.12.6.1", "Counter32: 2"));
    EXPECT_TRUE(shows(".5.1.3.0", "Counter32: 1"));

    ASSERT_EQ(sim_inject("scsi.offline.st0", "1"), 0);
    ASSERT_TRUE(shows(".5.4.1.1.1.15.6.1.5.0", "Counter32: 4")) << logs();
    EXPECT_TRUE(shows(".5.2.2.1.1.12.6.1", "Counter32: 4"));
    ASSERT_EQ(sim_inject("scsi.offline.st0", "0"), 0);
    ASSERT_TRUE(shows(".5.4.1.1.1.15.6.1.5.0", "Counter32: 2")) << logs();

    // A drive moved: sdb offline, its serial now answers on sda.
    ASSERT_EQ(sim_inject("scsi.serial.sda", "3EL1C0D3"), 0);
    ASSERT_EQ(sim_inject("scsi.offline.sdb", "1"), 0);
    ASSERT_TRUE(shows(".5.2.4.1.1.9.6.1.0", "Counter32: 3")) << logs();
    EXPECT_EQ(get(".5.2.4.1.1.9.7.1.1").find("= Counter32: 2") != std::string::npos, true) << "moved, still seen";

    const std::string log = read_file(kAgentLog);
    EXPECT_EQ(count_of(log, "disk status change to failed, slot 6 port 1 id 0\n"), 2u) << log;
    EXPECT_EQ(count_of(log, "disk status change to OK, slot 6 port 1 id 0\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "tape status change to failed, slot 6 port 1 id 5\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "tape status change to OK, slot 6 port 1 id 5\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "slot 7 port 1 id 1"), 0u) << log;

    // No traps, SETs refused.
    for (const ReceivedTrap &t : Stack::received_traps())
        if (t.enterprise.rfind("." + kEnterprise, 0) == 0)  // the master's own start trap aside
            ADD_FAILURE() << "trap " << t.enterprise << " " << t.generic << " " << t.specific;
    EXPECT_NE(stack.set(kEnterprise + ".5.2.4.1.1.9.7.1.1", "i 5"), 0);
    EXPECT_NE(get(".5.2.4.1.1.9.7.1.1").find("= Counter32: 2"), std::string::npos);
}

TEST_F(Scsimond, RequestLogShowsReadsWithoutRewinds)
{
    ASSERT_TRUE(shows(".5.1.3.0", "Counter32: 1")) << logs();
    const auto reqs = scsi_requests();
    ASSERT_FALSE(reqs.empty());
    const struct {
        const char *cdb;
        const char *outlen;
    } table[] = {
        {"12 00 00 00 60 00", "96"}, {"12 01 CC 00 24 00", "36"}, {"12 01 80 00 40 00", "64"},
        {"25 00 00 00 00 00 00 00 00 00", "8"}, {"1A 00 1C 00 0C 00", "12"},
        {"4D 00 7E 00 00 00 00 00 FF 40", "255"}, {"4D 00 42 00 00 00 00 00 FF 00", "255"},
        {"4D 00 43 00 00 00 00 00 FF 00", "255"},
    };
    for (const auto &row : table) {
        const std::string want = std::string("cdb ") + row.cdb + " inlen 0 outlen " + row.outlen + " = ";
        bool found = false;
        for (const std::string &r : reqs)
            found |= r.find(want) != std::string::npos;
        EXPECT_TRUE(found) << want;
    }
    for (const std::string &r : reqs) {
        EXPECT_NE(r.find(" inlen 0 "), std::string::npos) << r;
        EXPECT_EQ(r.find("rewind"), std::string::npos) << r;
    }
}

// Faults in place before start-up, each shown in one value: a failed
// capacity read leaves the size 0, a serial page answering 34 keeps the
// disk out, and a log page claiming 65535 bytes is read only within the
// bytes received (the tape's condition as without it).
TEST(ScsimondFaults, StartUpReadings)
{
    const struct {
        const char *key, *value, *oid, *want;
    } cases[] = {
        {"scsi.fail.sda.capacity", "1", ".5.2.4.1.1.7.6.1.0", "= Counter32: 0"},
        {"scsi.result.sda.vpd80", "34", ".5.2.4.1.1.8.6.1.0", "No Such"},
        {"scsi.page_length.st0.3E", "65535", ".5.4.1.1.1.6.6.1.5.0", "= Counter32: 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        install_machine("server-storage", [](nlohmann::json &p) { p["sleep_scale"] = 0; });
        ASSERT_EQ(sim_inject(c.key, c.value), 0);
        Stack stack;
        Child agent;
        ASSERT_TRUE(start_scsimond(stack, agent));
        EXPECT_TRUE(eventually([&] { return stack.get(kEnterprise + c.oid).find(c.want) != std::string::npos; }, 15s,
                               200ms))
            << stack.get(kEnterprise + c.oid);
    }
}

// The driver's addresses in /proc/ioports pair with its host listing in
// order, up to 30 of them: with 28 other addresses first, the two adapters'
// are the 29th and 30th and name their hosts; with 30 first they are past
// the table, their hosts stay unnamed and their disks unrecorded (the
// aic7xxx host, named from its own file, keeps its disk).
TEST(ScsimondLimits, ThirtyDriverAddresses)
{
    const struct {
        int others;
        const char *sym_disk;
    } cases[] = {{28, "= Counter32: 0"}, {30, "No Such"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.others);
        install_machine("server-storage", [&](nlohmann::json &p) {
            p["sleep_scale"] = 0;
            std::string ports, hosts;
            char line[64];
            for (int k = 0; k < c.others; ++k) {
                std::snprintf(line, sizeof line, "%04x-%04x : sym53c8xx\n", 0x8000 + 0x100 * k, 0x80FF + 0x100 * k);
                ports += line;
                hosts += std::to_string(50 + k) + "\n";
            }
            p["files"]["/proc/ioports"] = ports + "3c00-3cff : sym53c8xx\n4000-40ff : sym53c8xx\n";
            p["commands"]["ls /proc/scsi/sym53c8xx"] = hosts + "0\n1\n";
        });
        Stack stack;
        Child agent;
        ASSERT_TRUE(start_scsimond(stack, agent));
        ASSERT_TRUE(eventually(
            [&] { return stack.get(kEnterprise + ".5.2.4.1.1.8.8.1.2").find("= Counter32: 2") != std::string::npos; },
            15s, 200ms));
        EXPECT_NE(stack.get(kEnterprise + ".5.2.4.1.1.8.6.1.0").find(c.sym_disk), std::string::npos) << stack.snmp("snmpwalk", kEnterprise + ".5.2.4.1.1.8") << read_file(kAgentLog);
        EXPECT_NE(stack.get(kEnterprise + ".5.2.4.1.1.8.7.1.1").find(c.sym_disk == std::string("No Such") ? "No Such" : "= Counter32: 1"),
                  std::string::npos);
    }
}

// Objects whose names were refused: with no device-list entry matching,
// host 10's two disks both stand at id 9999 (hd.8.1.9999 belongs to the
// first), and a disk on 01:05.0, the second adapter of unrouted slot 255
// and function 0, has no ha object. Their changes reach the roll-up but
// write into no other device's object, and the roll-up goes on to the mib.
TEST(ScsimondRefusedNames, UpdatesWriteNothingElsewhere)
{
    install_machine("server-storage", [](nlohmann::json &p) {
        p["sleep_scale"] = 0;
        p["scsi"]["hosts"][2]["devices"][1]["serial"] = "9999SECOND";
        for (auto &f : p["pci"]["functions"])
            if (f["bdf"] == "01:05.0")
                f["bars"][0] = "0x00005001";
        p["scsi"]["hosts"].push_back({{"number", 3}, {"driver", "sym53c8xx"}, {"pci", "01:05.0"},
                                      {"devices", {{{"kind", "disk"}, {"id", 3}, {"vendor", "VARDEN"},
                                                    {"product", "LONE"}, {"rev", "0001"}, {"serial", "NOHA0001"},
                                                    {"last_lba", 2097151}, {"block_length", 512}}}}});
        std::string listing = "Attached devices:\n";
        for (const char *at : {"scsi0 Channel: 00 Id: 00", "scsi1 Channel: 00 Id: 01", "scsi10 Channel: 00 Id: 02",
                               "scsi10 Channel: 00 Id: 08", "scsi3 Channel: 00 Id: 03"})
            listing += std::string("Host: ") + at +
                       " Lun: 00\n  Vendor: NOBODY   Model: NONE             Rev: 0000\n"
                       "  Type:   Direct-Access                    ANSI  SCSI revision: 02\n";
        p["files"]["/proc/scsi/scsi"] = listing;
    });
    Stack stack;
    Child agent;
    ASSERT_TRUE(start_scsimond(stack, agent));
    auto shows = [&](const std::string &oid, const std::string &value) {
        return eventually([&] { return stack.get(kEnterprise + oid).find("= " + value) != std::string::npos; }, 15s,
                          200ms);
    };
    ASSERT_TRUE(shows(".5.1.3.0", "Counter32: 2")) << read_file(kAgentLog);
    EXPECT_TRUE(shows(".5.2.4.1.1.4.8.1.9999", "STRING: \"ATLAS\""));
    EXPECT_TRUE(shows(".5.2.4.1.1.4.255.1.9999", "STRING: \"LONE\""));

    // The disk without ha: its controller's condition reaches the mib; the
    // ha.255.1 of the other adapter keeps its own.
    ASSERT_EQ(sim_inject("scsi.offline.sde", "1"), 0);
    ASSERT_TRUE(shows(".5.2.4.1.1.9.255.1.9999", "Counter32: 3")) << read_file(kAgentLog);
    EXPECT_TRUE(shows(".5.1.3.0", "Counter32: 4"));
    EXPECT_NE(stack.get(kEnterprise + ".5.2.2.1.1.12.255.1").find("= Counter32: 2"), std::string::npos);
    EXPECT_GE(count_of(read_file(kAgentLog), "can't find obj, path = scsi/ha.255.1\n"), 1u);
    ASSERT_EQ(sim_inject("scsi.offline.sde", "0"), 0);
    ASSERT_TRUE(shows(".5.1.3.0", "Counter32: 2")) << read_file(kAgentLog);

    // The second disk at id 9999 fails: its controller rolls up 4, the
    // first disk's object stays as it was.
    ASSERT_EQ(sim_inject("scsi.offline.sdd", "1"), 0);
    ASSERT_TRUE(shows(".5.2.2.1.1.12.8.1", "Counter32: 4")) << read_file(kAgentLog);
    EXPECT_TRUE(shows(".5.1.3.0", "Counter32: 4"));
    const std::string log = read_file(kAgentLog);
    EXPECT_EQ(count_of(log, "disk status change to failed, slot 8 port 1 id 9999\n"), 1u) << log;
    EXPECT_GE(count_of(log, "can't find obj, path = scsi/hd.8.1.9999\n"), 1u) << log;
    EXPECT_NE(stack.get(kEnterprise + ".5.2.4.1.1.9.8.1.9999").find("= Counter32: 2"), std::string::npos);
    EXPECT_NE(stack.get(kEnterprise + ".5.2.4.1.1.26.8.1.9999").find("= Counter32: 2"), std::string::npos);
}

// The bundled server: one SCSI adapter (00:0c.0, routed slot 7) with a disk
// on sda, a CD-ROM and a tape, and the fibre adapter's two array
// controllers on sdb and sdc. Those answer only the fibre driver's
// requests: the pass-through serial read fails on them, so the scan marks
// them and records nothing, and the polls' failing reads change nothing.
TEST(ScsimondBundled, PublishesOnlyTheScsiDevices)
{
    install_machine("server", [](nlohmann::json &p) { p["sleep_scale"] = 0; });
    Stack stack;
    Child agent;
    ASSERT_TRUE(start_scsimond(stack, agent));
    // Start-up reads sda's serial twice; each poll once more.
    ASSERT_TRUE(eventually([&] { return count_of(read_file(kSimMachineState + "/requests.log"), "scsi sda cdb 12 01 80") >= 4; },
                           15s, 200ms))
        << read_file(kAgentLog);
    const auto walk = walk_values(stack, ".5");
    expect_rows(walk, {
        {"mib condition", ".5.1.3.0", "Counter32: 2"},
        {"adapter slot", ".5.2.2.1.1.6.7.1", "Counter32: 7"},
        {"adapter condition", ".5.2.2.1.1.12.7.1", "Counter32: 2"},
        {"disk id", ".5.2.4.1.1.8.7.1.0", "Counter32: 0"},
        {"disk status", ".5.2.4.1.1.9.7.1.0", "Counter32: 2"},
        {"disk model", ".5.2.4.1.1.4.7.1.0", "STRING: \"ST39102LW\""},
        {"tape type", ".5.4.1.1.1.5.7.1.5.0", "Counter32: 11"},
        {"tape status", ".5.4.1.1.1.15.7.1.5.0", "Counter32: 2"},
    });
    size_t disks = 0, targets = 0;
    for (const auto &[oid, value] : walk) {
        disks += oid.rfind(".5.2.4.1.1.1.", 0) == 0;
        targets += oid.rfind(".5.2.5.1.1.1.", 0) == 0;
    }
    EXPECT_EQ(disks, 1u) << "the array controllers are no disks";
    EXPECT_EQ(targets, 2u) << "the disk's and the tape's targets, no CD-ROM";
    EXPECT_FALSE(has_prefix(walk, ".5.2.5.1.1.1.7.1.4")) << "no CD-ROM objects";

    // The fibre nodes got no SCSI command the SCSI model answers, nor any of
    // the fibre driver's own requests from this agent.
    for (const std::string &r : scsi_requests())
        EXPECT_TRUE(r.rfind("sda ", 0) == 0 || r.rfind("nst0 ", 0) == 0) << r;
    const std::string requests = read_file(kSimMachineState + "/requests.log");
    EXPECT_EQ(requests.find("vdnfc /dev/sd"), std::string::npos);
    const std::string log = read_file(kAgentLog);
    EXPECT_EQ(log.find("status change"), std::string::npos) << log;
    EXPECT_EQ(log.find("can't find obj"), std::string::npos) << log;
    EXPECT_EQ(log.find("read serial number failed"), std::string::npos) << log;
}

// The command lines both programs refuse, run from a directory holding
// entries named like their clean-up's: they survive.
TEST(StorageSkeleton, RefusedCommandLines)
{
    const fs::path dir = "/tmp/launch";
    fs::create_directories(dir / "scsi");
    fs::create_directories(dir / "ide");
    std::ofstream(dir / "stsys") << "x";
    const struct {
        std::vector<std::string> args;
        const char *line;
    } cases[] = {
        {{}, ": insufficient arguments\n"},
        {{"-h"}, "USAGE "},
        {{"-s", "yes"}, ": Bad set argument: yes\n"},
        {{"-t", "maybe"}, ": Bad trap argument: maybe\n"},
        {{"-p", "-5"}, ": Bad poll time argument\n"},
        {{"-p"}, ": Unknown command line option: p\n"},
        {{"-x"}, ": Unknown command line option: x\n"},
    };
    for (const char *program : {"vsxscsimond", "vsxidemond"})
        for (const auto &c : cases) {
            std::string cmd = "cd " + dir.string() + " && VSX_SIM=" + std::string(VSX_SOURCE_DIR) +
                              "/sim/profiles/server.json " + bin_dir() + "/" + program;
            for (const std::string &a : c.args)
                cmd += " " + a;
            int status = -1;
            const std::string out = run_capture(cmd + " 2>&1", &status);
            SCOPED_TRACE(cmd);
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
            EXPECT_TRUE(fs::is_directory(dir / "scsi"));
            EXPECT_TRUE(fs::is_directory(dir / "ide"));
            EXPECT_TRUE(fs::is_regular_file(dir / "stsys"));
            EXPECT_FALSE(fs::exists(std::string(VSX_REGISTRY_ROOT) + "/" + (program[3] == 's' ? "scsi" : "ide")));
        }
}

// Accepted command lines: the agent runs (-p abc polls every second, -d
// changes nothing) and SIGTERM removes its sub-directory.
TEST(StorageSkeleton, AcceptedCommandLinesAndCleanUp)
{
    const struct {
        const char *program, *dir;
        std::vector<std::string> args;
    } cases[] = {
        {"vsxidemond", "ide", {"-d", "-s", "OK", "-t", "NOT_OK"}},
        {"vsxidemond", "ide", {"-p", "abc"}},
        {"vsxscsimond", "scsi", {"-d", "-p", "3600"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        install_machine("server-storage", [](nlohmann::json &p) { p["sleep_scale"] = 0; });
        fs::remove(Stack::log_path(c.program));
        Stack s;
        Child a;
        const std::string sub = std::string(VSX_REGISTRY_ROOT) + "/" + c.dir;
        std::string why;
        ASSERT_TRUE(s.start_storage_agent(a, c.program, c.args, sim_machine_env(),
                                          [&] { return fs::is_directory(sub); }, &why))
            << why;
        ASSERT_TRUE(eventually([&] { return a.catches(SIGTERM); }, 10s));
        ASSERT_TRUE(a.signal(SIGTERM));
        EXPECT_NE(a.wait(10s), -1);
        EXPECT_FALSE(fs::exists(sub));
        if (std::string(c.program) == "vsxidemond") {
            EXPECT_EQ(count_of(read_file(Stack::log_path(c.program)), "not built yet"), 0u);
        }
    }
}

}  // namespace
