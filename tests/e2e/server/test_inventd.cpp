// End-to-end tests of the standard equipment agent vsxinventd on the
// simulated server: its inventory served by the server peer manager through
// snmpd, the SETs that act on the machine (NVRAM, reboot), the processor
// marks that raise trap 1001 at snmptrapd, and its command line.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "obj.h"
#include "seheshm.h"
#include "sim_machine.h"
#include "sinfo.h"
#include "stack.h"
#include "walk.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kEnt = "1.3.6.1.4.1.30187";
const std::string kProductName = kEnt + ".2.2.4.2.0";
const std::string kFormFactor = kEnt + ".2.2.2.2.0";
const std::string kReboot = kEnt + ".2.2.4.10.0";
const std::string kRebootFlags = kEnt + ".2.2.4.13.0";
const std::string kCpuStatus0 = kEnt + ".1.2.2.1.1.6.0";
const std::string kMiscCondition = kEnt + ".1.1.3.0";
const std::string kSimProfile = kSimMachine;
const std::string kSimState = kSimMachineState;
const std::string kAgentLog = Stack::log_path("vsxinventd");
const std::string kStdeq = std::string(VSX_REGISTRY_ROOT) + "/stdeq";

std::vector<std::string> agent_env()
{
    return sim_machine_env();
}

// The simulated server's command log: every platform command the agent ran.
std::string command_log()
{
    return read_file(kSimState + "/commands.log");
}

// Byte 0 of an NVRAM variable as the simulated ROM keeps it after a write.
int nvram_byte0(const std::string &name)
{
    const auto doc = nlohmann::json::parse(read_file(kSimState + "/state.json"), nullptr, false);
    if (!doc.is_object() || !doc.contains("crom") || !doc["crom"].contains("nvram") ||
        !doc["crom"]["nvram"].contains(name))
        return -1;
    const std::string hex = doc["crom"]["nvram"][name].get<std::string>();
    return hex.size() >= 2 ? std::stoi(hex.substr(0, 2), nullptr, 16) : -1;
}

// The agent's shared segment, attached in this process as the health agent
// does for each use.
class Segment {
public:
    Segment()
    {
        const key_t key = ftok("/opt/varden/server", SEHESHM_PROJECT_ID);
        const int id = key == -1 ? -1 : shmget(key, SEHESHM_SIZE, 0);
        void *p = id == -1 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
        if (p != reinterpret_cast<void *>(-1))
            area_ = static_cast<seheshm_area *>(p);
    }
    ~Segment()
    {
        if (area_ != nullptr)
            shmdt(area_);
    }
    seheshm_area *operator->() { return area_; }
    bool attached() const { return area_ != nullptr; }

    // Marks (or clears) processor unit as the health agent's logs would,
    // once the agent asks for marks.
    bool mark(int unit, bool marked)
    {
        if (!eventually([&] { return area_->cpu_marks_wanted == 1; }, 10s))
            return false;
        for (int i = 0; i < area_->cpu_count && i < SEHESHM_MAX_CPUS; ++i)
            area_->cpu_marked[i] = (area_->cpu_unit[i] == unit && marked) ? 1 : 0;
        __sync_synchronize();
        area_->cpu_marks_wanted = 0;
        return true;
    }

private:
    seheshm_area *area_ = nullptr;
};

class Inventd : public ::testing::Test {
protected:
    Stack stack;
    Child agent;

    void start(const std::vector<std::string> &agent_args = {"-p", "1"}, const std::string &profile = "server")
    {
        install_machine(profile);
        // The inventory is complete when the module object is written; SETs
        // reach the agent once it registered with the peer manager.
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(agent, "vsxinventd", agent_args, agent_env(),
                                             [] { return fs::exists(kStdeq + "/common.1"); }, &why))
            << why;
        ASSERT_TRUE(eventually([&] { return stack.get(kProductName).find("STRING") != std::string::npos; }, 20s))
            << logs();
    }

    std::string logs()
    {
        return "--- agent:\n" + read_file(kAgentLog) + "--- peer:\n" + read_file(Stack::log_path("vsxhostgated")) +
               "--- commands:\n" + command_log();
    }
};

// The inventory of the bundled server, read back through snmpd by OID, and
// the sinfo file's layout that the health agent relies on.
TEST_F(Inventd, ServesTheBundledServer)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Row {
        const char *what;
        std::string oid;
        std::string expect;
    };
    const std::vector<Row> rows = {
        {"vdnSeMibRevMinor", kEnt + ".1.1.2.0", "INTEGER: "},
        {"vdnSeMibCondition", kMiscCondition, "INTEGER: 2"},
        {"vdnSeOsCommonPollFreq", kEnt + ".1.2.1.4.1.0", "INTEGER: 1"},
        {"vdnSeOsCommonModuleName", kEnt + ".1.2.1.4.2.1.2.1", "Varden Standard Equipment Agent for Linux"},
        {"vdnSeOsCommonModuleVersion", kEnt + ".1.2.1.4.2.1.3.1", "\"2.30.1\""},
        {"vdnSeCpuName.0", kEnt + ".1.2.2.1.1.3.0", "Pentium III"},
        {"vdnSeCpuSpeed.0", kEnt + ".1.2.2.1.1.4.0", "Counter32: 700"},
        {"vdnSeCpuStatus.1", kEnt + ".1.2.2.1.1.6.1", "Counter32: 2"},
        {"vdnSeTotalMem", kEnt + ".1.2.3.2.0", "Counter32: 1031204"},
        {"vdnSeKeyboardDesc", kEnt + ".1.2.7.1.0", "101-Key Enhanced Keyboard"},
        {"vdnSeVideoDesc", kEnt + ".1.2.8.1.0", "VGA-compatible Adapter"},
        {"vdnSeSerialPortDesc.1", kEnt + ".1.2.9.1.1.3.1", "COM1 (Address 0x3F8)"},
        {"vdnSeParallelPortAddr.1", kEnt + ".1.2.10.1.1.2.1", "Counter32: 888"},
        {"vdnSiSysSerialNum", kEnt + ".2.2.2.1.0", "D015BYK41623"},
        {"vdnSiSysServiceNum", kEnt + ".2.2.2.5.0", "SVC-0042-7"},
        {"vdnSiProductName", kProductName, "VarServer 5500"},
        {"vdnSiReboot", kReboot, "INTEGER: 3"},
        {"vdnSiRebootFlags", kRebootFlags, "INTEGER: 10"},
        {"vdnSiMibRevMajor", kEnt + ".2.1.1.0", "INTEGER: "},
        {"vdnSiOsCommonModulePurpose", kEnt + ".2.2.1.4.2.1.5.1", "To gather Standard Equipment data for Linux."},
    };
    for (const Row &row : rows)
        EXPECT_NE(stack.get(row.oid).find(row.expect), std::string::npos) << row.what << ": " << stack.get(row.oid);

    const std::string sinfo = read_file(kStdeq + "/sinfo");
    ASSERT_EQ(sinfo.size(), SINFO_FILE_SIZE);
    const std::string id = sinfo.substr(SINFO_SERVER_ID_FILE_OFFSET, 9).c_str();
    EXPECT_EQ(id.rfind("VDN", 0), 0u) << id;
    EXPECT_NE(stack.get(kEnt + ".2.2.4.17.0").find("\"" + id + "\""), std::string::npos);

    // Everything of groups 1 and 2 the agent writes is walkable.
    const std::string walk = stack.snmp("snmpwalk", kEnt + ".1") + stack.snmp("snmpwalk", kEnt + ".2");
    for (const char *prefix : {".1.2.2.1.1.1.0 ", ".1.2.2.1.1.1.1 ", ".1.2.9.1.1.1.1 ", ".2.2.2.1.0 ", ".2.2.4.2.0 "})
        EXPECT_NE(walk.find(kEnt + prefix), std::string::npos) << prefix << "\n" << walk;
}

// The PCI and memory module tables of the bundled server: the devices behind
// the bridge in slot 3 take its slot, the empty routed slot shows "(Empty)"
// without functions, the disabled function has no ranges; the shared
// segment's bus list is ascending and unique.
TEST_F(Inventd, PciAndMemoryModulesOfTheBundledServer)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto pci = walk_values(stack, ".1.2.13");
    const std::vector<WalkRow> rows = {
        {"slot of 01:04 behind the bridge", ".1.2.13.1.1.3.1.4", "Counter32: 3"},
        {"slot of 01:05 behind the bridge", ".1.2.13.1.1.3.1.5", "Counter32: 3"},
        {"empty routed slot", ".1.2.13.1.1.5.0.7", "STRING: \"(Empty)\""},
        {"disabled function's state", ".1.2.13.2.1.10.0.14.0", "INTEGER: 3"},
        {"disabled function's description", ".1.2.13.2.1.5.0.14.0", "STRING: \"disabled\""},
        {"enabled function's state", ".1.2.13.2.1.10.0.3.0", "INTEGER: 2"},
        {"integrated IDE function's state", ".1.2.13.2.1.10.0.2.0", "INTEGER: 2"},
        {"I/O range of the video adapter", ".1.2.13.3.1.6.0.3.0.1", "INTEGER: 2"},
        {"memory range of the video adapter", ".1.2.13.3.1.6.0.3.0.0", "INTEGER: 3"},
    };
    expect_rows(pci, rows);
    EXPECT_FALSE(has_prefix(pci, ".1.2.13.2.1.1.0.7.")) << "no function in the empty slot";
    EXPECT_FALSE(has_prefix(pci, ".1.2.13.3.1.1.0.14.")) << "no range of the disabled function";

    auto modules = walk_values(stack, ".2.2.4.5");
    for (int m = 1; m <= 4; ++m)
        EXPECT_EQ(modules[".2.2.4.5.1.3.0." + std::to_string(m)], "INTEGER: 262144") << m;

    Segment segment;
    ASSERT_TRUE(segment.attached());
    std::vector<int> buses(segment->bus, segment->bus + segment->bus_count);
    EXPECT_EQ(buses, (std::vector<int>{0, 1}));
}

// The EISA server: slots (the system board, an empty slot), functions with
// their resources, and the board revisions.
TEST_F(Inventd, EisaConfigurationOfTheEisaServer)
{
    ASSERT_NO_FATAL_FAILURE(start({"-p", "1"}, "server-eisa"));
    const auto eisa = walk_values(stack, ".1.2.5");
    const std::vector<WalkRow> rows = {
        {"system board id", ".1.2.5.1.1.3.0", "STRING: \"VDN0A01\""},
        {"system board name", ".1.2.5.1.1.4.0", "STRING: \"Varden ProServe 5000 System Board\""},
        {"system board revision", ".1.2.5.1.1.5.0", "STRING: \"2.18\""},
        {"empty slot name", ".1.2.5.1.1.4.2", "STRING: \"(Empty)\""},
        {"empty slot revision", ".1.2.5.1.1.5.2", "STRING: \"0.00\""},
        {"empty slot raw", ".1.2.5.1.1.2.2", "Hex-STRING: FE 00 00 00 00 00 00 00 00 00 00 00 "},
    };
    expect_rows(eisa, rows);
    for (const char *table : {".1.2.5.2.1.", ".1.2.5.3.1.", ".1.2.5.4.1.", ".1.2.5.5.1.", ".1.2.5.6.1.", ".1.2.5.7.1.",
                              ".1.2.5.8.1."})
        EXPECT_TRUE(has_prefix(eisa, table)) << table;
    EXPECT_FALSE(has_prefix(eisa, ".1.2.5.2.1.1.2.")) << "no function in the empty slot";

    auto revisions = walk_values(stack, ".2.2.5");
    EXPECT_EQ(revisions[".2.2.5.3.1.3.0.0"], "STRING: \"System Board\"");
    EXPECT_EQ(revisions[".2.2.5.3.1.4.0.0"], "STRING: \"C ver 1\"");
    EXPECT_EQ(revisions[".2.2.5.3.1.5.0.0"], "STRING: \"B ver 1\"");
    EXPECT_NE(revisions[".2.2.5.1.0"], "STRING: \"N/A\"") << "current revision date";
}

// A SET of vdnSiFormFactor flips bit 0 of VXHCIM in the simulated NVRAM.
TEST_F(Inventd, FormFactorSetActsOnNvram)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(stack.set(kFormFactor, "i 7"), 0) << logs();
    EXPECT_EQ(nvram_byte0("VXHCIM") & 1, 1);
    EXPECT_NE(stack.get(kFormFactor).find("INTEGER: 7"), std::string::npos);
    ASSERT_EQ(stack.set(kFormFactor, "i 3"), 0);
    EXPECT_EQ(nvram_byte0("VXHCIM") & 1, 0);
    EXPECT_NE(stack.set(kFormFactor, "i 9"), 0);
    EXPECT_NE(stack.get(kFormFactor).find("INTEGER: 3"), std::string::npos);
}

// A reboot SET: the boot target in NVRAM, then the warning and the reboot
// handed to the simulated server (recorded, never run), once.
TEST_F(Inventd, RebootSetRebootsOnce)
{
    ASSERT_NO_FATAL_FAILURE(start({"-p", "1"}));
    ASSERT_EQ(stack.set(kReboot, "i " + std::to_string(REBOOT_NORMAL)), 0) << logs();
    EXPECT_EQ(nvram_byte0("VXTBT1"), 0x00);
    ASSERT_TRUE(eventually([] { return command_log().find("/sbin/reboot") != std::string::npos; }, 10s)) << logs();
    std::this_thread::sleep_for(3s);   // three more polls
    const std::string log = command_log();
    EXPECT_EQ(count_of(log, "| wall; sleep 60; /sbin/reboot &"), 1u) << log;
    EXPECT_NE(log.find("The system is shutting down due to a Varden Tessary Console reboot command.  Shutdown in progress."),
              std::string::npos);
    EXPECT_NE(log.find("destructive"), std::string::npos);
    // A request for the system partition is refused: none was found.
    EXPECT_NE(stack.set(kReboot, "i " + std::to_string(REBOOT_SYSTEM_PARTITION)), 0);
}

TEST_F(Inventd, RebootSetRefusedWhenRebootsAreDisabled)
{
    ASSERT_NO_FATAL_FAILURE(start({"-p", "1", "-r", "NOT_OK"}));
    EXPECT_NE(stack.get(kReboot).find("INTEGER: 1"), std::string::npos);
    for (int code : {REBOOT_NORMAL, REBOOT_NORMAL_HALT})
        EXPECT_NE(stack.set(kReboot, "i " + std::to_string(code)), 0) << code;
    EXPECT_NE(stack.set(kRebootFlags, "i " + std::to_string(REBOOT_FLAGS_HALT)), 0);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(command_log().find("reboot"), std::string::npos) << command_log();
    EXPECT_EQ(command_log().find("init 0"), std::string::npos) << command_log();
}

// A processor the health agent marks: degraded, one trap 1001 with its slot
// and socket however often the mark is seen, the condition degraded; the
// mark cleared: ok again.
TEST_F(Inventd, ProcessorMarkRaisesTrap1001Once)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Segment segment;
    ASSERT_TRUE(segment.attached());
    ASSERT_TRUE(eventually([&] { return segment->ready == 1; }, 10s));
    ASSERT_GE(segment->cpu_count, 1);

    ASSERT_TRUE(segment.mark(0, true));
    ASSERT_TRUE(eventually([&] { return !Stack::received_traps_of(1001).empty(); }, 20s)) << logs();
    ASSERT_TRUE(segment.mark(0, true));   // seen again on the next poll
    ASSERT_TRUE(segment.mark(0, true));
    std::this_thread::sleep_for(2s);
    const auto traps = Stack::received_traps_of(1001);
    ASSERT_EQ(traps.size(), 1u);
    std::string vars;
    for (const std::string &v : traps[0].vars)
        vars += v + "\n";
    EXPECT_NE(vars.find("." + kEnt + ".1.2.2.1.1.2.0 = INTEGER: 0\n"), std::string::npos) << vars;
    EXPECT_NE(vars.find("." + kEnt + ".1.2.2.1.1.9.0 = INTEGER: 2\n"), std::string::npos) << vars;
    EXPECT_NE(stack.get(kCpuStatus0).find("Counter32: 3"), std::string::npos);
    EXPECT_NE(stack.get(kMiscCondition).find("INTEGER: 3"), std::string::npos);

    ASSERT_TRUE(segment.mark(0, false));
    EXPECT_TRUE(eventually([&] { return stack.get(kCpuStatus0).find("Counter32: 2") != std::string::npos; }, 10s));
    EXPECT_TRUE(eventually([&] { return stack.get(kMiscCondition).find("INTEGER: 2") != std::string::npos; }, 10s));
    EXPECT_EQ(Stack::received_traps_of(1001).size(), 1u);
}

// ------------------------------------------------------------ command line

struct OptionCase {
    const char *name;
    std::vector<std::string> args;
    const char *profile;
    bool runs;                 // the agent takes its inventory and stays
    const char *log_line;      // a line its log must hold ("" for none)
    int32_t reboot;            // vdnSiReboot in the file when it runs
};

void PrintTo(const OptionCase &c, std::ostream *os)
{
    *os << c.name;
}

class InventdOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(InventdOptions, StartsOrRefuses)
{
    const OptionCase &c = GetParam();
    install_machine(c.profile);
    fs::create_directories("/opt/varden/server");
    std::vector<std::string> args = {"vsxinventd"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxinventd", args, kAgentLog, agent_env()));
    const std::string sinfo = kStdeq + "/sinfo";
    if (c.runs) {
        ASSERT_TRUE(eventually([&] { return fs::exists(kStdeq + "/common.1"); }, 60s)) << read_file(kAgentLog);
        EXPECT_TRUE(agent.running());
        obj_rec *obj = read_obj_file(sinfo.c_str());
        ASSERT_NE(obj, nullptr);
        const item_desc *items = obj_items(obj);
        int32_t reboot = 0;
        std::memcpy(&reboot, item_value(&items[SI_REBOOT]), 4);
        EXPECT_EQ(reboot, c.reboot);
        free_obj(obj);
        // Its start-up is over once it handles SIGTERM.
        ASSERT_TRUE(eventually([&] { return agent.catches(SIGTERM); }, 30s)) << read_file(kAgentLog);
        agent.signal(SIGTERM);
        EXPECT_NE(agent.wait(20s), -1);
        EXPECT_FALSE(fs::exists(kStdeq)) << "the agent removes its objects at exit";
    } else {
        EXPECT_NE(agent.wait(20s), -1) << "the agent ends";
        EXPECT_FALSE(fs::exists(sinfo));
    }
    if (*c.log_line != '\0') {
        EXPECT_NE(read_file(kAgentLog).find(c.log_line), std::string::npos) << read_file(kAgentLog);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InventdOptions,
    ::testing::Values(
        OptionCase{"Defaults", {}, "server", true, "This is a Varden Machine.", 3},
        OptionCase{"SetsDisabled", {"-s", "NOT_OK"}, "server", true, "", 1},
        OptionCase{"SetsOtherWord", {"-s", "maybe"}, "server", true, "", 1},
        OptionCase{"RebootsDisabled", {"-r", "NOT_OK"}, "server", true, "", 1},
        OptionCase{"TrapsOK", {"-t", "OK", "-i", "-a"}, "server", true, "", 3},
        OptionCase{"PollZero", {"-p", "0"}, "server", true, "", 3},
        OptionCase{"EisaSkipped", {"-o", "300", "-e", "100"}, "server-eisa", true, "IS EISA = NOT OK", 3},
        OptionCase{"TrapsOtherWord", {"-t", "maybe"}, "server", false, "Bad trap argument: maybe  (PEER3005)", 0},
        OptionCase{"NegativePoll", {"-p", "-5"}, "server", false, "Invalid polling rate  (PEER3002)", 0},
        OptionCase{"UnknownOption", {"-x"}, "server", false, "Unknown command line option: x  (PEER3022)", 0},
        OptionCase{"Help", {"-h"}, "server", false, "  -r arg : Configure system reboot\n", 0}),
    [](const ::testing::TestParamInfo<OptionCase> &info) { return std::string(info.param.name); });

// Without -o/-e the EISA profile is taken as EISA: the start-up does not
// say otherwise.
TEST(InventdEisa, EisaProfileIsEisa)
{
    install_machine("server-eisa");
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxinventd", {"vsxinventd"}, kAgentLog, agent_env()));
    ASSERT_TRUE(eventually([&] { return fs::exists(kStdeq + "/common.1"); }, 60s)) << read_file(kAgentLog);
    EXPECT_EQ(read_file(kAgentLog).find("IS EISA = NOT OK"), std::string::npos);
    agent.signal(SIGTERM);
    agent.wait(20s);
}

}  // namespace
