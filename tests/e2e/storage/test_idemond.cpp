// End-to-end tests of the IDE agent vsxidemond on the simulated servers:
// group 14 through vsxdiskgated and snmpd (the integrated RAID controller
// of the bundled server with its logical drives, member disks and spare;
// plain IDE controllers of server-storage), traps 14004 and 14005 from the
// RAID driver's states as they reach snmptrapd, the faults that must not
// trap, a failed identity request, and the slots of /proc/vdnpci.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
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

const std::string kIde = std::string(VSX_REGISTRY_ROOT) + "/ide";
const std::string kAgentLog = Stack::log_path("vsxidemond");

::testing::AssertionResult start_idemond(Stack &stack, Child &agent, std::vector<std::string> args = {"-p", "1"})
{
    // Leftovers would mislead the tests: an old mib object would make the agent look ready before
    // it is, and old log lines would add to the message counts.
    fs::remove_all(kIde);
    fs::remove(kAgentLog);
    std::string why;
    if (stack.start_storage_agent(agent, "vsxidemond", args, sim_machine_env(),
                                  [] { return fs::exists(kIde + "/mib"); }, &why))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

// The total since the start of the test. The checks for repeats let more polls pass and expect the
// same number again.
size_t traps_of(long number)
{
    return Stack::received_traps_of(number).size();
}

// One variable per line, so a test can search for an OID with its value without knowing its
// position in the trap.
std::string vars_of(const ReceivedTrap &t)
{
    std::string all;
    for (const std::string &v : t.vars)
        all += v + "\n";
    return all;
}

// The number of RAID information requests the simulated driver answered
// or failed so far.
size_t raid_requests()
{
    // Matches the beginning of the log entry, so requests that end in "= -1" count as well. The
    // number serves as the clock of polls().
    return count_of(read_file(kSimMachineState + "/requests.log"), "mr0 IOC_GET_RAID_INFO");
}

// SetUp installs the machine, starts the agent and waits for the inventory, so a test body begins
// with a running, healthy system. Derived fixtures change the machine, the arguments or the OID
// waited for in their constructors, which run before SetUp. Setting them in a test body would come
// too late.
class IdeBundled : public ::testing::Test {
protected:
    // Declared before the agent, so it is destroyed after it: the agent's Child goes while the
    // stack it talks to still exists.
    Stack stack;
    Child agent;

    void SetUp() override
    {
        // The common setting is made first, so a derived fixture's edit has the last word. The
        // edit is tested before the call because calling an empty std::function throws.
        install_machine("server", [this](nlohmann::json &p) {
            p["sleep_scale"] = 0;
            if (edit_)
                edit_(p);
        });
        ASSERT_TRUE(start_idemond(stack, agent, args_)) << logs();
        // The mib object alone doesn't show that the disks are published. "Counter32: " without a
        // number accepts whatever value the last disk's row has.
        ASSERT_TRUE(shows(ready_oid_, "Counter32: ")) << logs();
    }
    std::string get(const std::string &oid) { return stack.get(kEnterprise + oid); }
    bool shows(const std::string &oid, const std::string &value)
    {
        // The value is matched from the equals sign on, but its end is left open: "Counter32: 3"
        // would also accept 38166. Callers that need an exact number must choose values that can't
        // be confused.
        return eventually([&] { return get(oid).find("= " + value) != std::string::npos; }, 15s, 200ms);
    }
    // Some polls of the agent from now: the driver asked twice more.
    void polls()
    {
        // With 7 requests so far this waits for the 9th. It needs a present driver, as no requests
        // are logged while mr0 is absent.
        const size_t now = raid_requests();
        EXPECT_TRUE(eventually([&] { return raid_requests() >= now + 2; }, 15s, 100ms)) << logs();
    }
    std::string logs() { return "--- agent:\n" + read_file(kAgentLog); }

    std::function<void(nlohmann::json &)> edit_;
    std::vector<std::string> args_ = {"-p", "1"};
    std::string ready_oid_ = ".14.2.4.1.1.1.1.4";  // the last disk of the inventory
};

TEST_F(IdeBundled, WalkShowsTheRaidControllerItsDrivesAndTheCd)
{
    // One walk serves the whole table. The disk, CD and logical drive rows end in the controller
    // and then the drive, so ".1.3" is hdc on the first controller and ".2.3" the CD on the
    // second.
    const auto walk = walk_values(stack, ".14");
    // Several values are derived, as their labels say: RAID 1 is shown as 2 and RAID 0 as 1, and a
    // transfer mode of 5 as 7. A capacity of 39078080 stands for twice that in the driver's
    // figures. 4294967295 is what -1 becomes as an unsigned 32-bit number.
    expect_rows(walk, {
        {"mib major", ".14.1.1.0", "Counter32: 1"},
        {"mib minor", ".14.1.2.0", "Counter32: 4"},
        {"mib condition", ".14.1.3.0", "Counter32: 1"},
        {"integrated model", ".14.2.3.1.1.3.1", "STRING: \"Integrated Ultra ATA/100 IDE Controller\""},
        {"RAID firmware text", ".14.2.3.1.1.4.1", "STRING: \"1.2\""},
        {"integrated slot", ".14.2.3.1.1.5.1", "Counter32: 0"},
        {"hda model from the member entry", ".14.2.4.1.1.3.1.1", "STRING: \"WDC WD400BB-00CAA\""},
        {"hda serial, 13 characters", ".14.2.4.1.1.5.1.1", "STRING: \"WD-WMA8F12345\""},
        {"hda status", ".14.2.4.1.1.6.1.1", "Counter32: 2"},
        {"hda capacity", ".14.2.4.1.1.8.1.1", "Counter32: 38166"},
        {"hda SMART", ".14.2.4.1.1.9.1.1", "Counter32: 2"},
        {"hda transfer mode + 2", ".14.2.4.1.1.10.1.1", "Counter32: 7"},
        {"hdb model", ".14.2.4.1.1.3.1.2", "STRING: \"ST320011A\""},
        {"hdb without SMART", ".14.2.4.1.1.9.1.2", "Counter32: 3"},
        {"hdb transfer mode", ".14.2.4.1.1.10.1.2", "Counter32: 6"},
        {"hdc channel", ".14.2.4.1.1.11.1.3", "Counter32: 3"},
        {"hdc number", ".14.2.4.1.1.12.1.3", "Counter32: 2"},
        {"hdc member", ".14.2.4.1.1.13.1.3", "Counter32: 2"},
        {"hdd not a member", ".14.2.4.1.1.13.1.4", "Counter32: 3"},
        {"hdd spare", ".14.2.4.1.1.14.1.4", "Counter32: 2"},
        {"hdd SMART from the spare entry", ".14.2.4.1.1.9.1.4", "Counter32: 2"},
        {"RAID 1 level + 1", ".14.2.6.1.1.3.1.1", "Counter32: 2"},
        {"RAID 1 capacity / 2", ".14.2.6.1.1.4.1.1", "Counter32: 39078080"},
        {"RAID 1 status", ".14.2.6.1.1.5.1.1", "Counter32: 2"},
        {"RAID 1 stripe / 2", ".14.2.6.1.1.8.1.1", "Counter32: 64"},
        {"RAID 0 level + 1", ".14.2.6.1.1.3.1.2", "Counter32: 1"},
        {"RAID 0 capacity / 2", ".14.2.6.1.1.4.1.2", "Counter32: 19539040"},
        {"RAID 0 rebuilding disk", ".14.2.6.1.1.10.1.2", "Counter32: 4294967295"},
        {"second controller", ".14.2.3.1.1.3.2", "STRING: \"Standard IDE Controller\""},
        {"second controller without firmware", ".14.2.3.1.1.4.2", "\"\""},
        {"CD model", ".14.2.5.1.1.3.2.3", "STRING: \"LTN486S 48x Max \""},
        {"CD firmware", ".14.2.5.1.1.4.2.3", "STRING: \"YS0N    \""},
        {"CD type", ".14.2.5.1.1.5.2.3", "Counter32: 7"},
        {"CD channel", ".14.2.5.1.1.7.2.3", "Counter32: 3"},
    });
    // The member drive numbers as byte values: hda 1, hdc 3.
    const std::string ids = walk.count(".14.2.6.1.1.7.1.1") ? walk.at(".14.2.6.1.1.7.1.1") : "";
    // The bytes 01 03 may be printed as hex or as one little-endian number, 3 * 256 + 1 = 769.
    // Both forms are accepted. A missing row leaves ids empty and fails.
    EXPECT_TRUE(ids.find("769") != std::string::npos || ids.find("01 03") != std::string::npos) << ids;
    // The dot at the end of the prefix keeps it to controller 2 and would not match a controller
    // 20.
    EXPECT_FALSE(has_prefix(walk, ".14.2.6.1.1.1.2.")) << "no logical drives under the CD's controller";
    EXPECT_FALSE(has_prefix(walk, ".14.2.4.1.1.1.2.")) << "no disks on the second controller";
    // The identification object, named with one index, is no row of the
    // peer's two-index table: a GET of its two-index form finds nothing
    // (the peer's walk steps into it by its one index).
    EXPECT_NE(get(".14.2.2.1.1.2.1.1").find("No Such"), std::string::npos) << get(".14.2.2.1.1.2.1.1");
    // Read from the registry directly, because a two-index GET can't show that the object exists.
    const std::string id = run_capture(bin_dir() + "/vsxobjdump " + kIde + "/id.1 2>&1");
    EXPECT_NE(id.find("LTN486S 48x Max"), std::string::npos) << id;
}

TEST_F(IdeBundled, MemberStateGivesTrap14004Once)
{
    // The key counts from 0: logical drive 0, member 1. That member is hdc, the third disk, so the
    // trap and the table are checked at ".1.3".
    ASSERT_EQ(sim_inject("mr0.member.0.1.state", "2"), 0);
    ASSERT_TRUE(eventually([] { return traps_of(14004) == 1; }, 15s)) << logs();
    const ReceivedTrap t = Stack::received_traps_of(14004).back();
    const std::string vars = vars_of(t);
    EXPECT_EQ(t.vars.size(), 10u) << vars;  // sysName, the trap flags, eight items
    // The " = " after the index makes the match end there, so an index such as ".1.30" isn't taken
    // for ".1.3".
    for (const char *column : {"1", "2", "3", "4", "5", "6", "11", "12"})
        EXPECT_NE(vars.find("." + kEnterprise + ".14.2.4.1.1." + column + ".1.3 = "), std::string::npos)
            << column << "\n" << vars;
    // The injected state 2 appears as 4. The trap prints it as INTEGER, while a GET of the same
    // column below prints Counter32.
    EXPECT_NE(vars.find(".14.2.4.1.1.6.1.3 = INTEGER: 4"), std::string::npos) << vars;
    EXPECT_TRUE(shows(".14.2.4.1.1.6.1.3", "Counter32: 4"));
    EXPECT_TRUE(shows(".14.2.4.1.1.7.1.3", "Counter32: 4"));
    // The member stays in the bad state during these polls, so an agent that reported the state
    // and not its change would send again.
    polls();
    EXPECT_EQ(traps_of(14004), 1u) << "no repeat";
    EXPECT_EQ(traps_of(14005), 0u);
}

TEST_F(IdeBundled, LogicalDriveStatusGivesTrap14005WithItsRecord)
{
    ASSERT_EQ(sim_inject("mr0.ld.0.status", "2"), 0);
    ASSERT_TRUE(eventually([] { return traps_of(14005) == 1; }, 15s)) << logs();
    const std::string vars = vars_of(Stack::received_traps_of(14005).back());
    // These instances are the number of the trap record, matching trap14005.0, and not the
    // controller and drive indexes that the table uses for the same columns.
    for (const char *oid : {".14.2.3.1.1.3.0", ".14.2.3.1.1.5.0", ".14.2.6.1.1.1.0", ".14.2.6.1.1.2.0",
                            ".14.2.6.1.1.5.0"})
        EXPECT_NE(vars.find("." + kEnterprise + oid + " = "), std::string::npos) << oid << "\n" << vars;
    // The record has its own name for the controller. The walk shows "Integrated Ultra ATA/100 IDE
    // Controller" in the same column.
    EXPECT_NE(vars.find("\"AMI Controller\""), std::string::npos) << vars;
    EXPECT_NE(vars.find(".14.2.6.1.1.5.0 = INTEGER: 3"), std::string::npos) << vars;
    EXPECT_TRUE(shows(".14.2.6.1.1.5.1.1", "Counter32: 3"));
    EXPECT_TRUE(shows(".14.2.6.1.1.6.1.1", "Counter32: 3"));
    EXPECT_TRUE(fs::exists(kIde + "/trap14005.0"));
    polls();
    EXPECT_EQ(traps_of(14005), 1u) << "no repeat";
    EXPECT_TRUE(fs::exists(kIde + "/trap14005.0")) << "the record stays";
}

TEST_F(IdeBundled, TwoLogicalDrivesInOnePollGiveTwoRecords)
{
    // Both states are set in one call. With two calls a poll could fall between them and see a
    // single change. The shown status is not a fixed offset from the driver's: 3 becomes 4, 1
    // becomes 5, and the 2 of the test before becomes 3.
    ASSERT_EQ(sim_inject("mr0.ld", R"([{"status": 3}, {"status": 1}])"), 0);
    ASSERT_TRUE(eventually([] { return traps_of(14005) == 2; }, 15s)) << logs();
    EXPECT_TRUE(fs::exists(kIde + "/trap14005.0"));
    EXPECT_TRUE(fs::exists(kIde + "/trap14005.1"));
    EXPECT_TRUE(shows(".14.2.6.1.1.5.1.1", "Counter32: 4"));
    EXPECT_TRUE(shows(".14.2.6.1.1.5.1.2", "Counter32: 5"));
    EXPECT_TRUE(shows(".14.2.6.1.1.6.1.2", "Counter32: 4"));
    // The two traps are joined because their order of arrival doesn't matter here.
    std::string statuses;
    for (const ReceivedTrap &t : Stack::received_traps_of(14005))
        statuses += vars_of(t);
    // Each under its own record's instance.
    EXPECT_NE(statuses.find(".14.2.6.1.1.5.0 = INTEGER: 4"), std::string::npos) << statuses;
    // The last arc is the record: ".14.2.6.1.1.5.1" is the status column of record 1. The next
    // check reads column 2 of the same record, where the value 2 is the second logical drive.
    EXPECT_NE(statuses.find(".14.2.6.1.1.5.1 = INTEGER: 5"), std::string::npos) << statuses;
    EXPECT_NE(statuses.find(".14.2.6.1.1.2.1 = INTEGER: 2"), std::string::npos) << statuses;
}

// Changes that send nothing: a member whose serial matches no disk, a
// driver gone, and RAID information requests failing (the blocks stay as
// they were; once the driver answers again the change is seen).
class IdeNoTrap : public IdeBundled {
protected:
    IdeNoTrap()
    {
        edit_ = [](nlohmann::json &p) {
            // Appended behind the two logical drives of the bundled server, so its members are
            // addressed as mr0.member.2.0 and mr0.member.2.1. The first has a serial that no disk
            // has, the second has none at all.
            p["ide_raid"]["logical_drives"].push_back(
                {{"level", 0}, {"status", 0}, {"stripe", 64}, {"capacity", 2048},
                 {"members", {{{"drive", "hdb"}, {"serial", "NOSUCHDISK"}}, {{"drive", "hdh"}}}}});
        };
    }
};

TEST_F(IdeNoTrap, MemberOfNoDiskDriverGoneAndFailedReads)
{
    // The same value gives a trap for member 0.1 in the test of 14004, so the silence here comes
    // from the serials and not from the state.
    ASSERT_EQ(sim_inject("mr0.member.2.0.state", "2"), 0);
    ASSERT_EQ(sim_inject("mr0.member.2.1.state", "2"), 0);
    polls();
    EXPECT_EQ(traps_of(14004), 0u) << "a serial of no disk, and an empty one";

    // The driver has to go before the status changes, or a poll in between would see the change
    // and send the trap too early.
    ASSERT_EQ(sim_inject("mr0.absent", "1"), 0);
    ASSERT_EQ(sim_inject("mr0.ld.0.status", "2"), 0);
    const size_t before = raid_requests();
    // polls() can't be used here, since it counts requests and an absent driver gets none. Three
    // seconds cover several polls at -p 1.
    std::this_thread::sleep_for(3s);  // polls without the driver: nothing to ask
    EXPECT_EQ(raid_requests(), before);
    EXPECT_EQ(traps_of(14005), 0u);

    // The failures are armed before the driver comes back. In the other order a poll could succeed
    // first and report the change. The 5 is the number of requests that fail.
    ASSERT_EQ(sim_inject("mr0.fail.raid", "5"), 0);
    ASSERT_EQ(sim_inject("mr0.absent", "0"), 0);
    // The count stops at exactly 5 because the next request is answered, and that answer is the
    // first to show the agent the status set while the driver was away.
    ASSERT_TRUE(eventually([] { return count_of(read_file(kSimMachineState + "/requests.log"),
                                                "mr0 IOC_GET_RAID_INFO = -1") == 5; }, 15s)) << logs();
    EXPECT_EQ(traps_of(14005), 0u) << "failed reads see no change";
    EXPECT_GE(count_of(read_file(kAgentLog), "IOCTL IOC_GET_RAID_INFO error\n"), 5u);
    ASSERT_TRUE(eventually([] { return traps_of(14005) == 1; }, 15s)) << "seen once the driver answers";
}

// Runs the bundled server unchanged and differs in the agent's arguments alone. The list is
// replaced as a whole, so it repeats the interval.
class IdeTrapsOff : public IdeBundled {
protected:
    IdeTrapsOff() { args_ = {"-p", "1", "-t", "NOT_OK"}; }
};

TEST_F(IdeTrapsOff, RecordWrittenNoTrapSent)
{
    ASSERT_EQ(sim_inject("mr0.ld.0.status", "2"), 0);
    // With no trap to wait for, the record file is the sign that the agent has seen the change.
    // The polls below then leave time for a trap that must not come.
    ASSERT_TRUE(eventually([] { return fs::exists(kIde + "/trap14005.0"); }, 15s)) << logs();
    EXPECT_TRUE(shows(".14.2.6.1.1.5.1.1", "Counter32: 3"));
    polls();
    EXPECT_EQ(traps_of(14005), 0u);
}

// The RAID controller as the second IDE function (00:0f.1), its drives on
// hde-hdh and a CD on hda: the logical drives are made under controller 2,
// and trap 14005 finds them there.
class IdeRaidOnSecond : public IdeBundled {
protected:
    IdeRaidOnSecond()
    {
        edit_ = [](nlohmann::json &p) {
            // The RAID controller is told by its PCI subsystem identifiers, so it moves when they
            // are taken from 00:02.0 and given to 00:0f.1.
            for (auto &f : p["pci"]["functions"]) {
                if (f["bdf"] == "00:02.0")
                    f.erase("subsystem");
                if (f["bdf"] == "00:0f.1") {
                    f["subsystem_vendor"] = "0x588E";
                    f["subsystem"] = "0x007E";
                }
            }
            nlohmann::json &drives = p["ide"]["drives"];
            // Built apart from the original, because drives refers to the very entries being
            // copied. Assigning it at the end drops the old names, so no drive appears twice.
            nlohmann::json moved = nlohmann::json::object();
            moved["hda"] = drives["hdg"];
            // Adding 4 to the letter moves a drive from the first two channels to the next two:
            // hda becomes hde and hdd becomes hdh.
            for (const char *from : {"a", "b", "c", "d"})
                moved[std::string("hd") + static_cast<char>(from[0] + 4)] = drives[std::string("hd") + from];
            drives = moved;
            // The members name their drives by device and must move by the same four letters.
            // Otherwise a member hda would now point at the CD.
            for (auto &ld : p["ide_raid"]["logical_drives"])
                for (auto &m : ld["members"])
                    m["drive"] = std::string("hd") + static_cast<char>(m["drive"].get<std::string>()[2] + 4);
            p["ide_raid"]["spares"][0]["drive"] = "hdh";
        };
        // The fourth disk is now under controller 2. The default OID would wait for a row that
        // this machine doesn't have.
        ready_oid_ = ".14.2.4.1.1.1.2.4";
    }
};

TEST_F(IdeRaidOnSecond, LogicalDriveTrapFindsItsController)
{
    // A value of 2 is RAID 1 plus one. Finding it at ".2.1" shows that the logical drive was made
    // under the second controller before the fault is injected.
    ASSERT_TRUE(shows(".14.2.6.1.1.3.2.1", "Counter32: 2")) << logs();
    EXPECT_TRUE(shows(".14.2.3.1.1.4.2", "STRING: \"1.2\""));
    EXPECT_TRUE(shows(".14.2.4.1.1.3.2.1", "STRING: \"WDC WD400BB-00CAA\""));
    ASSERT_EQ(sim_inject("mr0.ld.0.status", "2"), 0);
    ASSERT_TRUE(eventually([] { return traps_of(14005) == 1; }, 15s)) << logs();
    const std::string vars = vars_of(Stack::received_traps_of(14005).back());
    // The last arc is record 0 and the value is the controller number, so the trap names
    // controller 2 even though its own instance is 0.
    EXPECT_NE(vars.find(".14.2.6.1.1.1.0 = INTEGER: 2"), std::string::npos) << vars;
    EXPECT_TRUE(shows(".14.2.6.1.1.5.2.1", "Counter32: 3"));
    EXPECT_EQ(count_of(read_file(kAgentLog), "can't find obj"), 0u) << logs();
}

// server-storage: a plain controller with two disks identified through
// HDIO_GET_IDENTITY and a CD, a second controller whose slot comes from
// /proc/vdnpci (its function is missing from the firmware's table).
TEST(IdeStorage, PlainControllersThroughIdentity)
{
    install_machine("server-storage", [](nlohmann::json &p) { p["sleep_scale"] = 0; });
    Stack stack;
    Child agent;
    ASSERT_TRUE(start_idemond(stack, agent));
    // Waits for the exact slot of the second controller, so that the walk doesn't run before that
    // controller is complete.
    ASSERT_TRUE(eventually([&] { return stack.get(kEnterprise + ".14.2.3.1.1.5.2").find("= Counter32: 9") != std::string::npos; },
                           15s, 200ms))
        << read_file(kAgentLog);
    const auto walk = walk_values(stack, ".14");
    // The blanks at the end of the models and the serial are part of the expected values, since
    // identity fields arrive padded. The last row is hde: the drive index starts again at 1 under
    // controller 2.
    expect_rows(walk, {
        {"plain model", ".14.2.3.1.1.3.1", "STRING: \"Standard IDE Controller\""},
        {"plain firmware", ".14.2.3.1.1.4.1", "\"\""},
        {"unrouted, not in /proc/vdnpci's routing", ".14.2.3.1.1.5.1", "Counter32: 0"},
        {"hda model as the kernel left it", ".14.2.4.1.1.3.1.1", "STRING: \"Maxtor 6Y080L0   \""},
        {"hda firmware", ".14.2.4.1.1.4.1.1", "STRING: \"YAR41BW0\""},
        {"hda serial", ".14.2.4.1.1.5.1.1", "STRING: \"Y2A4KLME     \""},
        {"hda udma5", ".14.2.4.1.1.10.1.1", "Counter32: 15"},
        {"hda status", ".14.2.4.1.1.6.1.1", "Counter32: 2"},
        {"hda capacity", ".14.2.4.1.1.8.1.1", "Counter32: 78167"},
        {"hdb mdma2", ".14.2.4.1.1.10.1.2", "Counter32: 9"},
        {"hdb member", ".14.2.4.1.1.13.1.2", "Counter32: 2"},
        {"hdb spare", ".14.2.4.1.1.14.1.2", "Counter32: 3"},
        {"hdb SMART", ".14.2.4.1.1.9.1.2", "Counter32: 3"},
        {"CD on hdc under cntrl.1", ".14.2.5.1.1.3.1.3", "STRING: \"CD-224E         \""},
        {"hde pio4", ".14.2.4.1.1.10.2.1", "Counter32: 6"},
    });
    EXPECT_FALSE(has_prefix(walk, ".14.2.6.")) << "no logical drives without the RAID controller";
    const std::string id = run_capture(bin_dir() + "/vsxobjdump " + kIde + "/id.1 2>&1");
    EXPECT_NE(id.find("CD-224E"), std::string::npos) << id;
    EXPECT_EQ(count_of(read_file(kAgentLog), "not properly installed"), 0u);
}

// The slot lookups: with /proc/vdnpci, the first function missing from the
// firmware's table reloads the table from it, and a later function the
// firmware has (00:11, routed slot 4) is then read from the file's rows
// (slot 9); without the file every lookup falls back, says so and gets 0.
TEST(IdeStorage, SlotsFromVdnpci)
{
    // Each case names the one slot that proves its source: 9 can come from the file's rows alone,
    // and 0 is the result of the fallback.
    const struct {
        bool file;
        const char *slot;
    } cases[] = {{true, "Counter32: 9"}, {false, "Counter32: 0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        install_machine("server-storage", [&](nlohmann::json &p) {
            p["sleep_scale"] = 0;
            // The firmware's table gets a slot of its own for 00:11. A result of 4 would mean that
            // the lookup still used that table and not the rows loaded from the file.
            p["pci"]["routing"].push_back({{"bdf", "00:11"}, {"slot", 4}, {"links", {"0x61"}}});
            // Takes away the last node of the health driver, so the case relies on /proc/vdnpci
            // being listed last.
            if (!c.file)
                p["health_driver"]["nodes"].erase(p["health_driver"]["nodes"].size() - 1);
        });
        // Declared inside the loop, so each case has a new stack and agent, and those of the case
        // before are gone when the next machine is installed.
        Stack stack;
        Child agent;
        ASSERT_TRUE(start_idemond(stack, agent));
        // Waits for any number and compares it afterwards, so a wrong slot is reported at once and
        // not as a timeout.
        ASSERT_TRUE(eventually([&] { return stack.get(kEnterprise + ".14.2.3.1.1.5.2").find("= Counter32") != std::string::npos; },
                               15s, 200ms))
            << read_file(kAgentLog);
        EXPECT_NE(stack.get(kEnterprise + ".14.2.3.1.1.5.2").find(c.slot), std::string::npos);
        const std::string message = "vsxidemond: Varden health driver not properly installed.\n";
        if (c.file) {
            EXPECT_EQ(count_of(read_file(kAgentLog), message), 0u);
        } else {
            // Each poll: 00:0f.1 and 00:11.0 both fall back.
            ASSERT_TRUE(eventually([&] { return count_of(read_file(kAgentLog), message) >= 4; }, 15s)) << read_file(kAgentLog);
        }
    }
}

// A failed identity request ends the agent with its message and status
// 255, its objects removed.
TEST(IdeStorage, FailedIdentityEndsTheAgent)
{
    install_machine("server-storage", [](nlohmann::json &p) { p["sleep_scale"] = 0; });
    // Set before the agent starts, so its first identity request for hda already fails.
    ASSERT_EQ(sim_inject("ide.identity_fail.hda", "1"), 0);
    Stack stack;
    Child agent;
    // The start has to succeed even so: the agent publishes its mib object before the failed
    // request ends it. That is why the missing mib below means removal and not an object that was
    // never made.
    ASSERT_TRUE(start_idemond(stack, agent, {"-p", "2"}));
    // Gives the raw wait status, or -1 if the agent is still running after 20 seconds.
    const int status = agent.wait(20s);
    ASSERT_NE(status, -1);
    // The exit is tested first, as WEXITSTATUS has a meaning just for a process that ended by
    // itself and not by a signal. 255 is what an exit code of -1 leaves in its eight bits.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_EQ(count_of(read_file(kAgentLog), "HDIO_GET_IDENTITY failed: status = -1\n"), 1u) << read_file(kAgentLog);
    EXPECT_FALSE(fs::exists(kIde + "/mib"));
    EXPECT_FALSE(fs::exists(kIde + "/cntrl.1"));
    // The directory may be gone or empty. Its existence is tested first because is_empty throws on
    // a missing path.
    EXPECT_TRUE(!fs::exists(kIde) || fs::is_empty(kIde)) << "no object file left";
}

}  // namespace
