// End-to-end tests of the remote management board agent vsxremoted on the
// simulated board: MIB group 9 served by the server peer manager through
// snmpd for each board (class zbk, class yqp model 3 with a PCMCIA modem,
// model 4), the traps 9003 to 9010 at snmptrapd, the SETs that reach the
// board, a board that stops answering, and the agent's start-up.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agentmsg.h"
#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "obj.h"
#include "sim_machine.h"
#include "stack.h"
#include "test_peer.h"
#include "walk.h"
#include "remoted_support.h"

namespace {

using namespace remoted_test;

// ---------------------------------------------------------------- objects

struct BoardCase {
    // Becomes the last part of the gtest test name through the generator at the instantiation, so
    // it must be unique in the table and hold only letters, digits and underscores; gtest refuses
    // other names at start-up.
    const char *name;
    Board board;
    // Each row holds a label for failure messages, an OID suffix below the enterprise, and the
    // value as the net-snmp tools print it. The type word is part of the match, so an item served
    // as INTEGER instead of Counter32 fails even when the number is right.
    std::vector<WalkRow> rows;
    // Matched as plain string prefixes, not by OID component, so where the prefix ends decides
    // what it catches: ".9.2.4." with its trailing dot covers the whole subtree but could not hit
    // a sibling such as ".9.2.40".
    std::vector<std::string> absent;   // OID prefixes the walk must not hold
};
// gtest looks this function up by argument type, so it has to stay in the same namespace as
// BoardCase. Without it a failing case would be shown as a dump of the object's bytes instead of
// its name.
void PrintTo(const BoardCase &c, std::ostream *os)
{
    *os << c.name;
}

// Rows whose expected value is the same on all three boards. A value that comes to differ on one
// board has to move out of here into the separate lists in kBoards, since those lists only add to
// this one.
std::vector<WalkRow> common_rows()
{
    // In the ctlr rows, .9.2.2.N.0, the column N is the item number in the agent's ctlr object
    // plus one: InterfaceStatus is column 17 here and item 16 in the tests below that use item
    // numbers. The trailing blank inside the Hex-STRING values is how net-snmp prints them and
    // must stay.
    return {
        {"RevMajor", ".9.1.1.0", "INTEGER: 1"},
        {"RevMinor", ".9.1.2.0", "INTEGER: 4"},
        {"Condition", ".9.1.3.0", "INTEGER: 2"},
        {"PollFreq", ".9.2.1.4.1.0", "INTEGER: 1"},
        {"Index 1", ".9.2.1.4.2.1.1.1", "INTEGER: 1"},
        {"Index 2", ".9.2.1.4.2.1.1.2", "INTEGER: 2"},
        {"Name 1", ".9.2.1.4.2.1.2.1", "STRING: \"Varden Remote Tessary Board Agent\""},
        {"Name 2", ".9.2.1.4.2.1.2.2", "STRING: \"vtqd\""},
        {"Version 1", ".9.2.1.4.2.1.3.1", "STRING: \"5.0.0\""},
        {"Version 2 cut at 6", ".9.2.1.4.2.1.3.2", "STRING: \"2.1.4-\""},
        {"Date 1", ".9.2.1.4.2.1.4.1", "Hex-STRING: 07 CE 01 17 00 00 00 "},
        {"Date 2", ".9.2.1.4.2.1.4.2", "Hex-STRING: 07 D1 05 11 00 00 00 "},
        {"Purpose 1", ".9.2.1.4.2.1.5.1", "STRING: \"To gather Varden Remote Tessary Board data for UnixWare 7 \""},
        {"Purpose 2", ".9.2.1.4.2.1.5.2", "STRING: \"Varden Remote Tessary Board driver\""},
        {"AgentLocation", ".9.2.2.10.0", "Counter32: 1"},
        {"DataStatus", ".9.2.2.12.0", "Counter32: 3"},
        {"ColdReboot", ".9.2.2.13.0", "Counter32: 1"},
        {"InterfaceStatus", ".9.2.2.17.0", "Counter32: 2"},
        {"AlertStatus", ".9.2.2.7.0", "Counter32: 3"},
        {"PendingAlerts", ".9.2.2.8.0", "Counter32: 2"},
        {"SelfTestErrors", ".9.2.2.9.0", "Counter32: 0"},
        {"RemoteSession", ".9.2.2.16.0", "Counter32: 3"},
        {"KeyboardCable", ".9.2.2.19.0", "Counter32: 2"},
        {"ServerIpAddress", ".9.2.2.20.0", "IpAddress: 0.0.0.0"},
        {"HostGUID", ".9.2.2.26.0", "Hex-STRING: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "},
    };
}

const BoardCase kBoards[] = {
    {"ClassZbk",
     Board::Zbk,
     with(common_rows(),
          {
              {"RomDate", ".9.2.2.1.0", "STRING: \"08/02/1999\""},
              {"RomRevision", ".9.2.2.2.0", "STRING: \"1.05\""},
              {"VideoStatus", ".9.2.2.3.0", "Counter32: 3"},
              {"BatteryEnabled", ".9.2.2.4.0", "Counter32: 2"},
              {"BatteryStatus", ".9.2.2.5.0", "Counter32: 2"},
              {"BatteryPercent", ".9.2.2.6.0", "Counter32: 80"},
              {"BadLoginThresh from command 6", ".9.2.2.14.0", "Counter32: 5"},
              {"Serial", ".9.2.2.15.0", "STRING: \"D011ZBK30517\""},
              {"SystemId", ".9.2.2.18.0", "STRING: \"4711\""},
              {"Model", ".9.2.2.21.0", "Counter32: 2"},
              {"Mask", ".9.2.2.22.0", "Counter32: 511"},
              {"Mouse", ".9.2.2.23.0", "Counter32: 1"},
              {"VirtualPower", ".9.2.2.24.0", "Counter32: 1"},
              {"ExternalPower", ".9.2.2.25.0", "Counter32: 1"},
              // comm.1, the serial port: serial word 0x0084
              {"Port 1", ".9.2.4.1.1.1.1", "INTEGER: 1"},
              {"Type 1 (type 0)", ".9.2.4.1.1.2.1", "INTEGER: 2"},
              {"Baud 1", ".9.2.4.1.1.3.1", "INTEGER: 2400"},
              {"Parity 1", ".9.2.4.1.1.4.1", "INTEGER: 3"},
              {"DataBits 1", ".9.2.4.1.1.5.1", "INTEGER: 3"},
              {"StopBits 1", ".9.2.4.1.1.6.1", "INTEGER: 2"},
              {"Reset 1", ".9.2.4.1.1.7.1", "STRING: \"ATZ\""},
              {"Init 1", ".9.2.4.1.1.8.1", "STRING: \"AT&F\""},
              {"DialPrefix 1", ".9.2.4.1.1.9.1", "STRING: \"ATDT\""},
              {"PortInit 1", ".9.2.4.1.1.10.1", "STRING: \"NULL\""},
              // options 3, traps 1, paging 0: the rows read them with
              // opposite senses
              {"Dialin 1", ".9.2.4.1.1.11.1", "INTEGER: 3"},
              {"Dialback 1", ".9.2.4.1.1.12.1", "INTEGER: 2"},
              {"NonPpp 1 (bit 3)", ".9.2.4.1.1.13.1", "INTEGER: 3"},
              {"TrapDelivery 1", ".9.2.4.1.1.14.1", "INTEGER: 3"},
              {"PageDelivery 1", ".9.2.4.1.1.15.1", "INTEGER: 2"},
              // pager word 0x0C3B: bits 12-15 left out
              {"PagerBaud 1", ".9.2.4.1.1.16.1", "INTEGER: 58500"},
              {"PagerParity 1", ".9.2.4.1.1.17.1", "INTEGER: 4"},
              {"PagerDataBits 1", ".9.2.4.1.1.18.1", "INTEGER: 2"},
              {"PagerStopBits 1", ".9.2.4.1.1.19.1", "INTEGER: 3"},
              {"PcmciaModel 1", ".9.2.4.1.1.20.1", "\"\""},
              // comm.2, the modem: serial word 0x0C3B
              {"Port 2", ".9.2.4.1.1.1.2", "INTEGER: 2"},
              {"Type 2 (type 1)", ".9.2.4.1.1.2.2", "INTEGER: 3"},
              {"Baud 2", ".9.2.4.1.1.3.2", "INTEGER: 58500"},
              {"Parity 2", ".9.2.4.1.1.4.2", "INTEGER: 4"},
              {"PortInit 2", ".9.2.4.1.1.10.2", "STRING: \"AT&C1\""},
              {"Dialin 2", ".9.2.4.1.1.11.2", "INTEGER: 2"},
              {"NonPpp 2 (bit 2)", ".9.2.4.1.1.13.2", "INTEGER: 3"},
              {"TrapDelivery 2", ".9.2.4.1.1.14.2", "INTEGER: 2"},
              {"PageDelivery 2", ".9.2.4.1.1.15.2", "INTEGER: 3"},
              {"PagerBaud 2 reset", ".9.2.4.1.1.16.2", "INTEGER: 0"},
              {"PagerParity 2 reset", ".9.2.4.1.1.17.2", "INTEGER: 1"},
          }),
     {}},
    {"ClassYqpModel3",
     Board::Model3,
     with(common_rows(),
          {
              {"RomDate", ".9.2.2.1.0", "STRING: \"03/14/2002\""},
              {"RomRevision", ".9.2.2.2.0", "STRING: \"2.10\""},
              {"VideoStatus", ".9.2.2.3.0", "Counter32: 3"},
              {"BatteryEnabled", ".9.2.2.4.0", "Counter32: 2"},
              {"BatteryStatus", ".9.2.2.5.0", "Counter32: 2"},
              {"BatteryPercent", ".9.2.2.6.0", "Counter32: 100"},
              {"LastDataUpdate", ".9.2.2.11.0", "Hex-STRING: 00 00 00 00 00 00 00 "},
              {"BadLoginThresh from command 55", ".9.2.2.14.0", "Counter32: 3"},
              {"Serial", ".9.2.2.15.0", "STRING: \"D015BYK41623\""},
              {"Model", ".9.2.2.21.0", "Counter32: 3"},
              {"Mask from the status", ".9.2.2.22.0", "Counter32: 511"},
              {"Mouse", ".9.2.2.23.0", "Counter32: 1"},
              // card type 2: comm.1 from command 55, serial word 0x00C3
              {"Port", ".9.2.4.1.1.1.1", "INTEGER: 1"},
              {"Type (type 1)", ".9.2.4.1.1.2.1", "INTEGER: 3"},
              {"Baud", ".9.2.4.1.1.3.1", "INTEGER: 3600"},
              {"Parity", ".9.2.4.1.1.4.1", "INTEGER: 2"},
              {"DataBits", ".9.2.4.1.1.5.1", "INTEGER: 2"},
              {"StopBits", ".9.2.4.1.1.6.1", "INTEGER: 3"},
              {"Init", ".9.2.4.1.1.8.1", "STRING: \"AT&F1E0\""},
              {"Dialin", ".9.2.4.1.1.11.1", "INTEGER: 2"},
              {"Dialback (option bit 1)", ".9.2.4.1.1.12.1", "INTEGER: 2"},
              {"NonPpp", ".9.2.4.1.1.13.1", "INTEGER: 1"},
              {"PageDelivery", ".9.2.4.1.1.15.1", "INTEGER: 1"},
              // pager word 0x0084
              {"PagerBaud", ".9.2.4.1.1.16.1", "INTEGER: 2400"},
              {"PagerParity", ".9.2.4.1.1.17.1", "INTEGER: 3"},
              {"PcmciaModel", ".9.2.4.1.1.20.1", "STRING: \"Varden 56K PC Card Modem\""},
          }),
     {".9.2.4.1.1.1.2"}},
    {"ClassYqpModel4",
     Board::Model4,
     with(common_rows(),
          {
              {"VideoStatus", ".9.2.2.3.0", "Counter32: 1"},
              {"BatteryEnabled", ".9.2.2.4.0", "Counter32: 4"},
              {"BatteryStatus", ".9.2.2.5.0", "Counter32: 1"},
              {"BatteryPercent", ".9.2.2.6.0", "Counter32: 0"},
              {"BadLoginThresh from command 55", ".9.2.2.14.0", "Counter32: 3"},
              {"SystemId", ".9.2.2.18.0", "STRING: \"0x0B2C\""},
              {"Model", ".9.2.2.21.0", "Counter32: 4"},
              {"Mouse", ".9.2.2.23.0", "Counter32: 2"},
              {"VirtualPower (bit 3 clear)", ".9.2.2.24.0", "Counter32: 3"},
              {"ExternalPower", ".9.2.2.25.0", "Counter32: 2"},
          }),
     {".9.2.4."}},
};

// Remoted is also the fixture of the plain TEST_F cases, so the parameter is added through
// WithParamInterface here rather than by deriving from TestWithParam, which would bring in a
// second testing::Test base.
class RemotedBoard : public Remoted, public ::testing::WithParamInterface<BoardCase> {};

// Runs the whole chain for one board, from the simulated board through the agent, the peer manager
// and snmpd to an SNMP walk, and compares the walk with the rows of the case.
TEST_P(RemotedBoard, ServesGroupNine)
{
    const BoardCase &c = GetParam();
    install_board(c.board);
    // An ASSERT inside a helper only returns from that helper. The macro around the call is what
    // stops the test here when the start failed; without it the checks below would run against a
    // stack that is not up.
    ASSERT_NO_FATAL_FAILURE(start());
    // The three scalars of .9.1 are fetched one at a time as well, since a GET of an exact
    // instance is a different request from the GETNEXT steps of a walk and could fail where the
    // walk succeeds.
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(stack.get(kEnterprise + ".9.1." + std::to_string(n) + ".0").find("INTEGER: "), std::string::npos)
            << n;
    // One walk serves both the present and the absent checks, so the two judge the same snapshot
    // and not two polls of the board.
    const auto walk = group9();
    expect_rows(walk, c.rows);
    for (const std::string &prefix : c.absent)
        EXPECT_FALSE(has_prefix(walk, prefix)) << prefix;
    // The log is searched for "not built yet" because such a message would show that the agent met
    // an object before it was ready, even if the values looked right by the time of the walk.
    const std::string log = read_file(kAgentLog);
    EXPECT_EQ(log.find("not built yet"), std::string::npos) << log;
    // All three boards are expected to report SelfTestErrors 0, so a 9005 at this point would be a
    // false alarm.
    EXPECT_TRUE(Stack::received_traps_of(9005).empty());
}

// ValuesIn makes one test per entry of kBoards, so a new board needs only a new entry with its own
// name.
INSTANTIATE_TEST_SUITE_P(Boards, RemotedBoard, ::testing::ValuesIn(kBoards),
                         [](const ::testing::TestParamInfo<BoardCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- traps

struct TrapCase {
    const char *name;
    Board board;
    // The key is given without its "board." prefix, which the test adds before it injects the
    // value.
    const char *key;
    const char *value;
    // The enterprise-specific trap number, 9003 to 9010. It is also the one number that the
    // closing loop of the test leaves out when it checks that no other board trap arrived.
    long trap;
    // Written as "OID suffix = type: value" without the .0 instance that the same item has in a
    // walk, and with INTEGER where the walk shows Counter32. The BadLogin case therefore looks for
    // ".9.2.2.14 = INTEGER: 5".
    std::string var;    // the trap's one variable, "" for none
    // Compared byte for byte after the "vsxremoted : " prefix that the test puts in front, so the
    // spelling, the blank before the newline and the newline itself all belong to the text.
    const char *logged;   // the agent's log line after the send
};
void PrintTo(const TrapCase &c, std::ostream *os)
{
    *os << c.name;
}

class RemotedTrap : public Remoted, public ::testing::WithParamInterface<TrapCase> {};

// One change on the board: its trap reaches snmptrapd once, with its
// variable, and later polls send nothing more.
TEST_P(RemotedTrap, OnceForOneChange)
{
    // The order matters: one poll with the board unchanged, then the change, then the wait for the
    // trap, then more polls. The first poll lets the agent see the old state, so that what follows
    // is a change and not the state it started with.
    const TrapCase &c = GetParam();
    install_board(c.board);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(polls(1));
    inject(std::string("board.") + c.key, c.value);
    ASSERT_TRUE(eventually([&] { return !Stack::received_traps_of(c.trap).empty(); }, 20s)) << logs();
    // Three more polls pass before the traps are counted. Counting as soon as the first trap
    // arrives would miss an agent that sends the same trap again on each poll.
    ASSERT_NO_FATAL_FAILURE(polls(3));
    const auto traps = Stack::received_traps_of(c.trap);
    ASSERT_EQ(traps.size(), 1u) << logs();
    // The variables are joined into one text so that the search does not depend on their position
    // in the trap and a failure can show them all.
    std::string vars;
    for (const std::string &v : traps[0].vars)
        vars += v + "\n";
    // Cases with an empty var check only the trap number and the log line; extra variables in
    // their trap are not looked at.
    if (!c.var.empty()) {
        EXPECT_NE(vars.find("." + kEnterprise + c.var), std::string::npos) << vars;
    }
    // The count has to be exactly one, which ties the agent's own record to the single trap
    // received: a second send that got lost on its way to snmptrapd would still show up here.
    EXPECT_EQ(count_of(read_file(kAgentLog), std::string("vsxremoted : ") + c.logged), 1u) << logs();
    // No other board trap came with it.
    for (long other = 9003; other <= 9010; ++other)
        if (other != c.trap) {
            EXPECT_TRUE(Stack::received_traps_of(other).empty()) << other;
        }
}

// The board class decides how a word is read. The battery word 0x4064 raises 9007 on class zbk but
// 9010 on model 4, and on zbk 0x8064, which differs only in the top two bits, raises 9004. In the
// flags, 0xE1 carries the bad-login bit 0x40, while 0x81 has it clear along with 0x20 and raises
// the keyboard cable trap 9008.
INSTANTIATE_TEST_SUITE_P(
    Table, RemotedTrap,
    ::testing::Values(
        TrapCase{"BadLogin", Board::Zbk, "flags", "0xE1", 9003, ".9.2.2.14 = INTEGER: 5",
                 "unauthorised login trap sent \n"},
        TrapCase{"BatteryFailed", Board::Zbk, "battery", "0x8064", 9004, "", "Battery failed trap sent \n"},
        TrapCase{"SelfTest", Board::Zbk, "self_test_errors", "5", 9005, ".9.2.2.9 = INTEGER: 5",
                 "Self test error trap sent \n"},
        TrapCase{"BatteryDisconnected", Board::Zbk, "battery", "0x4064", 9007, "", "battery disconnected trap sent \n"},
        TrapCase{"KeyboardCable", Board::Zbk, "flags", "0x81", 9008, "", "Keyboard cable disconncted trap sent \n"},
        TrapCase{"MouseCable", Board::Model4, "flags", "0x21", 9009, "", "mouse cable disconncted trap sent \n"},
        TrapCase{"ExternalPower", Board::Model4, "battery", "0x4064", 9010, "",
                 "external power cable disconnected trap sent \n"}),
    [](const ::testing::TestParamInfo<TrapCase> &info) { return std::string(info.param.name); });

// The bad-login bit is cleared on the board before the trap; a set-status
// that fails keeps the bit and the trap for a later poll.
TEST_F(Remoted, BadLoginClearedOnTheBoardAndRetried)
{
    // The fault is set up before the flags change: command 3 is the set-status request, and the
    // next one has to fail. Were the bit raised first, a poll could clear it and send the trap
    // before the fault was in place.
    install_board(Board::Zbk);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(polls(1));
    inject("board.only_cmd", "3");
    inject("board.fail", "1");
    inject("board.flags", "0xE1");
    ASSERT_TRUE(eventually(
        [&] { return read_file(kAgentLog).find("check_thresh_bit(): set_zbk_sts() failed\n") != std::string::npos; },
        20s))
        << logs();
    // Looked at right after the failure is logged, before the retry of the next poll. If the agent
    // sent the trap without having cleared the bit, it would be caught here.
    EXPECT_TRUE(Stack::received_traps_of(9003).empty()) << "no trap while the bit stays";
    ASSERT_TRUE(eventually([&] { return !Stack::received_traps_of(9003).empty(); }, 20s)) << logs();
    // Only bit 0x40 is tested, since the other flags in 0xE1 describe the board's state and are
    // not part of what the agent has to clear.
    EXPECT_EQ(board_number("flags") & 0x40, 0) << "the bit is cleared on the board";
    // With the bit gone the later polls find nothing new, so the total stays at one trap although
    // two polls met the bit.
    ASSERT_NO_FATAL_FAILURE(polls(3));
    EXPECT_EQ(Stack::received_traps_of(9003).size(), 1u);
}

// Self-test errors at start: one 9005 once the agent is registered; none
// under -t NOT_OK, whatever traps come later.
TEST_F(Remoted, SelfTestErrorsAtStart)
{
    // The error count is put into the board's state before the agent starts, so there is no change
    // for a poll to notice; the trap has to come from the value found at start.
    install_board(Board::Zbk, [](json &p) { p["board"]["self_test_errors"] = 7; });
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(eventually([&] { return !Stack::received_traps_of(9005).empty(); }, 20s)) << logs();
    ASSERT_NO_FATAL_FAILURE(polls(2));
    const auto traps = Stack::received_traps_of(9005);
    ASSERT_EQ(traps.size(), 1u);
    std::string vars;
    for (const std::string &v : traps[0].vars)
        vars += v + "\n";
    EXPECT_NE(vars.find("." + kEnterprise + ".9.2.2.9 = INTEGER: 7"), std::string::npos) << vars;
    // The same errors also move the overall condition from the 2 of a board in good order to 3.
    EXPECT_NE(stack.get(kCondition).find("INTEGER: 3"), std::string::npos) << "degraded";
}

// Covers both sources of traps with the switch off: the self-test errors found at start (9005) and
// a cable change seen by a later poll (9008).
TEST_F(Remoted, NoTrapsUnderTrapsOff)
{
    install_board(Board::Zbk, [](json &p) { p["board"]["self_test_errors"] = 7; });
    ASSERT_NO_FATAL_FAILURE(start({"-p", "1", "-d", "OK", "-t", "NOT_OK"}));
    ASSERT_NO_FATAL_FAILURE(polls(1));
    inject("board.flags", "0x81");
    // KeyboardCable, item 18, going from 2 to 3 proves that a poll has seen the new flags. Without
    // this wait the missing 9008 could simply mean that the agent had not looked yet.
    ASSERT_TRUE(eventually([&] { return stack.get(ctlr_oid(18)).find("Counter32: 3") != std::string::npos; }, 20s))
        << logs();
    ASSERT_NO_FATAL_FAILURE(polls(2));
    EXPECT_TRUE(Stack::received_traps_of(9005).empty());
    EXPECT_TRUE(Stack::received_traps_of(9008).empty());
}

// A board that stops answering: InterfaceStatus 3, one 9006, condition 4,
// the agent polls on; once it answers again all is back to 2.
TEST_F(Remoted, DeadBoardAndBack)
{
    install_board(Board::Zbk);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(polls(1));
    inject("board.dead", "1");
    // The trap is waited for first and the objects are read afterwards without waiting, so the
    // test also requires InterfaceStatus and the condition to be up to date by the time the trap
    // arrives.
    ASSERT_TRUE(eventually([&] { return !Stack::received_traps_of(9006).empty(); }, 20s)) << logs();
    EXPECT_NE(stack.get(ctlr_oid(16)).find("Counter32: 3"), std::string::npos);
    EXPECT_NE(stack.get(kCondition).find("INTEGER: 4"), std::string::npos);
    // Two more polls against the dead board show that the failure neither ends the agent nor
    // repeats the trap.
    ASSERT_NO_FATAL_FAILURE(polls(2));
    EXPECT_TRUE(agent.running());
    EXPECT_EQ(Stack::received_traps_of(9006).size(), 1u);
    inject("board.dead", "0");
    ASSERT_TRUE(eventually([&] { return stack.get(ctlr_oid(16)).find("Counter32: 2") != std::string::npos; }, 20s))
        << logs();
    // InterfaceStatus and the condition are different objects, so each gets its own wait; the
    // condition may follow a moment after the status.
    ASSERT_TRUE(eventually([&] { return stack.get(kCondition).find("INTEGER: 2") != std::string::npos; }, 20s))
        << logs();
    // Still one: the return of the board must not be reported as another loss.
    EXPECT_EQ(Stack::received_traps_of(9006).size(), 1u);
}

// ---------------------------------------------------------------- SETs

// SETs through snmpset reach the board, and the refused ones are errors.
TEST_F(Remoted, SetsReachTheBoard)
{
    // The SETs below build on each other. BatteryEnabled starts at 2, so 2 is refused and 3
    // accepted, and only after that is 3 the value in force and refused in its turn. A result of 0
    // means that snmpset succeeded.
    install_board(Board::Zbk);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string battery = ctlr_oid(3);
    EXPECT_NE(stack.set(battery, "i 2"), 0) << "2 while 2";
    EXPECT_EQ(stack.set(battery, "i 3"), 0) << logs();
    EXPECT_EQ(board_number("flags") & 0x1, 0) << "flag bit 0 cleared on the board";
    // Read back at once, with no wait for a poll, so the accepted value has to be visible as soon
    // as the SET has returned.
    EXPECT_NE(stack.get(battery).find("Counter32: 3"), std::string::npos);
    EXPECT_NE(stack.set(battery, "i 3"), 0) << "3 while 3";
    EXPECT_NE(stack.set(battery, "i 5"), 0);

    const std::string pending = ctlr_oid(7);
    EXPECT_NE(stack.set(pending, "i 3"), 0);
    // 4 is the accepted request although the item itself reads 2 or 3; it is judged by its effect,
    // bit 2 (0x4) of the board's flags, and not by reading the item back.
    EXPECT_EQ(stack.set(pending, "i 4"), 0) << logs();
    EXPECT_EQ(board_number("flags") & 0x4, 0x4) << "flag bit 2 set on the board";

    const std::string system_id = ctlr_oid(17);
    EXPECT_EQ(stack.set(system_id, "s 12345"), 0) << logs();
    EXPECT_EQ(board_state().value("system_id", ""), "12345");
    // One letter among the digits refuses the whole text. The board is read again to show that the
    // earlier 12345 survived and that no leading part such as 12 was written.
    EXPECT_NE(stack.set(system_id, "s 12a45"), 0);
    EXPECT_EQ(board_state().value("system_id", ""), "12345");
    // Unlike BatteryEnabled, the system id is given time to show up through SNMP; the board itself
    // was already checked above.
    ASSERT_TRUE(eventually([&] { return stack.get(system_id).find("\"12345\"") != std::string::npos; }, 10s));

    EXPECT_NE(stack.set(ctlr_oid(12), "i 2"), 0) << "ColdReboot";
    EXPECT_NE(stack.set(ctlr_oid(13), "i 2"), 0) << "a read-only item";
    // 0 and 61 are the nearest values outside the accepted range of 1 to 60.
    for (const char *refused : {"i 0", "i 61"})
        EXPECT_NE(stack.set(kPollFreq, refused), 0) << refused;
    // Kept to the end on purpose of order: once the period is 60 seconds, a wait of 10 or 20
    // seconds for a polled value placed after this line would run out.
    EXPECT_EQ(stack.set(kPollFreq, "i 60"), 0);
    EXPECT_NE(stack.get(kPollFreq).find("INTEGER: 60"), std::string::npos);
}

// Check and commit apart, through the test peer: the check refuses what
// the commit would refuse, and changes nothing on the board.
TEST(RemotedSetPhases, CheckRefusesWhatCommitWould)
{
    // The peer has to be running before the agent starts, because the agent registers with it, and
    // the SETs must wait for that registration message. The test peer takes the place of the peer
    // manager, so the phases can be sent one by one.
    install_board(Board::Zbk, [](json &p) { p["sleep_scale"] = 0; });
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxremoted", {"vsxremoted", "-p", "1"}, kAgentLog, sim_machine_env()));
    ASSERT_TRUE(peer.wait_count(MAIL_REGISTER, 1, 20s)) << read_file(kAgentLog);
    // Items are addressed by object file name and zero-based item number: item 3 of vtqm/ctlr is
    // BatteryEnabled, column 4 in SNMP. The result is the agent's answer to that single phase.
    auto set = [&](uint32_t item, const std::vector<uint8_t> &value, uint32_t op) {
        return peer.send_set(agent.pid(), "vtqm/ctlr", item, value.data(), static_cast<uint32_t>(value.size()), op);
    };
    // Lays the number out in four bytes, lowest first, whatever the byte order of the test's host:
    // 60 becomes 3C 00 00 00.
    auto word = [](uint32_t v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                    static_cast<uint8_t>(v >> 24)};
    };
    // The bytes go out without a closing NUL, so the length sent is the number of characters and
    // the agent cannot rely on a terminator.
    auto text = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // Taken before the first check, so the comparison after the loop covers the whole flags word
    // and not just the bits that the accepted values would change.
    const int64_t flags = board_number("flags");

    struct Phase {
        const char *what;
        uint32_t item;
        std::vector<uint8_t> value;
        uint32_t op;
        int32_t answer;
    };
    // The two-valued items come in pairs, one refused and one accepted, so an agent that answers
    // all checks alike fails either way. The refusals have different reasons: the value is already
    // in force, the value is not one the item takes, the item cannot be set this way, or the text
    // holds a letter.
    const Phase phases[] = {
        {"BatteryEnabled 2 while 2", 3, word(2), SET_OP_CHECK, MAIL_ERROR},
        {"BatteryEnabled 3", 3, word(3), SET_OP_CHECK, MAIL_OK},
        {"AlertStatus 3 while 3", 6, word(3), SET_OP_CHECK, MAIL_ERROR},
        {"AlertStatus 2", 6, word(2), SET_OP_CHECK, MAIL_OK},
        {"PendingAlerts 3", 7, word(3), SET_OP_CHECK, MAIL_ERROR},
        {"PendingAlerts 4", 7, word(4), SET_OP_CHECK, MAIL_OK},
        {"ColdReboot", 12, word(1), SET_OP_CHECK, MAIL_ERROR},
        {"SystemId with a letter", 17, text("12345a7890"), SET_OP_CHECK, MAIL_ERROR},
        {"SystemId of 10 digits", 17, text("1234567890"), SET_OP_CHECK, MAIL_OK},
    };
    for (const Phase &p : phases)
        EXPECT_EQ(set(p.item, p.value, p.op), p.answer) << p.what;
    EXPECT_EQ(board_number("flags"), flags) << "checks leave the board alone";
    EXPECT_EQ(board_state().value("system_id", ""), "");

    // The same text passed its check above and left the board's id empty; only now, with the
    // commit, does it arrive there.
    EXPECT_EQ(set(17, text("1234567890"), SET_OP_COMMIT), MAIL_OK);
    EXPECT_EQ(board_state().value("system_id", ""), "1234567890") << "all 10 digits reach the board";
    // The limit lies between 10 and 11 characters: ten digits were accepted and stored in full,
    // and one more is refused at the check instead of being cut.
    EXPECT_EQ(set(17, text("12345678901"), SET_OP_CHECK), MAIL_ERROR) << "11 bytes do not fit the item";
    EXPECT_EQ(set(6, word(2), SET_OP_COMMIT), MAIL_OK);
    EXPECT_EQ(board_number("flags") & 0x2, 0x2) << "AlertStatus 2 sets flag bit 1";
    // Item 3 of vtqm/misc is the poll period, with the same upper limit as through snmpset. The
    // temporary vector lives until the end of the full expression, so its data pointer stays valid
    // during the call.
    EXPECT_EQ(peer.send_set(agent.pid(), "vtqm/misc", 3, word(61).data(), 4, SET_OP_CHECK), MAIL_ERROR);
    EXPECT_EQ(peer.send_set(agent.pid(), "vtqm/misc", 3, word(60).data(), 4, SET_OP_CHECK), MAIL_OK);
    agent.signal(SIGTERM);
    agent.wait(20s);
}

// ---------------------------------------------------------------- first poll

struct FirstPollCase {
    const char *name;
    Board board;
    // Edits the board's JSON state before the agent starts. An empty function leaves the board as
    // its class defines it.
    std::function<void(json &)> change;
    std::vector<std::pair<std::string, std::string>> faults;   // injected before the start
    // Items not listed for a file are not checked. The values are text even for numbers, as
    // file_items returns them.
    std::map<std::string, std::vector<ItemValue>> files;       // vtqm file -> items
    std::vector<std::string> absent;                            // vtqm files not written
    // Each line has to occur exactly once in the log, so a fault that is reported twice fails the
    // case.
    std::vector<std::string> log_lines;
};
void PrintTo(const FirstPollCase &c, std::ostream *os)
{
    *os << c.name;
}

// Needs no SNMP stack, hence not the Remoted fixture: the registry files are the agent's direct
// output and show what one poll wrote without a manager in between.
class RemotedFirstPoll : public ::testing::TestWithParam<FirstPollCase> {};

// The agent alone with a long poll period: its start-up poll on one board,
// read from the registry files.
TEST_P(RemotedFirstPoll, WritesTheObjects)
{
    const FirstPollCase &c = GetParam();
    install_board(c.board, c.change);
    // Faults go in after the board is installed and before the agent starts, so they already act
    // on the very first requests of the start-up poll.
    for (const auto &[key, value] : c.faults)
        ASSERT_NO_FATAL_FAILURE(inject(key, value));
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxremoted", {"vsxremoted", "-p", "60"}, kAgentLog, sim_machine_env()));
    // Catching SIGTERM serves as the sign that the start-up is finished and the files can be read.
    // It also makes the later signal an orderly stop; before the handler is in place SIGTERM would
    // just kill the process.
    ASSERT_TRUE(eventually([&] { return agent.catches(SIGTERM); }, 30s)) << read_file(kAgentLog);
    for (const auto &[file, items] : c.files) {
        const auto values = file_items(kVtqm + "/" + file);
        // Checked before the single items, so a missing file is reported by its name and not as a
        // missing item.
        ASSERT_FALSE(values.empty()) << file << " missing";
        for (const ItemValue &want : items) {
            auto it = values.find(want.item);
            ASSERT_NE(it, values.end()) << file << " item " << want.item;
            EXPECT_EQ(it->second, want.value) << file << " item " << want.item;
        }
    }
    for (const std::string &file : c.absent)
        EXPECT_FALSE(fs::exists(kVtqm + "/" + file)) << file;
    const std::string log = read_file(kAgentLog);
    for (const std::string &line : c.log_lines)
        EXPECT_EQ(count_of(log, line), 1u) << line << "\n" << log;
    EXPECT_TRUE(agent.running());
    agent.signal(SIGTERM);
    agent.wait(20s);
}

// only_skip lets that many packets of only_cmd pass before the fault acts. In RowOneErrorReply the
// first command-6 packet succeeds and yields BadLoginThresh 5, the second gets the error reply and
// no comm file appears; InterfaceStatus stays 2, since an error reply is still an answer. In
// SecondStatusReadFails two command-2 packets pass and the third fails, giving status 3 and
// condition 4. WideRomRevision keeps five characters and a NUL in its six bytes: 255.2.
INSTANTIATE_TEST_SUITE_P(
    Table, RemotedFirstPoll,
    ::testing::Values(
        // "255.255" does not fit the 6-byte item: cut, the item after it intact.
        FirstPollCase{"WideRomRevision", Board::Zbk, [](json &p) { p["board"]["rom_revision"] = "255.255"; }, {},
                      {{"ctlr", {{1, "255.2"}, {2, "3"}, {3, "2"}}}}, {}, {}},
        // An error reply to row 1 ends the step; the poll goes on.
        FirstPollCase{"RowOneErrorReply", Board::Zbk, {},
                      {{"board.only_cmd", "6"}, {"board.only_skip", "1"}, {"board.error_reply", "1"}},
                      {{"ctlr", {{13, "5"}, {16, "2"}}}}, {"comm.1", "comm.2"},
                      {"vsxremoted : TQM_SENDPKT - Error response received \n"}},
        // The second status read of the poll fails (the first command-2
        // packet is the board time's): the board counts as not answering,
        // the rest of the group is not read.
        FirstPollCase{"SecondStatusReadFails", Board::Zbk, {},
                      {{"board.only_cmd", "2"}, {"board.only_skip", "2"}, {"board.fail", "1"}},
                      {{"ctlr", {{16, "3"}, {13, "0"}, {14, "D011ZBK30517"}}}, {"misc", {{2, "4"}}}}, {},
                      {"vsxremoted : unable to update vdnRb2Cntrl Group\n"}},
        // No modem: comm.2 is all reset.
        FirstPollCase{"NoModem", Board::Zbk, [](json &p) { p["board"]["comm"]["modem"]["type"] = 0; }, {},
                      {{"comm.2", {{0, "2"}, {1, "2"}, {2, "0"}, {3, "1"}, {4, "1"}, {5, "1"}, {6, ""}, {9, ""},
                                   {10, "1"}, {12, "1"}, {14, "1"}, {15, "0"}, {16, "1"}, {17, "1"}, {18, "1"}}}},
                      {}, {}},
        // Paging on: the serial port resets its pager, the modem decodes it.
        FirstPollCase{"PagingOn", Board::Zbk, [](json &p) { p["board"]["comm"]["paging"] = 1; }, {},
                      {{"comm.1", {{14, "3"}, {15, "0"}, {16, "1"}, {17, "1"}, {18, "1"}}},
                       {"comm.2", {{14, "2"}, {15, "58500"}, {16, "4"}, {17, "2"}, {18, "3"}}}},
                      {}, {}},
        // A 42-character text without its NUL fills the item but its last byte.
        FirstPollCase{"LongModemText", Board::Zbk,
                      [](json &p) { p["board"]["comm"]["modem"]["init"] = std::string(50, 'I'); }, {},
                      {{"comm.2", {{7, std::string(42, 'I')}, {8, "ATDP"}}}}, {}, {}},
        // A card that names no row: no object, and the step succeeds.
        FirstPollCase{"CardTypeOne", Board::Model3, [](json &p) { p["board"]["pcmcia"]["card_type"] = 1; }, {}, {},
                      {"comm.1", "comm.2"}, {"vsxremoted : do_yqpcomm : inst<1>, not calling init_comm\n"}},
        // Card type 3: comm.2.
        FirstPollCase{"CardTypeThree", Board::Model3, [](json &p) { p["board"]["pcmcia"]["card_type"] = 3; }, {},
                      {{"comm.2", {{0, "2"}, {19, "Varden 56K PC Card Modem"}}}}, {"comm.1"}, {}},
        // Model-valid byte 0: Model stays unset.
        FirstPollCase{"ModelNotValid", Board::Model3, [](json &p) { p["board"]["model_valid"] = 0; }, {},
                      {{"ctlr", {{20, "0"}}}}, {},
                      {"vsxremoted : get_zbk_status : ctlr_model\t\t\t\tis not OK\n"}}),
    [](const ::testing::TestParamInfo<FirstPollCase> &info) { return std::string(info.param.name); });

// A failed read of the PCMCIA card is tried again on the next poll.
TEST(RemotedPcmcia, ReadAgainAfterAFailure)
{
    // Command 54 gets one error reply and then works again. The period is one second here, not 60,
    // because the test needs a second poll.
    install_board(Board::Model3);
    inject("board.only_cmd", "54");
    inject("board.error_reply", "1");
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxremoted", {"vsxremoted", "-p", "1"}, kAgentLog, sim_machine_env()));
    // The file can only come from a later poll, since the first read was refused. The single error
    // line below confirms both that the fault was met and that the retry did not hit it again.
    ASSERT_TRUE(eventually([&] { return fs::exists(kVtqm + "/comm.1"); }, 20s)) << read_file(kAgentLog);
    EXPECT_EQ(count_of(read_file(kAgentLog), "vsxremoted : do_yqpcomm : TQM_SENDPKT - Error response received \n"), 1u);
    EXPECT_EQ(file_items(kVtqm + "/comm.1")[19], "Varden 56K PC Card Modem");
    agent.signal(SIGTERM);
    agent.wait(20s);
}

// ---------------------------------------------------------------- start-up

struct StartCase {
    const char *name;
    // Options only; the test puts the program name in front as argv[0].
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> faults;   // injected before the start
    // Selects which half of the test applies: the agent stays up and is stopped by SIGTERM, or it
    // has to end by itself.
    bool runs;
    int poll;                               // vdnRb2OsCommonPollFreq when it runs
    // Unlike the lines of FirstPollCase, these need only be present; how often they occur is not
    // checked.
    std::vector<std::string> log_lines;     // each in the agent's log
};
void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

// A line from the usage text. Finding it in the log shows that the usage was printed, which the
// cases without arguments, with an unknown option and with -h all expect.
const std::string kUsageDebug = "             NOT_OK - disable debug\n";
// Logged when the open fails with EIO; EPERM and EACCES have messages of their own. The text is
// matched as it stands, including its spacing.
const std::string kInitFailed = "vdnrb2d : Open failed as initialisation of theVarden Tessary Board failed. Please "
                                "check Varden Tessary Board configuration. \n";

class RemotedStart : public ::testing::TestWithParam<StartCase> {};

// The agent alone (no peer manager): it builds its objects and stays, or
// ends without them.
TEST_P(RemotedStart, StartsOrRefuses)
{
    const StartCase &c = GetParam();
    install_board(Board::Zbk);
    for (const auto &[key, value] : c.faults)
        ASSERT_NO_FATAL_FAILURE(inject(key, value));
    std::vector<std::string> args = {"vsxremoted"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxremoted", args, kAgentLog, sim_machine_env()));
    if (c.runs) {
        ASSERT_TRUE(eventually([&] { return agent.catches(SIGTERM); }, 30s)) << read_file(kAgentLog);
        // The caller owns the record returned here and releases it with free_obj. The ASSERT on it
        // comes first because item 3 is read through the pointer straight afterwards.
        obj_rec *misc = read_obj_file((kVtqm + "/misc").c_str());
        ASSERT_NE(misc, nullptr);
        int32_t seconds = 0;
        // Copied bytewise because the item's value is a run of raw bytes, which need not be
        // aligned for an int32_t.
        std::memcpy(&seconds, item_value(&obj_items(misc)[3]), sizeof seconds);
        EXPECT_EQ(seconds, c.poll);
        free_obj(misc);
        agent.signal(SIGTERM);
        EXPECT_NE(agent.wait(20s), -1);
        // Looked at only after the wait has seen the process end, since the removal is part of its
        // exit.
        EXPECT_FALSE(fs::exists(kVtqm)) << "the agent removes its objects at exit";
        EXPECT_EQ(board_number("quiesces"), 1) << "request 0x5A03 before the close";
    } else {
        // No signal is sent in this branch, so an agent that hangs after a failed start shows up
        // as the -1 of a wait that ran out.
        EXPECT_NE(agent.wait(20s), -1) << "the agent ends";
        EXPECT_FALSE(fs::exists(kVtqm + "/misc"));
    }
    // Read after the agent has ended in both branches, so the log is complete.
    const std::string log = read_file(kAgentLog);
    for (const std::string &line : c.log_lines)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A period outside the range is treated differently at start than in a SET: -p 0 becomes 1 and -p
// 90 becomes 60, where a SET of 0 or 61 is refused; only a negative period ends the agent. A bad
// word after -s or -t is fatal, while one after -d is logged and the agent runs on.
// OpenFailsFourTimes still starts because the fifth attempt succeeds.
INSTANTIATE_TEST_SUITE_P(
    Table, RemotedStart,
    ::testing::Values(
        StartCase{"NoArgument", {}, {}, false, 0,
                  {"vsxremoted: Insufficient parameters  (PEER3001)\n", "USAGE vsxremoted: \n",
                   "  -i     : Ignore SMUX Peer stop message\n", kUsageDebug}},
        StartCase{"NegativePoll", {"-p", "-5"}, {}, false, 0,
                  {"vsxremoted: Invalid polling rate  (PEER3002)\n", "vdnrb2d : init_agent : poll time -5\n"}},
        StartCase{"PollZeroIsOneSecond", {"-p", "0"}, {}, true, 1, {}},
        StartCase{"PollAboveSixtyIsSixty", {"-p", "90"}, {}, true, 60, {}},
        StartCase{"IgnoreAloneOneSecond", {"-i"}, {}, true, 1, {}},
        StartCase{"SetsOtherWord", {"-s", "maybe"}, {}, false, 0,
                  {"vsxremoted: Bad set argument: maybe  (PEER3005)\n"}},
        StartCase{"TrapsOtherWord", {"-t", "x"}, {}, false, 0, {"vsxremoted: Bad trap argument: x  (PEER3005)\n"}},
        StartCase{"DebugOtherWord", {"-d", "yes"}, {}, true, 1, {"vdnrb2d : Invalid Debug Flag Setting\n"}},
        StartCase{"UnknownOption", {"-x"}, {}, false, 0,
                  {"vsxremoted: Unknown command line option: x  (PEER3022)\n", kUsageDebug}},
        StartCase{"Help", {"-h"}, {}, false, 0, {"USAGE vsxremoted: \n", kUsageDebug}},
        StartCase{"OpenEperm", {"-i"}, {{"board.open_error", "EPERM"}}, false, 0,
                  {"vdnrb2d : Permission denied. Agent execution should be done from root.\n"}},
        StartCase{"OpenEio", {"-i"}, {{"board.open_error", "EIO"}}, false, 0, {kInitFailed}},
        StartCase{"OpenEacces", {"-i"}, {{"board.open_error", "EACCES"}}, false, 0,
                  {"vdnrb2d : Unable to open Varden Tessary Board.Please check the Varden Tessary Board "
                   "configuration \n"}},
        StartCase{"OpenFailsFourTimes", {"-i"}, {{"board.open_fail", "4"}}, true, 1, {}},
        StartCase{"NoDriverInformation", {"-i"}, {{"board.drvinfo_fail", "1"}}, false, 0,
                  {"vsxremoted : Can't receive VTQM Driver information\n", "vsxremoted :  common_init() failed\n",
                   "vdnrb2d : do_common() routine failed \n"}},
        StartCase{"SmifOfNoClass", {"-i"}, {{"board.smif_flags", "0"}}, false, 0,
                  {"vsxremoted : set_smif : invalid f/w version\n",
                   "vdnrb2d : SMIF set SMIF_bit/SNMP_bit failed \n"}}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// The open is tried five times; a board that names no class is never
// given the time.
TEST(RemotedStartDetail, OpenAttemptsAndNoTimeWithoutClass)
{
    // open_error makes each attempt fail, so the agent uses up all its tries, and the simulator's
    // request log shows one line for each.
    install_board(Board::Zbk);
    inject("board.open_error", "EIO");
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxremoted", {"vsxremoted", "-i"}, kAgentLog, sim_machine_env()));
    EXPECT_NE(agent.wait(20s), -1);
    EXPECT_EQ(count_of(read_file(kSimMachineState + "/requests.log"), "open /dev/vdnhealth/vtqd = -1"), 5u);

    // The board is installed anew before the second agent, because that agent has to get past the
    // open to reach the step that reads the class.
    install_board(Board::Zbk);
    inject("board.smif_flags", "0");
    Child again;
    ASSERT_TRUE(again.start(bin_dir() + "/vsxremoted", {"vsxremoted", "-i"}, kAgentLog, sim_machine_env()));
    EXPECT_NE(again.wait(20s), -1);
    EXPECT_EQ(board_number("time"), -1) << "the board time is never written";
    // An attempt to set the time that failed would also leave the board without one, so the log is
    // searched to show that no such attempt was made.
    EXPECT_EQ(read_file(kAgentLog).find("SMIF set time failed"), std::string::npos);
}

}  // namespace
