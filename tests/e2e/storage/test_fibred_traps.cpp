// End to end: the traps of the fibre channel agent vsxfibred on the
// simulated bundled server, as snmptrapd and root's mailbox receive them
// through vsxdiskgated and snmpd, with the trap objects they leave in the
// fca directory; traps off with -t NOT_OK.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fibred_fixture.h"
#include "mail_spool.h"

namespace {

using namespace fibred;

// Dotted paths into the machine description, used as sim_inject keys. They end in a dot so that a
// field name can be appended directly, as in kAcc + "state".
const std::string kAcc = "fibre.boxes.0.controllers.0.accelerator.";
const std::string kBox = "fibre.boxes.0.";

// Columns of the trap variables, below the enterprise.
const std::string kChassisName = ".8.2.2.1.1.4", kChassisTime = ".8.2.2.1.1.18";

// The count is cumulative over a test. A case that raises a number already seen has to compare
// with the count it took beforehand.
size_t traps_of(long number) { return Stack::received_traps_of(number).size(); }

// The agent runs with -p 3600, so a test decides itself when it looks at the box: inject the
// changes, call pass(), then wait for the traps. The helpers return void because ASSERT_ macros
// need that. Such an assertion leaves just the helper, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
class FibredTraps : public Fibred {
protected:
    MailSpool mail;

    // The bundled server (edited), traps mailed to root, the stack and the
    // agent.
    void start_with(const std::function<void(json &)> &edit = {}, const std::vector<std::string> &args = {"-p", "3600"})
    {
        ASSERT_NO_FATAL_FAILURE(install_fibre_machine(edit));
        fs::create_directories("/opt/varden");
        // The temporary stream is closed at the end of this statement, so the line is on disk
        // before start() brings up the stack that reads it. Opening also truncates, which leaves
        // this as the file's one line.
        std::ofstream("/opt/varden/vsx.conf") << "trapemail /bin/mailx -s 'vsx trap' root\n";
        ASSERT_NO_FATAL_FAILURE(start(args));
    }
    void inject(const std::string &key, const std::string &value)
    {
        std::string out;
        ASSERT_EQ(sim_inject(key, value, &out), 0) << key << ": " << out;
    }
    void reset()
    {
        // Starts at a failing value, so a run_capture that never sets it can't pass for a
        // successful reset.
        int status = -1;
        const std::string out = run_capture("VSX_SIM=" + kSimMachine + " " + bin_dir() + "/vsxsim reset 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
    }
    // Passes enough for every trap of the earlier ones to have arrived.
    void settle()
    {
        // The absence of a trap can't be waited for. Two passes give the agent the chance to send
        // again, and the pause gives the daemons time to deliver what it sent.
        ASSERT_NO_FATAL_FAILURE(pass());
        ASSERT_NO_FATAL_FAILURE(pass());
        std::this_thread::sleep_for(500ms);
    }
    std::string trap_logs() { return logs() + "--- traps:\n" + read_file(Stack::trapd_log_path(162)); }
};

// The trap's own variables (after sysName and the trap flags) as OIDs below the
// enterprise, and their values.
std::vector<std::pair<std::string, std::string>> our_vars(const ReceivedTrap &t)
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::string prefix = "." + kEnterprise;
    // The first two variables, sysName and the trap flags, are skipped. A trap with no more than
    // those gives an empty list, which the size check in expect_columns then reports.
    for (size_t i = 2; i < t.vars.size(); ++i) {
        const std::string &v = t.vars[i];
        // Splits at the first " = ", so a value may contain the same text again. An enterprise
        // variable ending in ".8.2.2.4.1.3 = INTEGER: 5" becomes the pair ".8.2.2.4.1.3" and
        // "INTEGER: 5". Without a separator the whole text is the OID and the value is empty.
        const size_t eq = v.find(" = ");
        std::string oid = v.substr(0, eq);
        // Searching backwards from position 0 matches at the start alone. An OID outside the
        // enterprise keeps its full form and so fails the column comparison.
        if (oid.rfind(prefix, 0) == 0)
            oid = oid.substr(prefix.size());
        out.emplace_back(oid, eq == std::string::npos ? "" : v.substr(eq + 3));
    }
    return out;
}

std::string dump(const ReceivedTrap &t)
{
    std::string s;
    for (const std::string &v : t.vars)
        s += v + "\n";
    return s;
}

// A trap's variables: the columns in order, each with the trap file's
// counter as its one instance arc (array traps) or with none (storage
// system traps), the box name first; the value of value_column.
void expect_columns(const ReceivedTrap &t, const std::vector<std::string> &columns, bool with_instance,
                    const std::string &value_column, const std::string &value)
{
    const auto vars = our_vars(t);
    // Has to stop here on a mismatch, because the loop below indexes vars by the positions of
    // columns.
    ASSERT_EQ(vars.size(), columns.size()) << dump(t);
    std::string instance;
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string &oid = vars[i].first;
        ASSERT_EQ(oid.rfind(columns[i], 0), 0u) << i << "\n" << dump(t);
        // What follows the column is the instance: ".8.2.2.1.1.4.0" leaves ".0". The first
        // variable sets it and the others must agree. This also catches a longer arc that merely
        // begins like the column: ".8.2.2.4.1.31" would pass as ".8.2.2.4.1.3" but leaves "1".
        const std::string rest = oid.substr(columns[i].size());
        if (i == 0)
            instance = rest;
        EXPECT_EQ(rest, instance) << "one instance for all: " << dump(t);
        // value_column must be one of the listed columns, otherwise no value is compared.
        if (columns[i] == value_column) {
            EXPECT_EQ(vars[i].second, value) << dump(t);
        }
    }
    if (with_instance) {
        // ".0" and ".12" pass. An empty instance, a lone dot and a two-arc index such as ".1.3"
        // fail. The size test comes first so that instance[0] is read on a non-empty string.
        EXPECT_TRUE(instance.size() >= 2 && instance[0] == '.' && instance.find('.', 1) == std::string::npos)
            << "one arc: " << dump(t);
    } else {
        EXPECT_EQ(instance, "") << dump(t);
    }
    EXPECT_EQ(vars[0].second, "STRING: \"Rack 1 storage\"") << dump(t);
}

// The lists are compared position by position, so their order is the order of sending and must not
// be sorted. One trap may mix tables: this one takes columns from .16.2.2.1 and ends with one from
// .16.2.2.2.
const std::vector<std::string> kCtlrTrap = {kChassisName,       kChassisTime,        ".16.2.2.1.1.2", ".16.2.2.1.1.5",
                                            ".16.2.2.1.1.3",     ".16.2.2.1.1.9",     ".16.2.2.2.1.13"};
const std::vector<std::string> kAccelTrap = {kChassisName,   kChassisTime,   ".16.2.2.2.1.2",  ".16.2.2.2.1.3",
                                             ".16.2.2.1.1.3", ".16.2.2.2.1.12", ".16.2.2.2.1.13", ".16.2.2.2.1.5"};
// Shared by 16018 and 16019. It is kAccelTrap without the columns .16.2.2.2.1.3 and .16.2.2.2.1.5.
const std::vector<std::string> kAccelShortTrap = {kChassisName,    kChassisTime,    ".16.2.2.2.1.2",
                                                  ".16.2.2.1.1.3", ".16.2.2.2.1.12", ".16.2.2.2.1.13"};
const std::vector<std::string> kLogTrap = {kChassisName, kChassisTime, ".16.2.3.1.1.2", ".16.2.3.1.1.4"};
const std::vector<std::string> kPhyTrap = {kChassisName,     kChassisTime,     ".16.2.5.1.1.42",
                                           ".16.2.5.1.1.5",  ".16.2.5.1.1.6",  ".16.2.5.1.1.3",
                                           ".16.2.5.1.1.43", ".16.2.5.1.1.4",  ".16.2.5.1.1.47"};
const std::vector<std::string> kSpareTrap = {kChassisName, kChassisTime, ".16.2.4.1.1.7", ".16.2.4.1.1.8",
                                             ".16.2.4.1.1.3"};
// The power, fan and temperature lists stay below .8.2.2, and their traps carry the bare columns
// without an instance.
const std::vector<std::string> kPowerTrap = {kChassisName,     kChassisTime,     ".8.2.2.3.1.3", ".8.2.2.3.1.4",
                                             ".8.2.2.3.1.7",   ".8.2.2.3.1.8",   ".8.2.2.3.1.9"};
const std::vector<std::string> kFanTrap = {kChassisName, kChassisTime, ".8.2.2.4.1.5", ".8.2.2.4.1.3",
                                           ".8.2.2.4.1.6", ".8.2.2.4.1.7"};
// Column .6 carries the reading and .3 the status, so a test can tell a sensor's temperature from
// its state.
const std::vector<std::string> kTempTrap = {kChassisName, kChassisTime, ".8.2.2.5.1.5", ".8.2.2.5.1.3",
                                            ".8.2.2.5.1.6"};

// Every fault of the bundled box at snmptrapd: its trap once, with its
// variables in order and its e-mail; staying in the state sends nothing
// more. The last row puts a drive into the empty bay 8.
TEST_F(FibredTraps, EachFaultArrivesOnce)
{
    // Each row is one fault on an otherwise healthy box, and the reset at the end of the loop body
    // restores that for the next. A row may inject several keys when one change alone doesn't
    // describe the fault, as the last one does.
    const struct {
        std::vector<std::pair<std::string, std::string>> inject;
        long number;
        std::string text;
        // A reference to one of the lists above, which live as long as the program, so the rows
        // don't copy them.
        const std::vector<std::string> &columns;
        std::string value_column, value;
        std::string healed = "";   // the text of the trap that the end of the fault sends
    } rows[] = {
        {{{"fibre.gone.b", "1"}}, 16020, "Array Controller Status Change. Status is now: 4\n", kCtlrTrap,
         ".16.2.2.1.1.5", "INTEGER: 4", "Array Controller Status Change. Status is now: 2\n"},
        {{{kAcc + "state", "2"}}, 16017, "Accelerator Board Status Change, Status is now 4\n", kAccelTrap,
         ".16.2.2.2.1.3", "INTEGER: 4"},
        {{{kAcc + "state", "0x11"}}, 16018, "Accelerator lost battery power.  Data Loss possible.\n",
         kAccelShortTrap, ".16.2.2.2.1.2", "INTEGER: 1"},
        {{{kAcc + "failed", "3"}}, 16019, "Array Accelerator Battery Failed\n", kAccelShortTrap, ".16.2.2.1.1.3",
         "INTEGER: 2"},
        {{{kBox + "logical_drives.0.status", "1"}}, 16001, "Logical drive status changes. Status is now 3\n", kLogTrap,
         ".16.2.3.1.1.2", "INTEGER: 1"},
        {{{kBox + "logical_drives.0.failed", "[2]"}}, 16016,
         "Physical Drive Status Change. Status is now 6 for physical drive on bus 1\n", kPhyTrap, ".16.2.5.1.1.43",
         "STRING: \"FCD0000102\""},
        {{{kBox + "drives.3.prefail", "true"}}, 16016,
         "Physical Drive Status Change. Status is now 5 for physical drive on bus 1\n", kPhyTrap, ".16.2.5.1.1.5",
         "INTEGER: 3"},
        {{{kBox + "drives.4.violation", "true"}}, 16016,
         "Physical Drive Status Change. Status is now 4 for physical drive on bus 1\n", kPhyTrap, ".16.2.5.1.1.6",
         "INTEGER: 4"},
        {{{kBox + "logical_drives.0.spares_in_use", "[6]"}}, 16002, "Spare Drive Status Change. Status is now 5\n",
         kSpareTrap, ".16.2.4.1.1.8", "INTEGER: 6"},
        {{{kBox + "power_supplies.1.flags", "0xC0"}}, 8021, "Storage system power supply status changed to 4.\n",
         kPowerTrap, ".8.2.2.3.1.7", "STRING: \"PS20000001\""},
        {{{kBox + "fan.flags", "0xC8"}}, 8020, "Storage system fan status changed to 5.\n", kFanTrap, ".8.2.2.4.1.3",
         "INTEGER: 5"},
        {{{kBox + "temperatures.2.value", "45"}}, 8019, "Storage system temperature sensor status changed to 3.\n",
         kTempTrap, ".8.2.2.5.1.6", "INTEGER: 45"},
        {{{kBox + "temperatures.2.flags", "0xC0"}}, 8019, "Storage system temperature sensor status changed to 4.\n",
         kTempTrap, ".8.2.2.5.1.3", "INTEGER: 4"},
        {{{kBox + "drives.8.present", "true"}, {"fibre.events.b", "[{\"class\":1}]"}}, 16016,
         "Physical Drive Status Change. Status is now 2 for physical drive on bus 2\n", kPhyTrap, ".16.2.5.1.1.5",
         "INTEGER: 1"},
    };
    ASSERT_NO_FATAL_FAILURE(start_with());
    ASSERT_NO_FATAL_FAILURE(settle());
    for (long n : {16020L, 16017L, 16018L, 16019L, 16001L, 16016L, 16002L, 8021L, 8018L, 8020L, 8019L})
        EXPECT_EQ(traps_of(n), 0u) << n << " from a healthy box\n" << trap_logs();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        // 16016 occurs in four rows and 8019 in two, and the end of a fault can send traps too, so
        // each row counts from its own start.
        const size_t before = traps_of(r.number);
        // Marked before the injection, so that mail from earlier rows with the same number isn't
        // counted.
        mail.mark();
        // The row's keys are all set before the pass, so the agent meets the new drive and its
        // event together.
        for (const auto &[key, value] : r.inject)
            ASSERT_NO_FATAL_FAILURE(inject(key, value));
        ASSERT_NO_FATAL_FAILURE(pass());
        ASSERT_TRUE(eventually([&] { return traps_of(r.number) == before + 1; }, 10s)) << trap_logs();
        const ReceivedTrap got = Stack::received_traps_of(r.number).back();
        // The number decides the form: 16001 to 16020 carry the counter as instance, 8019 to 8021
        // don't.
        expect_columns(got, r.columns, r.number >= 16000, r.value_column, r.value);
        // The header and the text are matched as one piece, for example "Trap-ID=8020", an empty
        // line, then "Storage system fan status changed to 5." with its line end. The text
        // therefore has to belong to this trap number.
        const std::string mailed = "Trap-ID=" + std::to_string(r.number) + "\n\n" + r.text;
        EXPECT_TRUE(eventually([&] { return count_of(mail.since_mark(), mailed) == 1; }, 10s)) << mail.since_mark();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(traps_of(r.number), before + 1) << "staying in the state sends nothing more\n" << trap_logs();
        // A new mark separates the mail about the recovery from that about the fault. Settling
        // after the reset lets recovery traps arrive now, so they fall into the next row's
        // starting count and not into its expected increase.
        mail.mark();
        ASSERT_NO_FATAL_FAILURE(reset());
        ASSERT_NO_FATAL_FAILURE(settle());
        if (!r.healed.empty()) {
            const std::string healed = "Trap-ID=" + std::to_string(r.number) + "\n\n" + r.healed;
            EXPECT_TRUE(eventually([&] { return count_of(mail.since_mark(), healed) == 1; }, 10s)) << mail.since_mark();
        }
    }
    EXPECT_EQ(traps_of(8018), 0u) << "the enclosure has no UPS";
}

// A drive failed from the start: one 16016, sent before the drive's object
// is published (the agent says so); the healthy controllers send nothing.
TEST_F(FibredTraps, FailedDriveOnTheFirstPass)
{
    // The edit is made before the agent starts, so there is no healthy pass to compare with. The
    // braces make a one-element array, the same value as the "[2]" injected while running in
    // EachFaultArrivesOnce.
    ASSERT_NO_FATAL_FAILURE(start_with([](json &p) { p["fibre"]["boxes"][0]["logical_drives"][0]["failed"] = {2}; }));
    ASSERT_TRUE(eventually([] { return traps_of(16016) == 1; }, 10s)) << trap_logs();
    const ReceivedTrap t = Stack::received_traps_of(16016)[0];
    expect_columns(t, kPhyTrap, true, ".16.2.5.1.1.43", "STRING: \"FCD0000102\"");
    EXPECT_EQ(count_of(read_file(kAgentLog), "can't find the object path = " + kFca + "/phy.1.2\n"), 1u) << trap_logs();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(traps_of(16016), 1u);
    // The counts are unsigned and can't cancel out, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(traps_of(16020) + traps_of(16017) + traps_of(16018) + traps_of(16019) + traps_of(16001), 0u) << trap_logs();
}

// The three accelerator traps of one pass share one counter; two
// temperature traps of one pass keep each sensor's own values.
TEST_F(FibredTraps, SeveralTrapsOfOnePass)
{
    ASSERT_NO_FATAL_FAILURE(start_with());
    // The five changes come before the single pass() on purpose: with a pass between them the
    // traps would no longer share one counter sequence.
    ASSERT_NO_FATAL_FAILURE(inject(kAcc + "enabled", "false"));
    ASSERT_NO_FATAL_FAILURE(inject(kAcc + "state", "0x12"));
    ASSERT_NO_FATAL_FAILURE(inject(kAcc + "failed", "3"));
    ASSERT_NO_FATAL_FAILURE(inject(kBox + "temperatures.0.flags", "0xC1"));
    ASSERT_NO_FATAL_FAILURE(inject(kBox + "temperatures.2.value", "50"));
    ASSERT_NO_FATAL_FAILURE(pass());
    ASSERT_TRUE(eventually([] { return traps_of(16017) + traps_of(16018) + traps_of(16019) == 3; }, 10s)) << trap_logs();
    // The number in an object's name need not be the one sent: trap16004.0 belongs to 16017,
    // trap16005.1 to 16018 and trap16006.2 to 16019. The suffix counts on across the accelerator
    // traps, while the temperature traps start at 0 with an underscore.
    for (const char *f : {"trap16004.0", "trap16005.1", "trap16006.2", "trap8019_0", "trap8019_1"})
        EXPECT_TRUE(fs::exists(kFca + "/" + f)) << f;
    // The instance is the suffix of the object's file, so the box name of the first trap arrives
    // as ".8.2.2.1.1.4.0".
    EXPECT_EQ(our_vars(Stack::received_traps_of(16017)[0])[0].first, kChassisName + ".0");
    EXPECT_EQ(our_vars(Stack::received_traps_of(16018)[0])[0].first, kChassisName + ".1");
    EXPECT_EQ(our_vars(Stack::received_traps_of(16019)[0])[0].first, kChassisName + ".2");
    ASSERT_TRUE(eventually([] { return traps_of(8019) == 2; }, 10s)) << trap_logs();
    const auto temps = Stack::received_traps_of(8019);
    // The traps are expected in sensor order. Sensor 0 had just its flags changed and still
    // reports its reading of 30 with status 4, and sensor 2 reports 50 with status 3. Values
    // shared between the two would show here. Each trap is checked twice because expect_columns
    // compares one value per call.
    expect_columns(temps[0], kTempTrap, false, ".8.2.2.5.1.6", "INTEGER: 30");
    expect_columns(temps[0], kTempTrap, false, ".8.2.2.5.1.3", "INTEGER: 4");
    expect_columns(temps[1], kTempTrap, false, ".8.2.2.5.1.6", "INTEGER: 50");
    expect_columns(temps[1], kTempTrap, false, ".8.2.2.5.1.3", "INTEGER: 3");
}

// -t NOT_OK: the trap objects are written, nothing is sent or mailed.
TEST_F(FibredTraps, TrapsOffStillWriteTheirObjects)
{
    // The arguments replace the default list as a whole, so the long interval has to be given
    // again.
    ASSERT_NO_FATAL_FAILURE(start_with({}, {"-p", "3600", "-t", "NOT_OK"}));
    mail.mark();
    ASSERT_NO_FATAL_FAILURE(inject(kBox + "fan.flags", "0xC8"));
    ASSERT_NO_FATAL_FAILURE(inject(kBox + "logical_drives.0.status", "1"));
    // Nothing will arrive that could be waited for, so the test settles before it looks for files
    // and for the absence of traps.
    ASSERT_NO_FATAL_FAILURE(settle());
    // The fan's object is named 8016 although its trap is sent as 8020, so the file and the count
    // below use different numbers.
    EXPECT_TRUE(fs::exists(kFca + "/trap8016_0"));
    EXPECT_TRUE(fs::exists(kFca + "/trap16001.0"));
    EXPECT_EQ(traps_of(8020) + traps_of(16001), 0u) << trap_logs();
    // Looks for the header of any trap mail, not just for the two numbers injected here.
    EXPECT_EQ(mail.since_mark().find("Trap-ID="), std::string::npos) << mail.since_mark();
}

}  // namespace
