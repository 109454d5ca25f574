// End-to-end tests of the board agent's event log (vtqm/entries,
// vtqm/event.N) and the network interface of class yqp boards
// (vtqm/niccfg.2, vtqm/nicstat.2) on the simulated board, read through
// snmpd, and the SET that clears the log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "remoted_support.h"

namespace {

using namespace remoted_test;

const std::string kEntries = kEnterprise + ".9.2.3.1.0";

std::string event_oid(int arc, int n)
{
    return ".9.2.3.2.1." + std::to_string(arc) + "." + std::to_string(n);
}
std::string niccfg_oid(int arc) { return ".9.2.5.1.1." + std::to_string(arc) + ".2"; }
std::string nicstat_oid(int arc) { return ".9.2.5.2.1." + std::to_string(arc) + ".2"; }

json event(int number, const std::string &time, const std::string &text)
{
    return json{{"number", number}, {"time", time}, {"text", text}};
}

// How often the agent read the log for n entries, from the board's request log.
size_t reads_asking(int n)
{
    return count_of(read_file(kSimMachineState + "/requests.log"),
                    "event log read asks " + std::to_string(n) + ",");
}

// The modification time of a registry file, in nanoseconds; -1 when missing.
int64_t written_at(const std::string &name)
{
    struct stat st {};
    if (::stat((kVtqm + "/" + name).c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

class RemotedLog : public Remoted {};

// The bundled model-4 board's log through snmpd, a 100-character text cut
// to 99, and a log that does not change: one probe per poll, no write.
TEST_F(RemotedLog, ServedAndProbedOnly)
{
    install_board(Board::Model4, [](json &p) { p["board"]["events"][4]["text"] = std::string(100, 'x'); });
    ASSERT_NO_FATAL_FAILURE(start());
    const auto walk = group9();
    expect_rows(walk, {
                          {"TotalEntries", ".9.2.3.1.0", "INTEGER: 5"},
                          {"Index 0", event_oid(1, 0), "INTEGER: 0"},
                          {"Number 0", event_oid(2, 0), "INTEGER: 14"},
                          {"Date 0", event_oid(3, 0), "Hex-STRING: 07 D2 06 03 08 0F 2A "},
                          {"Message 0", event_oid(4, 0), "STRING: \"Server power restored\""},
                          {"Index 4", event_oid(1, 4), "INTEGER: 4"},
                          {"Number 4", event_oid(2, 4), "INTEGER: 10"},
                          {"Date 4", event_oid(3, 4), "Hex-STRING: 07 D2 05 14 09 00 00 "},
                          {"Message 4 cut", event_oid(4, 4), "STRING: \"" + std::string(99, 'x') + "\""},
                      });
    EXPECT_FALSE(has_prefix(walk, event_oid(1, 5)));

    const int64_t entries = written_at("entries");
    const int64_t first = written_at("event.0");
    const size_t full = reads_asking(5);
    const size_t probes = reads_asking(1);
    ASSERT_NO_FATAL_FAILURE(polls(3));
    EXPECT_EQ(reads_asking(5), full) << "no full read of an unchanged log";
    EXPECT_GE(reads_asking(1), probes + 3);
    EXPECT_LE(reads_asking(1), probes + 5) << "one probe per poll";
    EXPECT_EQ(written_at("entries"), entries);
    EXPECT_EQ(written_at("event.0"), first);
}

// A log that changes under the agent, one case per change: what the walk
// then holds and what it must not.
struct ChangeCase {
    const char *name;
    std::function<json()> events;          // the board's log after the change
    std::vector<std::pair<std::string, std::string>> faults;
    std::vector<WalkRow> rows;
    std::string absent;                    // an OID prefix the walk must not hold
};
void PrintTo(const ChangeCase &c, std::ostream *os) { *os << c.name; }

json bundled_with(const std::function<void(json &)> &change)
{
    json log = json::array({event(14, "2002-06-03 08:15:42", "Server power restored"),
                            event(13, "2002-06-03 08:14:07", "Server power lost"),
                            event(12, "2002-05-28 17:02:11", "Remote console session ended (user admin)"),
                            event(11, "2002-05-28 16:40:55", "Remote console session started (user admin)"),
                            event(10, "2002-05-20 09:00:00", "Board firmware self test passed")});
    change(log);
    return log;
}

class RemotedLogChange : public Remoted, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(RemotedLogChange, FollowsTheBoard)
{
    const ChangeCase &c = GetParam();
    install_board(Board::Model4);
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto &[key, value] : c.faults)
        ASSERT_NO_FATAL_FAILURE(inject(key, value));
    inject("board.events", c.events().dump());
    const std::string want = c.rows.front().value;
    ASSERT_TRUE(eventually([&] { return stack.get(kEnterprise + c.rows.front().oid).find(want) != std::string::npos; },
                           20s))
        << logs();
    ASSERT_NO_FATAL_FAILURE(polls(1));
    const auto walk = group9();
    expect_rows(walk, c.rows);
    EXPECT_FALSE(has_prefix(walk, c.absent)) << c.absent;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RemotedLogChange,
    ::testing::Values(
        // A new head entry: the newest time moves and every row moves down.
        ChangeCase{"NewHeadEntry",
                   [] { return bundled_with([](json &l) { l.insert(l.begin(), event(15, "2002-06-04 11:00:00", "New")); }); },
                   {},
                   {{"TotalEntries", ".9.2.3.1.0", "INTEGER: 6"},
                    {"Number 0", event_oid(2, 0), "INTEGER: 15"},
                    {"Message 0", event_oid(4, 0), "STRING: \"New\""},
                    {"Number 1 was 0", event_oid(2, 1), "INTEGER: 14"},
                    {"Number 5 was 4", event_oid(2, 5), "INTEGER: 10"}},
                   event_oid(1, 6)},
        // 5 to 3 entries: no stale event.3 or event.4.
        ChangeCase{"ShrinkFiveToThree",
                   [] { return bundled_with([](json &l) { l.erase(l.begin() + 3, l.end()); }); },
                   {},
                   {{"TotalEntries", ".9.2.3.1.0", "INTEGER: 3"}, {"Number 2", event_oid(2, 2), "INTEGER: 12"}},
                   event_oid(1, 3)},
        // A full read that holds fewer entries than its count: only those
        // it holds become objects.
        ChangeCase{"FullReadShort",
                   [] { return bundled_with([](json &l) { l.insert(l.begin(), event(15, "2002-06-04 11:00:00", "New")); }); },
                   {{"board.events_short", "2"}},
                   {{"TotalEntries", ".9.2.3.1.0", "INTEGER: 6"}, {"Number 3", event_oid(2, 3), "INTEGER: 12"}},
                   event_oid(1, 4)}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

// snmpset TotalEntries 0 empties the board's log and every event row;
// any other value is an error and changes nothing.
TEST_F(RemotedLog, ClearedBySet)
{
    install_board(Board::Zbk);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(stack.get(kEntries).find("INTEGER: 3"), std::string::npos);
    EXPECT_NE(stack.set(kEntries, "i 3"), 0);
    EXPECT_NE(stack.set(kEntries, "i -1"), 0);
    EXPECT_EQ(board_state().count("events"), 0u) << "a refused SET leaves the board alone";
    EXPECT_EQ(stack.set(kEntries, "i 0"), 0) << logs();
    const json b = board_state();
    ASSERT_TRUE(b.contains("events"));
    EXPECT_TRUE(b["events"].empty()) << "set-status bit 9 reached the board";
    EXPECT_NE(stack.get(kEntries).find("INTEGER: 0"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(polls(2));
    EXPECT_FALSE(has_prefix(group9(), ".9.2.3.2.")) << "no event row left";
    EXPECT_FALSE(fs::exists(kVtqm + "/event.0"));
    EXPECT_TRUE(agent.running());
}

// A clear the board does not take: the SET fails, the rows stay.
TEST_F(RemotedLog, ClearRefusedWhenTheBoardFails)
{
    install_board(Board::Zbk);
    ASSERT_NO_FATAL_FAILURE(start());
    inject("board.only_cmd", "3");
    inject("board.fail", "1");
    EXPECT_NE(stack.set(kEntries, "i 0"), 0);
    EXPECT_EQ(count_of(read_file(kAgentLog), "vsxremoted : Event log clear ioctl failed\n"), 1u) << logs();
    EXPECT_TRUE(fs::exists(kVtqm + "/event.2"));
}

// 700 entries: the count as the board gives it, the first 606 entries as
// rows (a reply of more would not fit its length word), and the agent on.
TEST_F(RemotedLog, SevenHundredEntries)
{
    install_board(Board::Model4, [](json &p) {
        json log = json::array();
        for (int n = 700; n > 0; --n)
            log.push_back(event(n, "2002-01-01 00:00:00", "entry " + std::to_string(n)));
        p["board"]["events"] = log;
    });
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(stack.get(kEntries).find("INTEGER: 700"), std::string::npos);
    EXPECT_TRUE(fs::exists(kVtqm + "/event.605"));
    EXPECT_FALSE(fs::exists(kVtqm + "/event.606"));
    EXPECT_NE(stack.get(kEnterprise + event_oid(4, 605)).find("\"entry 95\""), std::string::npos);
    EXPECT_EQ(reads_asking(606), 1u);
    ASSERT_NO_FATAL_FAILURE(polls(2));
    EXPECT_TRUE(agent.running());
}

// ---------------------------------------------------------------- NIC

struct NicCase {
    const char *name;
    Board board;
    std::function<void(json &)> change;
    std::vector<WalkRow> rows;
};
void PrintTo(const NicCase &c, std::ostream *os) { *os << c.name; }

class RemotedNic : public Remoted, public ::testing::WithParamInterface<NicCase> {};

TEST_P(RemotedNic, ServesTheInterface)
{
    const NicCase &c = GetParam();
    install_board(c.board, c.change);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(polls(2));
    expect_rows(group9(), c.rows);
}

const std::vector<WalkRow> kNicCommon = {
    {"Location", niccfg_oid(1), "INTEGER: 2"},
    {"Model", niccfg_oid(2), "STRING: \"Varden 10/100 Integrated Board NIC\""},
    {"Type", niccfg_oid(3), "INTEGER: 2"},
    {"MAC", niccfg_oid(4), "Hex-STRING: 00 50 8B 4C 21 07 "},
    {"IP", niccfg_oid(5), "IpAddress: 10.0.0.17"},
    {"Mask", niccfg_oid(6), "IpAddress: 255.255.255.0"},
    {"Enabled", niccfg_oid(7), "INTEGER: 2"},
    {"Duplex full", niccfg_oid(8), "INTEGER: 3"},
    {"Speed", niccfg_oid(9), "INTEGER: 100"},
    {"Condition", niccfg_oid(11), "INTEGER: 2"},
    {"Mtu", niccfg_oid(12), "INTEGER: 1500"},
    {"Gateway", niccfg_oid(13), "IpAddress: 10.0.0.1"},
    {"StatsLocation", nicstat_oid(1), "INTEGER: 2"},
};

INSTANTIATE_TEST_SUITE_P(
    Table, RemotedNic,
    ::testing::Values(
        NicCase{"Model4", Board::Model4, {},
                with(kNicCommon, {{"DhcpUse from command 61", niccfg_oid(10), "INTEGER: 3"},
                                  {"FQDN", niccfg_oid(14), "STRING: \"rtb-srv01.example.net\""}})},
        NicCase{"Model4Dhcp", Board::Model4, [](json &p) { p["board"]["nic"]["dhcp"] = 1; },
                {{"DhcpUse from command 61", niccfg_oid(10), "INTEGER: 2"}}},
        NicCase{"Model3", Board::Model3, [](json &p) { p["board"]["nic"]["flags"] = 3; },
                with(kNicCommon, {{"DhcpUse from flags bit 1", niccfg_oid(10), "INTEGER: 2"},
                                  {"No FQDN", niccfg_oid(14), "\"\""}})},
        NicCase{"Model3NoDhcpHalfDuplexDisabled", Board::Model3,
                [](json &p) {
                    p["board"]["nic"]["flags"] = 0;
                    p["board"]["nic"]["duplex"] = 0;
                    p["board"]["nic"]["ip"] = "0x0A000001";
                },
                {{"DhcpUse", niccfg_oid(10), "INTEGER: 3"},
                 {"Enabled", niccfg_oid(7), "INTEGER: 3"},
                 {"Duplex half", niccfg_oid(8), "INTEGER: 2"},
                 {"Address word 0x0A000001", niccfg_oid(5), "IpAddress: 10.0.0.1"}}},
        // Model and FQDN longer than their items: cut, the item after intact.
        NicCase{"LongTexts", Board::Model4,
                [](json &p) {
                    p["board"]["nic"]["model"] = std::string(170, 'm');
                    p["board"]["nic"]["host"] = std::string(49, 'h');
                    p["board"]["nic"]["domain"] = std::string(250, 'd');
                },
                {{"Model cut", niccfg_oid(2), "STRING: \"" + std::string(80, 'm') + "\""},
                 {"Type intact", niccfg_oid(3), "INTEGER: 2"},
                 {"FQDN cut", niccfg_oid(14),
                  "STRING: \"" + std::string(49, 'h') + "." + std::string(130, 'd') + "\""}}}),
    [](const ::testing::TestParamInfo<NicCase> &info) { return std::string(info.param.name); });

uint64_t counter(const std::string &value)
{
    const size_t at = value.find("Counter32: ");
    return at == std::string::npos ? 0 : std::stoull(value.substr(at + 11));
}

// The counters move with each read, also when the board marks the reply
// with error 62; a changed FQDN shows within two polls.
TEST_F(Remoted, NicCountersAndLateChanges)
{
    install_board(Board::Model4);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string xmit = kEnterprise + nicstat_oid(2);
    const std::string unknown = kEnterprise + nicstat_oid(15);
    const uint64_t before = counter(stack.get(xmit));
    ASSERT_GT(before, 1048576u);
    ASSERT_NO_FATAL_FAILURE(polls(2));
    EXPECT_GT(counter(stack.get(xmit)), before);

    inject("board.nic.error62", "1");
    const uint64_t quirk = counter(stack.get(unknown));
    ASSERT_TRUE(eventually([&] { return counter(stack.get(unknown)) > quirk + 14; }, 20s)) << logs();
    EXPECT_EQ(read_file(kAgentLog).find("upd_nicstat : TQM_SENDPKT - Error response"), std::string::npos);

    inject("board.nic.domain", "example.org");
    const size_t now = poll_count();
    ASSERT_TRUE(eventually([&] { return stack.get(kEnterprise + niccfg_oid(14)).find("rtb-srv01.example.org") !=
                                        std::string::npos; },
                           20s));
    EXPECT_LE(poll_count(), now + 3) << "within two polls";
}

// The NIC condition reaches vdnRb2MibCondition a poll after the board
// reports it; an error reply to command 61 keeps the poll good.
TEST_F(Remoted, NicConditionAndDnsErrorReply)
{
    install_board(Board::Model4);
    ASSERT_NO_FATAL_FAILURE(start());
    for (const char *condition : {"3", "4", "2"}) {
        inject("board.nic.condition", condition);
        ASSERT_TRUE(eventually([&] { return stack.get(kCondition).find(std::string("INTEGER: ") + condition) !=
                                            std::string::npos; },
                               20s))
            << condition << logs();
        EXPECT_NE(stack.get(kEnterprise + niccfg_oid(11)).find(std::string("INTEGER: ") + condition),
                  std::string::npos);
    }
    inject("board.only_cmd", "61");
    inject("board.error_reply", "1");
    ASSERT_TRUE(eventually([&] { return count_of(read_file(kAgentLog),
                                                 "vsxremoted : upd_niccfg : TQM_SENDPKT - Error response received "
                                                 "(DNS )\n") == 1; },
                           20s))
        << logs();
    ASSERT_NO_FATAL_FAILURE(polls(2));
    EXPECT_EQ(read_file(kAgentLog).find("do_niccfg failed in this poll"), std::string::npos);
    EXPECT_TRUE(agent.running());
}

}  // namespace
