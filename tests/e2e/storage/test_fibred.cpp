// End-to-end tests of the fibre channel array agent vsxfibred on the
// simulated server: groups 16 and 8 served by vsxdiskgated through snmpd,
// the objects' rewrites and removals, the blink SET, the command line, the
// driver test, failing passes, the clean-up, the trap-file housekeeping and
// a restart after a crash.
#include "fibred_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

namespace {

using namespace fibred;

const std::string kGroup16 = ".16";
std::string oid16(const std::string &table_column, const std::string &index)
{
    return ".16.2." + table_column + "." + index;
}
std::string full(const std::string &oid) { return kEnterprise + oid; }

// Modification times of every fca file, by name.
std::map<std::string, int64_t> fca_mtimes()
{
    std::map<std::string, int64_t> out;
    for (const auto &e : fs::directory_iterator(kFca)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0)
            out[e.path().filename()] = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return out;
}
// The values a walk found (a "No Such Object" answer is none).
size_t served(const std::map<std::string, std::string> &walk)
{
    size_t n = 0;
    for (const auto &[oid, value] : walk)
        n += value.rfind("No Such", 0) != 0 && value.rfind("No more", 0) != 0;
    return n;
}
std::set<std::string> fca_names()
{
    std::set<std::string> out;
    if (fs::exists(kFca))
        for (const auto &e : fs::directory_iterator(kFca))
            out.insert(e.path().filename());
    return out;
}

// The bundled profile through snmpd: every kind with its values.
TEST_F(Fibred, WalksGroupsSixteenAndEight)
{
    install_fibre_machine();
    start();
    const auto g16 = walk_values(stack, kGroup16);
    const auto g8 = walk_values(stack, ".8.2.2");
    expect_rows(g16, {
        {"misc major", ".16.1.1.0", "Counter32: 1"},
        {"misc minor", ".16.1.2.0", "Counter32: 9"},
        {"misc condition", ".16.1.3.0", "Counter32: 2"},
        {"host index", oid16("7.1.1.1", "6"), "Counter32: 6"},
        {"host model", oid16("7.1.1.3", "6"), "Counter32: 2"},
        {"host overall", oid16("7.1.1.8", "6"), "Counter32: 2"},
        {"active controller role", oid16("2.1.1.10", "1.1"), "Counter32: 3"},
        {"standby controller role", oid16("2.1.1.10", "1.2"), "Counter32: 4"},
        {"controller serial", oid16("2.1.1.9", "1.1"), "STRING: \"FCC000010\""},
        {"accelerator memory", oid16("2.2.1.13", "1.1"), "Counter32: 64"},
        {"logical drive 1 size", oid16("3.1.1.9", "1.1"), "Counter32: 34731"},
        {"logical drive 2 index", oid16("3.1.1.2", "1.2"), "Counter32: 2"},
        {"logical drive 1 rebuild, 255 as -1", oid16("3.1.1.6", "1.1"), "Counter32: 4294967295"},
        {"spare 6 status", oid16("4.1.1.3", "1.6"), "Counter32: 2"},
        {"spare 6 replaced bay, 255 as -1", oid16("4.1.1.4", "1.6"), "Counter32: 4294967295"},
        {"drive 3 serial", oid16("5.1.1.43", "1.3"), "STRING: \"FCD0000103\""},
        {"drive 7 bus", oid16("5.1.1.42", "1.7"), "Counter32: 2"},
        {"drive 7 unassigned", oid16("5.1.1.6", "1.7"), "Counter32: 2"},
        {"threshold index", oid16("6.1.1.2", "1.3"), "Counter32: 3"},
    });
    expect_rows(g8, {
        {"chassis name", ".8.2.2.1.1.4.1", "STRING: \"Rack 1 storage\""},
        {"chassis serial", ".8.2.2.1.1.3.1", "STRING: \"FCBOX0001\""},
        {"io slot 2", ".8.2.2.2.1.2.1.2", "Counter32: 2"},
        {"power supply 2 serial", ".8.2.2.3.1.7.1.2", "STRING: \"PS20000001\""},
        {"fan status", ".8.2.2.4.1.3.1.1", "Counter32: 3"},
        {"temperature 1", ".8.2.2.5.1.6.1.1", "Counter32: 30"},
        {"temperature 2", ".8.2.2.5.1.6.1.2", "Counter32: 28"},
        {"temperature 3", ".8.2.2.5.1.6.1.3", "Counter32: 33"},
        {"temperature 3 hysteresis", ".8.2.2.5.1.8.1.3", "Counter32: 45"},
        {"backplane 2 bays", ".8.2.2.6.1.4.1.2", "Counter32: 7"},
    });
    // Every table has its rows, and nothing of an empty bay.
    for (const char *prefix : {".16.2.2.1.1.1.1.1", ".16.2.2.1.1.1.1.2", ".16.2.2.2.1.1.1.1", ".16.2.3.1.1.1.1.1",
                               ".16.2.4.1.1.1.1.6", ".16.2.5.1.1.1.1.0", ".16.2.6.1.1.1.1.7", ".16.2.7.1.1.1.6"})
        EXPECT_TRUE(has_prefix(g16, prefix)) << prefix;
    EXPECT_FALSE(has_prefix(g16, ".16.2.5.1.1.1.1.8")) << "bay 8 is empty";
    EXPECT_FALSE(has_prefix(g16, ".16.2.4.1.1.1.1.5")) << "only bay 6 is a spare";
    EXPECT_EQ(g16.count(oid16("7.1.1.9", "6")), 1u) << "the empty tape controller list";
    EXPECT_EQ(fca_names().size(), 36u) << "misc, host, 2 array, 2 accel, 2 log, 8 phy, 8 threshold, spare, "
                                          "chassis and 10 storage box parts";
    EXPECT_FALSE(fs::exists(kStsys + "/ss.1.1")) << "nothing of this agent under stsys";
}

// misc: 1, 9, the condition and the hidden poll period; an unchanged pass
// rewrites no file.
TEST_F(Fibred, MiscAndUnchangedPass)
{
    install_fibre_machine();
    start({"-p", "60"});
    {
        object_file misc("misc");
        ASSERT_TRUE(misc);
        EXPECT_EQ(misc.obj->data_size, 20u);
        EXPECT_EQ(misc.item(0), 1);
        EXPECT_EQ(misc.item(1), 9);
        EXPECT_EQ(misc.item(2), 2);
        EXPECT_EQ(misc.word(12), 60) << "the poll period after the items";
    }
    pass();   // the first refresh after start-up may still move counters
    const auto before = fca_mtimes();
    std::this_thread::sleep_for(20ms);
    pass();
    pass();
    EXPECT_EQ(fca_mtimes(), before) << "no file rewritten";
}

// A drive pulled with the controller's class-1 event: its phy and
// threshold objects go at that pass. Without the event they stay until a
// rebuild, which a failing configuration probe forces too.
TEST_F(Fibred, PulledDriveWithTheEvent)
{
    install_fibre_machine();
    start();
    ASSERT_TRUE(fs::exists(kFca + "/phy.1.7"));
    ASSERT_EQ(sim_inject("fibre.boxes.0.drives.7.present", "false"), 0);
    ASSERT_EQ(sim_inject("fibre.events.b", R"([{"class":1}])"), 0);
    pass();
    EXPECT_FALSE(fs::exists(kFca + "/phy.1.7")) << logs();
    EXPECT_FALSE(fs::exists(kFca + "/threshold.1.7"));
    EXPECT_FALSE(has_prefix(walk_values(stack, ".16.2.5"), ".16.2.5.1.1.1.1.7")) << "no longer served";
    EXPECT_EQ(fca_names().size(), 34u) << "everything else stays";
}

TEST_F(Fibred, PulledDriveWithoutTheEventUntilAProbeFails)
{
    install_fibre_machine();
    start();
    ASSERT_EQ(sim_inject("fibre.boxes.0.drives.7.present", "false"), 0);
    pass();
    pass();
    EXPECT_TRUE(fs::exists(kFca + "/phy.1.7")) << "no event, no rebuild";
    EXPECT_TRUE(fs::exists(kFca + "/threshold.1.7"));
    ASSERT_EQ(sim_inject("fibre.fail.b.0xD0", "1"), 0);
    pass();
    EXPECT_FALSE(fs::exists(kFca + "/phy.1.7")) << "a failed probe rebuilds and sweeps\n" << logs();
    EXPECT_FALSE(fs::exists(kFca + "/threshold.1.7"));
    EXPECT_EQ(fca_names().size(), 34u);
    EXPECT_TRUE(agent.running());
    EXPECT_EQ(read_file(kAgentLog).find("do_fca() failed"), std::string::npos) << "not a failed pass";
}

// A failed drive keeps its last model and serial; reference hours read -1.
TEST_F(Fibred, FailedDriveKeepsItsIdentity)
{
    install_fibre_machine();
    start();
    ASSERT_EQ(sim_inject("fibre.boxes.0.logical_drives.0.failed", "[2]"), 0);
    ASSERT_EQ(sim_inject("fibre.boxes.0.drives.2.model", "SOMETHING ELSE"), 0);
    pass();
    object_file phy("phy.1.2");
    ASSERT_TRUE(phy);
    EXPECT_EQ(phy.item(5), 6) << "failed";
    EXPECT_EQ(phy.item(30), 4) << "condition failed";
    EXPECT_EQ(phy.text(2), "VARDEN FC 18.2GB 01");
    EXPECT_EQ(phy.text(42), "FCD0000102");
    EXPECT_EQ(phy.item(7), 4294967295) << "reference hours";
    EXPECT_EQ(phy.item(41), 1) << "bus kept";
}

// No host adapter: nothing is written, misc included.
TEST(FibredNoHost, NoFile)
{
    install_fibre_machine([](json &p) { p["fibre"]["hosts"] = json::array(); });
    Child a;
    ASSERT_TRUE(a.start(bin_dir() + "/vsxfibred", {"vsxfibred", "-p", "3600"}, kAgentLog, sim_machine_env()));
    ASSERT_TRUE(eventually([] { return fs::exists(kFca); }, 20s)) << read_file(kAgentLog);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(a.running()) << read_file(kAgentLog);
    EXPECT_TRUE(fca_names().empty());
    a.signal(SIGTERM);
    a.wait(10s);
}

// The blink SET: blink_drive with the box and bay, the value read back
// until the next pass; other items, -s NOT_OK and a failing blink refused
// (the peer hands integers over as 4 bytes: a shorter value is refused in
// the unit tests).
TEST_F(Fibred, BlinkSet)
{
    install_fibre_machine();
    start();
    const std::string blink3 = full(oid16("5.1.1.48", "1.3"));
    ASSERT_TRUE(stack.wait_answer(blink3, 10s));
    ASSERT_EQ(stack.set(blink3, "i 30"), 0) << logs();
    EXPECT_NE(read_file(kSimMachineState + "/requests.log").find("blink /dev/sdb time 30 bays 3"), std::string::npos);
    EXPECT_NE(stack.get(blink3).find("Counter32: 30"), std::string::npos) << stack.get(blink3);
    pass();
    ASSERT_TRUE(eventually([&] { return stack.get(blink3).find("Counter32: 0") != std::string::npos; }, 10s))
        << stack.get(blink3);

    const size_t blinks = count_of(read_file(kSimMachineState + "/requests.log"), "blink /dev/sd");
    EXPECT_NE(stack.set(full(oid16("5.1.1.6", "1.3")), "i 2"), 0) << "the status is read-only";
    ASSERT_EQ(sim_inject("fibre.fail.b.blink", "1"), 0);
    ASSERT_EQ(sim_inject("fibre.sense.b", "05 24 00"), 0);
    EXPECT_NE(stack.set(blink3, "i 40"), 0) << "a failing blink fails the SET";
    EXPECT_EQ(count_of(read_file(kSimMachineState + "/requests.log"), "blink /dev/sd"), blinks)
        << "no blink succeeded";
    EXPECT_NE(stack.get(blink3).find("Counter32: 0"), std::string::npos) << "not stored: " << stack.get(blink3);
    EXPECT_NE(read_file(kAgentLog).find("SenseKey = 0x5, ASC = 0x24, ASCQ = 0x0"), std::string::npos) << logs();
}

TEST_F(Fibred, BlinkRefusedWithoutSets)
{
    install_fibre_machine();
    start({"-p", "3600", "-s", "NOT_OK"});
    const std::string blink3 = full(oid16("5.1.1.48", "1.3"));
    ASSERT_TRUE(stack.wait_answer(blink3, 10s));
    EXPECT_NE(stack.set(blink3, "i 30"), 0);
    EXPECT_EQ(count_of(read_file(kSimMachineState + "/requests.log"), "blink /dev/sd"), 0u);
}

// The command line: refusals leave nothing behind; -c and -p abc start.
TEST(FibredOptions, CommandLine)
{
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *message;  // empty: the agent starts
    } cases[] = {
        {"none", {}, "vsxfibred: insufficient arguments\n"},
        {"-h", {"-h"}, "USAGE vsxfibred: \n"},
        {"-p -5", {"-p", "-5"}, "vsxfibred: Bad poll time argument\n"},
        {"-s maybe", {"-s", "maybe"}, "vsxfibred: Bad set argument: maybe\n"},
        {"-t x", {"-t", "x"}, "vsxfibred: Bad trap argument: x\n"},
        {"-z", {"-z"}, "vsxfibred: Unknown command line option: z\nUSAGE vsxfibred: \n"},
        {"-p 0", {"-p", "0"}, ""},
        {"-p abc", {"-p", "abc"}, ""},
        {"-c foo", {"-c", "foo"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        install_fibre_machine();
        fs::remove_all(VSX_REGISTRY_ROOT);
        fs::remove(kAgentLog);
        Child a;
        std::vector<std::string> argv = {"vsxfibred"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(a.start(bin_dir() + "/vsxfibred", argv, kAgentLog, sim_machine_env()));
        if (*c.message != '\0') {
            ASSERT_NE(a.wait(20s), -1);
            EXPECT_NE(read_file(kAgentLog).find(c.message), std::string::npos) << read_file(kAgentLog);
            EXPECT_FALSE(fs::exists(kFca));
            EXPECT_FALSE(fs::exists(kStsys));
            EXPECT_EQ(vdnfc_requests(), 0u);
            continue;
        }
        ASSERT_TRUE(eventually([] { return fs::exists(kFca + "/misc"); }, 20s)) << read_file(kAgentLog);
        object_file misc("misc");
        if (c.args[0] == "-p")
            EXPECT_EQ(misc.word(12), 1) << "0 and abc are 1 second";
        else
            EXPECT_EQ(misc.word(12), 30) << "the default period";
        a.signal(SIGTERM);
        a.wait(10s);
    }
}

// Without the driver: one line, status 0, nothing made, no /dev/sd node
// asked anything.
TEST(FibredDriver, Absent)
{
    install_fibre_machine([](json &p) { p["fibre"]["driver"]["loaded"] = false; });
    fs::remove_all(VSX_REGISTRY_ROOT);
    Child a;
    ASSERT_TRUE(a.start(bin_dir() + "/vsxfibred", {"vsxfibred", "-p", "30"}, kAgentLog, sim_machine_env()));
    const int status = a.wait(20s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = read_file(kAgentLog);
    EXPECT_EQ(count_of(log, "Varden FCP-SCSI Driver not loaded\n"), 1u) << log;
    EXPECT_FALSE(fs::exists(kFca));
    EXPECT_FALSE(fs::exists(kStsys));
    const std::string requests = read_file(kSimMachineState + "/requests.log");
    EXPECT_EQ(requests.find("/dev/sd"), std::string::npos) << requests;
}

// Four failed passes, a good one, four failed: fail count 1 to 8 and the
// agent goes on; the fifth in a row ends it, and the clean-up keeps another
// agent's storage box file.
TEST_F(Fibred, FailedPassesAndTheEnd)
{
    install_fibre_machine();
    start();
    fs::create_directories(kStsys);
    std::ofstream(kStsys + "/ss.3.1") << "another agent's";
    ASSERT_EQ(sim_inject("fibre.fail.b.0x11", "-1"), 0);
    for (int i = 0; i < 4; ++i)
        pass();
    ASSERT_EQ(sim_inject("fibre.fail.b.0x11", "0"), 0);
    pass();
    ASSERT_EQ(sim_inject("fibre.fail.b.0x11", "-1"), 0);
    for (int i = 0; i < 4; ++i)
        pass();
    ASSERT_TRUE(agent.running()) << logs();
    std::string log = read_file(kAgentLog);
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(count_of(log, "fail count = " + std::to_string(n) + "\n"), 1u) << n << "\n" << log;
    EXPECT_EQ(count_of(log, "vsxfibred: do_fca() failed\n"), 8u);
    EXPECT_EQ(count_of(log, "Cannot update global FcaList"), 8u);
    pass();
    ASSERT_NE(agent.wait(20s), -1) << "the fifth failure in a row ends the agent";
    log = read_file(kAgentLog);
    EXPECT_EQ(count_of(log, "fail count = 9\n"), 1u);
    EXPECT_FALSE(fs::exists(kFca));
    EXPECT_TRUE(fs::exists(kStsys + "/ss.3.1"));
}

TEST(FibredStart, FailingFirstPass)
{
    install_fibre_machine({}, {{"fibre.fail.b.0x11", "-1"}});
    Child a;
    ASSERT_TRUE(a.start(bin_dir() + "/vsxfibred", {"vsxfibred", "-p", "30"}, kAgentLog, sim_machine_env()));
    ASSERT_NE(a.wait(20s), -1);
    const std::string log = read_file(kAgentLog);
    EXPECT_NE(log.find("\n Cannot create global FcaList \n"), std::string::npos) << log;
    EXPECT_EQ(log.find("do_fca() failed"), std::string::npos) << "start-up, not a poll";
}

// The trap-file housekeeping: a trap file present at the 101st pass is
// listed and goes at the 202nd; trap.0 exists after it; nothing outside
// the fca directory is touched.
TEST_F(Fibred, TrapFileHousekeeping)
{
    install_fibre_machine();
    start();
    std::ofstream(kFca + "/trap16001.0") << "x";
    std::ofstream("0") << "kept";
    for (int n = 2; n <= 101; ++n)
        pass();
    EXPECT_TRUE(fs::exists(kFca + "/trap.0")) << "made at the 101st pass";
    EXPECT_TRUE(fs::exists(kFca + "/trap16001.0")) << "listed, not yet deleted";
    std::ofstream(kFca + "/trap16002.0") << "written after the listing";
    for (int n = 102; n <= 202; ++n)
        pass();
    EXPECT_FALSE(fs::exists(kFca + "/trap16001.0"));
    EXPECT_TRUE(fs::exists(kFca + "/trap16002.0")) << "written after the listing: kept one more period";
    EXPECT_TRUE(fs::exists(kFca + "/trap.0"));
    EXPECT_TRUE(fs::exists("0")) << "the working directory is left alone";
    fs::remove("0");
    EXPECT_TRUE(fs::exists(kFca + "/misc"));
}

// A restart after SIGKILL with both controllers gone serves nothing of
// what the killed run wrote.
TEST_F(Fibred, RestartAfterKillServesNoStaleObject)
{
    install_fibre_machine();
    start();
    ASSERT_TRUE(fs::exists(kFca + "/phy.1.3"));
    ASSERT_TRUE(agent.signal(SIGKILL));
    agent.wait(10s);
    ASSERT_EQ(sim_inject("fibre.gone.b", "1"), 0);
    ASSERT_EQ(sim_inject("fibre.gone.c", "1"), 0);
    Child again;
    ASSERT_TRUE(again.start(bin_dir() + "/vsxfibred", {"vsxfibred", "-p", "3600"}, kAgentLog, sim_machine_env()));
    ASSERT_TRUE(eventually([] { return !fs::exists(kFca + "/phy.1.3"); }, 20s)) << read_file(kAgentLog);
    std::this_thread::sleep_for(500ms);
    for (const std::string &name : fca_names())
        EXPECT_TRUE(name == "misc" || name.rfind("host.", 0) == 0) << name;
    EXPECT_EQ(served(walk_values(stack, ".16.2.5")), 0u);
    EXPECT_EQ(served(walk_values(stack, ".16.2.2")), 0u);
    EXPECT_EQ(served(walk_values(stack, ".8.2.2")), 0u);
    again.signal(SIGTERM);
    again.wait(10s);
}

}  // namespace
