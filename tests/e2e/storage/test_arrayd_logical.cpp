// End-to-end tests of vsxarrayd's logical drive, logical drive performance
// and spare objects through snmpd, their traps 3008 and 3017 at snmptrapd,
// their share of the controller condition, and drive blinking by snmpset.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "arrayd_fixture.h"
#include "mail_spool.h"

using namespace arrayd_test;

namespace {

const std::string kLog = ".3.2.3.1.1.";
const std::string kSpare = ".3.2.4.1.1.";
const std::string kPhys = ".3.2.5.1.1.";
const std::string kLogPerf = ".3.2.8.1.1.";

class ArraydLogical : public ArraydObjects {
protected:
    // Trap texts arrive as e-mails.
    void SetUp() override { std::ofstream("/opt/varden/vsx.conf") << "trapemail /bin/mailx -s 'storage trap' root\n"; }
    // Waits for one more trap of the number, then for its text in the mail.
    void expect_trap(long number, size_t before, const std::string &text)
    {
        ASSERT_TRUE(eventually([&] { return traps_of(number) >= before + 1; }, 10s)) << logs();
        EXPECT_TRUE(eventually([&] { return trap_mails(number, text) >= 1; }, 10s)) << text << "\n" << mail.since_mark();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(traps_of(number), before + 1) << "one trap per change";
    }
    MailSpool mail;   // the traps' texts reach root by mail
    // The e-mails of trap number whose text holds text.
    size_t trap_mails(long number, const std::string &text) const
    {
        size_t n = 0;
        for (const std::string &body : mail.bodies())
            n += body.rfind("Trap-ID=" + std::to_string(number) + "\n", 0) == 0 && body.find(text) != std::string::npos;
        return n;
    }
    // snmpset with its output on failure.
    int set(const std::string &oid, const std::string &type_value)
    {
        int status = -1;
        const std::string out = stack.snmp("snmpset", kEnterprise + oid + " " + type_value, &status, "private");
        if (status != 0)
            std::cerr << "snmpset " << oid << " " << type_value << ": " << out;
        return status;
    }
    std::string value(const std::string &oid)
    {
        const std::string out = stack.get(kEnterprise + oid);
        const size_t at = out.find(" = ");
        return at == std::string::npos ? out : out.substr(at + 3, out.find_last_not_of("\n ") - at - 2);
    }
    // Until the peer serves the value (the agent wrote its file).
    void expect_value(const std::string &oid, const std::string &expected)
    {
        EXPECT_TRUE(eventually([&] { return value(oid) == expected; }, 10s)) << oid << ": " << value(oid) << "\n" << logs();
    }
};

// The bundled server's logical drives on both maps: fault tolerance, size,
// stripe size, member and spare ids (+1 on the low-byte-2 board), a drive in
// two logical drives' lists, the performance entries; no log object for a
// controller without logical drives and no command of its loops; AutoRel
// is read-only.
TEST_F(ArraydLogical, LogicalDriveRowsOnBothMaps)
{
    install_array_machine([](json &p) {
        json &c = p["array"]["controllers"];
        c[0]["perf"]["samples"] = 4;
        c[0]["logical_drives"][0]["perf"] = {{"writes", 2},      {"reads", 10},       {"queue_depth", 3},
                                             {"cache_hits", 8},  {"cache_misses", 4}, {"read_ahead", 12},
                                             {"sectors_read", 40}, {"sectors_written", 20}};
        c[1]["logical_drives"][0]["members"] = {0, 1, 2};   // drive 2 of bus 1 in both
        c[1]["logical_drives"][1]["perf"] = {{"reads", 10}};  // no samples: 0
        c[2]["logical_drives"] = json::array();
    });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const auto walk = walk_values(stack, ".3.2.3");
    expect_rows(walk, {
                          {"legacy fault tolerance 3", kLog + "3.1.1", "Counter32: 5"},
                          {"legacy status", kLog + "4.1.1", "Counter32: 2"},
                          {"AutoRel without a release", kLog + "5.1.1", "Counter32: 0"},
                          {"legacy size", kLog + "9.1.1", "Counter32: 8024"},
                          {"legacy stripe", kLog + "13.1.1", "Counter32: 16"},
                          {"legacy members", kLog + "10.1.1", "Hex-STRING: 00 01 02 "},
                          {"legacy spare drive 7", kLog + "8.1.1", "Hex-STRING: 07 "},
                          {"no rebuild", kLog + "6.1.1", "Counter32: 4294967295"},
                          {"no posted-write bit of logical drive 0", kLog + "7.1.1", "Counter32: 3"},
                          {"extended members, shared drive", kLog + "10.4.1", "Hex-STRING: 00 01 10 "},
                          {"extended members", kLog + "10.4.2", "Hex-STRING: 10 11 20 "},
                          {"extended spare bus 3 target 5", kLog + "8.4.2", "STRING: \"5\""},
                          {"extended fault tolerance 2", kLog + "3.4.1", "Counter32: 3"},
                          {"extended stripe", kLog + "13.4.1", "Counter32: 64"},
                      });
    EXPECT_FALSE(has_prefix(walk, kLog + "1.5.")) << "no log object without logical drives";
    EXPECT_FALSE(fs::exists(kXra + "/log.5.1"));
    const auto perf = walk_values(stack, ".3.2.8");
    expect_rows(perf, {
                          {"perf slot", kLogPerf + "1.1.1.1", "Counter32: 1"},
                          {"queue depth", kLogPerf + "5.1.1.1", "Counter32: 3"},
                          {"reads x 10 / 4", kLogPerf + "6.1.1.1", "Counter32: 25"},
                          {"writes", kLogPerf + "7.1.1.1", "Counter32: 5"},
                          {"total", kLogPerf + "8.1.1.1", "Counter32: 30"},
                          {"sectors written", kLogPerf + "13.1.1.1", "Counter32: 50"},
                          {"no samples", kLogPerf + "6.4.2.1", "Counter32: 0"},
                      });
    EXPECT_FALSE(has_prefix(perf, kLogPerf + "1.5.")) << "the older board is not performance-capable";
    // The board without logical drives: its pass ends with the threshold
    // violations, nothing of the logical drive and spare loops.
    const auto commands = pass_commands("c1 xra", 4);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "RET_THRESH_VIOL 0 0x00000000");
    EXPECT_NE(set(kLog + "5.1.1", "i 0"), 0) << "AutoRel is read-only in the object";
    EXPECT_EQ(fs::file_size(kXra + "/log.1.1"), 252u + 80u * 13 + 560u);
    EXPECT_EQ(fs::file_size(kXra + "/logpf.1.1.1"), 252u + 80u * 13 + 56u);
}

// The low-byte-2 board numbers its drives from 1; a release of 3.2v4.1
// sets AutoRel.
TEST_F(ArraydLogical, PlusOneIdsAndAutoRel)
{
    install_array_machine([](json &p) { p["commands"]["(uname -X) 2>&1"] = "System = x\nRelease = 3.2v4.1\n"; });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const auto walk = walk_values(stack, ".3.2.3");
    expect_rows(walk, {
                          {"members 1 and 2", kLog + "10.5.1", "Hex-STRING: 01 02 "},
                          {"AutoRel", kLog + "5.5.1", "Counter32: 4294967295"},
                          {"AutoRel", kLog + "5.1.1", "Counter32: 4294967295"},
                          {"accelerator of the low-byte-2 board", kLog + "7.5.1", "Counter32: 3"},
                      });
}

// Trap 3008 once per change with its text; a rebuild of 25 of 100 blocks
// left reads 75 and 25 and degrades controller and group; its end gives -1
// and -1; a size of 0 gives -1 and the agent goes on.
TEST_F(ArraydLogical, StatusChangesAndRebuild)
{
    install_array_machine([](json &p) { p["array"]["controllers"][0]["logical_drives"][0]["blocks"] = 100; });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    EXPECT_EQ(traps_of(3008), 0u);
    const std::string ld = "array.controllers.0.logical_drives.0.";

    ASSERT_NO_FATAL_FAILURE(inject(ld + "status", "\"failed\""));
    ASSERT_NO_FATAL_FAILURE(full_pass());
    ASSERT_NO_FATAL_FAILURE(expect_trap(3008, 0,
                                        "Logical Drive Status Change, device: /dev/xra/c0d0, slot number: 1, drive: 1."));
    EXPECT_GE(trap_mails(3008, "Status is now Failed.\n"), 1u);
    ASSERT_NO_FATAL_FAILURE(full_pass());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(traps_of(3008), 1u) << "not again while it stays failed";
    expect_value(kLog + "4.1.1", "Counter32: 3");
    expect_value(kLog + "11.1.1", "Counter32: 4");
    expect_value(".3.2.2.1.1.6.1", "Counter32: 4");

    ASSERT_NO_FATAL_FAILURE(inject(ld + "status", "\"rebuilding\""));
    ASSERT_NO_FATAL_FAILURE(inject(ld + "blocks_left", "25"));
    ASSERT_NO_FATAL_FAILURE(full_pass());
    ASSERT_NO_FATAL_FAILURE(expect_trap(3008, 1, "Status is now Rebuilding."));
    expect_value(kLog + "12.1.1", "Counter32: 75");
    expect_value(kLog + "6.1.1", "Counter32: 25");
    expect_value(kLog + "11.1.1", "Counter32: 3");
    expect_value(".3.2.2.1.1.6.1", "Counter32: 3");
    ASSERT_NO_FATAL_FAILURE(full_pass());  // xra/misc follows the controller by one pass
    expect_value(".3.1.3.0", "INTEGER: 3");

    ASSERT_NO_FATAL_FAILURE(inject(ld + "status", "\"ok\""));
    ASSERT_NO_FATAL_FAILURE(full_pass());
    ASSERT_NO_FATAL_FAILURE(expect_trap(3008, 2, "Status is now OK."));
    expect_value(kLog + "12.1.1", "Counter32: 4294967295");
    expect_value(kLog + "6.1.1", "Counter32: 4294967295");

    // Size 0: no division, the agent lives on.
    ASSERT_NO_FATAL_FAILURE(inject(ld + "blocks", "0"));
    ASSERT_NO_FATAL_FAILURE(inject(ld + "status", "5"));
    ASSERT_NO_FATAL_FAILURE(full_pass());
    ASSERT_NO_FATAL_FAILURE(full_pass());
    expect_value(kLog + "4.1.1", "Counter32: 7");
    expect_value(kLog + "12.1.1", "Counter32: 4294967295");
    EXPECT_TRUE(agent.running()) << logs();
}

// The spare of the bus-aware legacy board: inactive, building with the
// logical drive's blocks left, percent and the replaced drive, active, then
// failed with condition 4; trap 3017 once per change in the bus-aware text.
TEST_F(ArraydLogical, SpareStatesAndTraps)
{
    install_array_machine([](json &p) { p["array"]["controllers"][0]["logical_drives"][0]["blocks"] = 100; });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    expect_value(kSpare + "3.1.7", "Counter32: 4");
    expect_value(kSpare + "7.1.7", "Counter32: 2");
    expect_value(kSpare + "8.1.7", "Counter32: 0");
    EXPECT_EQ(traps_of(3017), 0u);
    const std::string ld = "array.controllers.0.logical_drives.0.";
    struct step {
        std::vector<std::pair<std::string, std::string>> inject;
        std::string text;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const std::vector<step> steps = {
        {{{"array.controllers.0.drives.1.failed", "true"}, {ld + "status", "\"rebuilding\""}, {ld + "blocks_left", "25"},
          {ld + "spare_state", "\"building\""}},
         "Spare Drive Status Change, device: /dev/xra/c0d0, bus number: 2, drive: 0.",
         {{kSpare + "3.1.7", "Counter32: 5"}, {kSpare + "5.1.7", "Counter32: 25"}, {kSpare + "11.1.7", "Counter32: 75"},
          {kSpare + "4.1.7", "Counter32: 1"}, {kSpare + "9.1.7", "Counter32: 1"}, {kSpare + "10.1.7", "Counter32: 1"}}},
        {{{ld + "spare_state", "\"active\""}, {ld + "status", "\"ok\""}},
         "Status is now Active.",
         {{kSpare + "3.1.7", "Counter32: 6"}, {kSpare + "5.1.7", "Counter32: 4294967295"}}},
        {{{"array.controllers.0.drives.3.failed", "true"}},
         "Status is now Failed.",
         {{kSpare + "3.1.7", "Counter32: 3"}, {kSpare + "6.1.7", "Counter32: 4"}, {kSpare + "11.1.7", "Counter32: 4294967295"}}},
    };
    size_t before = 0;
    for (const step &s : steps) {
        SCOPED_TRACE(s.text);
        for (const auto &[k, v] : s.inject)
            ASSERT_NO_FATAL_FAILURE(inject(k, v));
        ASSERT_NO_FATAL_FAILURE(full_pass());
        ASSERT_NO_FATAL_FAILURE(expect_trap(3017, before, s.text));
        ASSERT_NO_FATAL_FAILURE(full_pass());
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(traps_of(3017), before + 1) << "not again while the state stays";
        for (const auto &[oid, v] : s.values)
            expect_value(oid, v);
        ++before;
    }
    ASSERT_EQ(Stack::received_traps_of(3017).back().vars.size(), 6u) << "status, slot, bus and bay";
}

// A board of low byte 0x10 that is not bus-aware, with fault tolerance 1:
// its logical drive lists no spare, so its spare has no row of the status
// table: the GetSpareStatus line, "Inactive.", and trap 3017 in the plain
// text when the spare fails.
TEST_F(ArraydLogical, SpareWithoutRowAndPlainText)
{
    install_array_machine([](json &p) {
        json &c = p["array"]["controllers"][2];
        c["board_id"] = "0x4010588E";
        c["logical_drives"][0]["spares"] = {2};
        c["logical_drives"][0]["fault_tolerance"] = 4;
    });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    expect_value(kSpare + "3.5.2", "Counter32: 4");
    expect_value(kLog + "3.5.1", "Counter32: 1");
    EXPECT_NE(read_file(kAgentLog).find("GetSpareStatus Error: slot 5 logic drive id 0 spare id 2 \n"), std::string::npos)
        << read_file(kAgentLog);
    ASSERT_NO_FATAL_FAILURE(inject("array.controllers.2.drives.2.failed", "true"));
    ASSERT_NO_FATAL_FAILURE(full_pass());
    ASSERT_NO_FATAL_FAILURE(
        expect_trap(3017, 0, "Spare Drive Status Change, device: /dev/xra/c1d0, slot number: 5, drive: 2."));
    expect_value(kSpare + "6.5.2", "Counter32: 4");
}

// array-large's rebuilding logical drives and their spares on both maps:
// the extended map's spare is building with its logical drive's percent;
// the legacy map records the status of the spare its logical drives list
// last; active spares elsewhere.
TEST_F(ArraydLogical, RebuildsOnArrayLarge)
{
    install_machine("array-large", [](json &profile) { profile["sleep_scale"] = 0; });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    auto values_of = [](const std::map<std::string, std::string> &walk, const std::string &column) {
        std::multiset<std::string> out;
        for (const auto &[oid, v] : walk)
            if (oid.rfind(column, 0) == 0)
                out.insert(v);
        return out;
    };
    const auto logs_walk = walk_values(stack, ".3.2.3");
    const auto percents = values_of(logs_walk, kLog + "12.");
    EXPECT_EQ(percents.count("Counter32: 75"), 1u) << "legacy rebuild, a quarter left";
    EXPECT_EQ(percents.count("Counter32: 50"), 1u) << "extended rebuild, half left";
    EXPECT_EQ(values_of(logs_walk, kLog + "4.").count("Counter32: 7"), 2u);
    const auto spares = walk_values(stack, ".3.2.4");
    const auto states = values_of(spares, kSpare + "3.");
    EXPECT_EQ(states.count("Counter32: 5"), 2u) << "a building spare on each map";
    EXPECT_GE(states.count("Counter32: 6"), 2u) << "active spares";
    EXPECT_EQ(values_of(spares, kSpare + "11.").count("Counter32: 50"), 1u) << "the extended spare's percent";
    EXPECT_TRUE(agent.running());
}

class ArraydBlink : public ArraydLogical {
protected:
    bool runs(int n) const { return n <= 5 || (n - 1) % 8 == 0; }
    // One tick expected to run a pass (or not).
    void one_tick(bool pass)
    {
        ++ticks_;
        ASSERT_NO_FATAL_FAILURE(tick(pass));
    }
    // The simulated controllers' blink state as `vsxsim show` prints it.
    std::string sim_show()
    {
        return run_capture("VSX_SIM=" + kSimMachine + " " + bin_dir() + "/vsxsim show 2>&1");
    }
    size_t blink_requests(const std::string &what)
    {
        size_t n = 0;
        for (const std::string &r : array_requests())
            n += r.find(what) != std::string::npos;
        return n;
    }
};

// 600 on an echoing controller: 450, 300, 150 and 0 over passes that come on
// every tick, then every 8th tick again; the simulated controller holds
// drive and time.
TEST_F(ArraydBlink, CountdownThroughSnmpget)
{
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_EQ(set(kPhys + "56.1.1", "u 600"), 0) << logs();
    EXPECT_EQ(blink_requests("BLINK_PDRIVE unit 0 block 0x00000000 len 512 drive 1 time 600"), 1u);
    const std::string shown = sim_show();
    EXPECT_NE(shown.find("blink"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"drive\": 1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"time\": 600"), std::string::npos) << shown;
    EXPECT_EQ(value(kPhys + "56.1.1"), "Counter32: 600");
    for (const char *left : {"450", "300", "150", "0"}) {
        SCOPED_TRACE(left);
        ASSERT_NO_FATAL_FAILURE(one_tick(true));
        expect_value(kPhys + "56.1.1", std::string("Counter32: ") + left);
    }
    EXPECT_EQ(blink_requests("SENSE_BLINK_PDRIVE"), 4u) << "once per pass";
    // Back to the slow schedule: no pass until the next 8th tick.
    while (!runs(ticks_ + 1))
        ASSERT_NO_FATAL_FAILURE(one_tick(false));
    ASSERT_NO_FATAL_FAILURE(one_tick(true));
    EXPECT_EQ(blink_requests("SENSE_BLINK_PDRIVE"), 4u);
}

// A second blink on another drive clears the first's time; 0 sends
// BLINK_PDRIVE with 0 and stays on the slow schedule; the low-byte-2 board
// blinks drive d for phys.<owner>.<d + 1>; a failed BLINK_PDRIVE on a
// vdnarray controller fails the SET.
TEST_F(ArraydBlink, SecondBlinkZeroPlusOneAndFailure)
{
    install_array_machine();
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_EQ(set(kPhys + "56.1.0", "u 900"), 0) << logs();
    ASSERT_NO_FATAL_FAILURE(one_tick(true));
    expect_value(kPhys + "56.1.0", "Counter32: 750");
    ASSERT_EQ(set(kPhys + "56.5.2", "u 300"), 0) << logs();
    EXPECT_EQ(blink_requests("c1 xra BLINK_PDRIVE unit 0 block 0x00000000 len 512 drive 1 time 300"), 1u)
        << "phys.5.2 is drive 1";
    ASSERT_NO_FATAL_FAILURE(one_tick(true));
    expect_value(kPhys + "56.1.0", "Counter32: 0");
    expect_value(kPhys + "56.5.2", "Counter32: 150");

    ASSERT_EQ(set(kPhys + "56.5.2", "u 0"), 0) << logs();
    EXPECT_EQ(blink_requests("c1 xra BLINK_PDRIVE unit 0 block 0x00000000 len 512 drive 1 time 0"), 1u);
    EXPECT_EQ(value(kPhys + "56.5.2"), "Counter32: 0");
    while (!runs(ticks_ + 1))
        ASSERT_NO_FATAL_FAILURE(one_tick(false));

    ASSERT_NO_FATAL_FAILURE(inject("array.faults.0.BLINK_PDRIVE", "1"));
    EXPECT_NE(set(kPhys + "56.1.2", "u 600"), 0) << "a failed BLINK_PDRIVE fails the SET";
    EXPECT_EQ(value(kPhys + "56.1.2"), "Counter32: 0");
    ASSERT_NO_FATAL_FAILURE(one_tick(runs(ticks_ + 1)));
}

// A controller that reports no time left ends the blink at the next pass,
// whatever the agent would have counted: 0, and the slow schedule again.
TEST_F(ArraydBlink, ControllerReportingZeroEndsTheBlink)
{
    install_array_machine([](json &p) { p["array"]["controllers"][0]["blink_mode"] = "zero"; });
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_EQ(set(kPhys + "56.1.7", "u 600"), 0) << logs();
    ASSERT_NO_FATAL_FAILURE(one_tick(true));
    expect_value(kPhys + "56.1.7", "Counter32: 0");
    EXPECT_EQ(blink_requests("SENSE_BLINK_PDRIVE unit 0 block 0x00000000 len 512 time 0"), 1u);
    while (!runs(ticks_ + 1))
        ASSERT_NO_FATAL_FAILURE(one_tick(false));
}

}  // namespace
