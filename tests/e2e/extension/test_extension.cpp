// End-to-end tests of vsxagentx: the real snmpd as AgentX master, vsxagentx
// as its subagent and vsxfakepeer as the peer manager, asked with Net-SNMP's
// own snmpget, snmpgetnext, snmpwalk, snmpbulkwalk and snmpset. Each case
// runs in private namespaces, where snmpd has 127.0.0.1:161 and the router
// link the default base port to itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "eventually.h"
#include "child.h"
#include "router.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int kBase = ROUTER_DEFAULT_BASE_PORT;
const std::string kAgentxSocket = "/tmp/agentx.sock";
const std::string kSnmpdConf = "/tmp/snmpd.conf";
const std::string kSnmpdLog = "/tmp/snmpd.log";
const std::string kAgentxLog = "/tmp/vsxagentx.log";
const std::string kEnterprise = ".1.3.6.1.4.1.30187";

std::string oid(int group, const std::string &rest)
{
    return kEnterprise + "." + std::to_string(group) + rest;
}

// The arcs after the group of the fake peer's deepest object: 4, then 1, 2,
// ... up to the 30 arcs a message carries.
std::string deep_suffix()
{
    std::string s = ".4";
    for (int i = 1; 9 + i <= ROUTER_MAX_ARCS; ++i)
        s += "." + std::to_string(i);
    return s;
}

// The fake peer's table for a group, in OID order, as the tools print it.
std::vector<std::pair<std::string, std::string>> fake_table(int group, const std::string &name)
{
    return {
        {oid(group, ".1.1.0"), "INTEGER: 42"},
        {oid(group, ".1.2.0"), "STRING: \"" + name + "\""},
        {oid(group, ".1.3.0"), "Counter32: 4000000000"},
        {oid(group, ".2.1.0"), "IpAddress: 10.1.2.3"},
        {oid(group, ".2.2.0"), "OID: " + oid(group, ".9")},
        {oid(group, ".3.1.0"), "STRING: \"initial\""},
        {oid(group, ".3.2.0"), "INTEGER: 7"},
        {oid(group, ".3.3.0"), "IpAddress: 192.0.2.1"},
        {oid(group, ".3.4.0"), "OID: .1.3.6.1.2.1.1"},
        {oid(group, deep_suffix()), "INTEGER: 30"},
    };
}

std::string walk_text(const std::vector<std::pair<std::string, std::string>> &rows)
{
    std::string text;
    for (const auto &[o, v] : rows)
        text += o + " = " + v + "\n";
    return text;
}

struct Reply {
    int status = -1;     // the tool's exit status
    std::string out;     // standard output and error
};

router_msg registration(int group, int port, const std::string &name)
{
    router_msg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.type = ROUTER_REGISTER;
    std::snprintf(msg.reg.app_name, sizeof msg.reg.app_name, "%s", name.c_str());
    msg.reg.port = port;
    msg.reg.group = group;
    msg.reg.pid = 4242;
    return msg;
}

std::vector<uint8_t> bytes_of(const router_msg &msg, size_t len = sizeof(router_msg))
{
    std::vector<uint8_t> out(len, 0);
    std::memcpy(out.data(), &msg, std::min(len, sizeof msg));
    return out;
}

class Extension : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Net-SNMP's tools and snmpd read no files of the host and keep
        // their state here.
        std::filesystem::create_directories("/tmp/snmp-state");
        std::filesystem::create_directories("/tmp/snmp-conf");
        setenv("SNMP_PERSISTENT_DIR", "/tmp/snmp-state", 1);
        setenv("SNMPCONFPATH", "/tmp/snmp-conf", 1);
        setenv("MIBS", "", 1);
        std::ofstream conf(kSnmpdConf);
        // A request may wait 15 s for a peer manager: snmpd must wait longer
        // for the subagent (it drops a subagent that does not answer in
        // time) and must not send the request twice.
        conf << "master agentx\n"
             << "agentXSocket " << kAgentxSocket << "\n"
             << "agentXTimeout 30\n"
             << "agentXRetries 0\n"
             << "rocommunity public 127.0.0.1\n"
             << "rwcommunity private 127.0.0.1\n"
             << "dontLogTCPWrappersConnects yes\n";
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (const std::string &log : {kSnmpdLog, kAgentxLog, peer_log_, other_log_})
            std::cerr << "---- " << log << "\n" << read_file(log);
    }

    // Runs one of Net-SNMP's tools against snmpd.
    static Reply snmp(const std::string &tool, const std::string &args, int timeout_s = 5)
    {
        const std::string community = tool == "snmpset" ? "private" : "public";
        const std::string cmd = tool + " -v2c -c " + community + " -On -t " + std::to_string(timeout_s) +
                                " -r 0 127.0.0.1:161 " + args + " 2>&1";
        Reply r;
        int status = 0;
        r.out = run_capture(cmd, &status);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    static bool answers(const std::string &o, const std::string &value)
    {
        const Reply r = snmp("snmpget", o, 1);
        return r.status == 0 && r.out.find(value) != std::string::npos;
    }

    static std::string agentx_log() { return read_file(kAgentxLog); }
    static bool logged(const std::string &path, const std::string &text)
    {
        return read_file(path).find(text) != std::string::npos;
    }

    void start_snmpd()
    {
        ASSERT_TRUE(snmpd_.start("/usr/sbin/snmpd",
                                 {"-f", "-Lo", "-C", "-c", kSnmpdConf, "-x", kAgentxSocket, "127.0.0.1:161"},
                                 kSnmpdLog));
        ASSERT_TRUE(eventually([] { return answers(".1.3.6.1.2.1.1.3.0", "Timeticks"); }, 20s))
            << "snmpd does not answer";
    }

    void start_agentx()
    {
        ASSERT_TRUE(agentx_.start(bin_dir() + "/vsxagentx", {"-x", kAgentxSocket}, kAgentxLog));
        ASSERT_TRUE(eventually([] { return logged(kAgentxLog, "connected to snmpd"); }, 20s))
            << "vsxagentx did not connect";
    }

    // Starts a fake peer manager serving groups (the first one gives its
    // port) and, unless it waits to be asked, waits until the first group
    // answers through snmpd.
    void start_peer(Child &peer, const std::string &log, std::vector<std::string> args,
                    const std::vector<int> &groups = {3}, const std::string &name = "fake")
    {
        args.insert(args.end(), {"--name", name});
        for (int g : groups)
            args.push_back(std::to_string(g));
        ASSERT_TRUE(peer.start(bin_dir() + "/vsxfakepeer", args, log));
        ASSERT_TRUE(eventually([&] { return logged(log, "listening"); }, 10s)) << read_file(log);
        if (std::find(args.begin(), args.end(), "--no-register") != args.end())
            return;
        ASSERT_TRUE(eventually([&] { return answers(oid(groups.front(), ".1.2.0"), "\"" + name + "\""); }, 20s))
            << "group " << groups.front() << " does not answer";
    }

    void bring_up(std::vector<std::string> peer_args = {}, const std::vector<int> &groups = {3})
    {
        ASSERT_NO_FATAL_FAILURE(start_snmpd());
        ASSERT_NO_FATAL_FAILURE(start_agentx());
        ASSERT_NO_FATAL_FAILURE(start_peer(peer_, peer_log_, std::move(peer_args), groups));
    }

    // Sends raw bytes to the extension's base port from a port of our own.
    static void send_raw(const std::vector<uint8_t> &bytes)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kBase);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    Child snmpd_;
    Child agentx_;
    Child peer_;
    const std::string peer_log_ = "/tmp/peer.log";
    const std::string other_log_ = "/tmp/other-peer.log";
};

// GET of each value type, of the deepest object a message carries, and of
// what is not there, in one request.
TEST_F(Extension, GetAnswersEachValueTypeAndWhatIsMissing)
{
    ASSERT_NO_FATAL_FAILURE(bring_up());
    auto cases = fake_table(3, "fake");
    cases.push_back({oid(3, ".1.9.0"), "No Such Instance"});
    cases.push_back({oid(3, deep_suffix() + ".1"), "No Such Instance"});   // 31 arcs: answered here
    cases.push_back({oid(7, ".1.1.0"), "No Such Object"});                  // group 7 is not registered
    std::string args;
    for (const auto &c : cases)
        args += " " + c.first;
    const Reply r = snmp("snmpget", args);
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream lines(r.out);
    std::string line;
    for (const auto &[o, expected] : cases) {
        ASSERT_TRUE(std::getline(lines, line)) << r.out;
        EXPECT_EQ(line.rfind(o + " = ", 0), 0u) << line;
        EXPECT_NE(line.find(expected), std::string::npos) << o << ": " << line;
    }
    EXPECT_FALSE(logged(peer_log_, deep_suffix() + ".1")) << "a 31-arc OID was sent";
}

// Walks see the groups in order and end where the groups end; GETBULK gives
// the same; a GETNEXT from a group's last object goes on to the next group.
TEST_F(Extension, WalksFollowTheGroupsInOrderAndEnd)
{
    ASSERT_NO_FATAL_FAILURE(bring_up({}, {3, 5}));
    ASSERT_TRUE(eventually([] { return answers(oid(5, ".1.1.0"), "42"); }, 10s));
    auto rows = fake_table(3, "fake");
    const auto rows5 = fake_table(5, "fake");
    const std::string last3 = rows.back().first;
    rows.insert(rows.end(), rows5.begin(), rows5.end());
    for (const char *tool : {"snmpwalk", "snmpbulkwalk"}) {
        const Reply r = snmp(tool, kEnterprise);
        EXPECT_EQ(r.status, 0) << tool << ": " << r.out;
        EXPECT_EQ(r.out, walk_text(rows)) << tool;
    }
    EXPECT_EQ(snmp("snmpgetnext", last3).out, walk_text({rows5.front()}));
    EXPECT_EQ(snmp("snmpgetnext", oid(3, deep_suffix() + ".1")).out, walk_text({rows5.front()}))
        << "GETNEXT from 31 arcs";
}

// A GETNEXT from a group's last object asks the group's peer manager once
// and then the next group's for its first object; the groups after it, of
// either peer manager, are not asked with the first group's OID (a peer
// manager answers a GETNEXT inside a group only from that group). The
// answer is the next group's first object all the same.
TEST_F(Extension, GetNextPastAGroupAsksOnlyTheGroupAndTheNext)
{
    ASSERT_NO_FATAL_FAILURE(bring_up({}, {3, 7}));
    Child other;
    ASSERT_NO_FATAL_FAILURE(start_peer(other, other_log_, {}, {5, 8}, "second"));
    const std::string last3 = fake_table(3, "fake").back().first;
    const std::string last5 = fake_table(5, "second").back().first;
    struct Case {
        std::string from;
        std::pair<std::string, std::string> answer;
        std::string asked_here, asked_there;   // the peers' requests, in order
    };
    const Case cases[] = {
        {last3, fake_table(5, "second").front(), "request 2 " + last3 + "\n",
         "request 2 " + oid(5, "") + "\n"},
        {last5, fake_table(7, "fake").front(), "request 2 " + oid(7, "") + "\n",
         "request 2 " + last5 + "\n"},
    };
    for (const Case &c : cases) {
        const size_t here = read_file(peer_log_).size();
        const size_t there = read_file(other_log_).size();
        EXPECT_EQ(snmp("snmpgetnext", c.from).out, walk_text({c.answer})) << c.from;
        EXPECT_EQ(read_file(peer_log_).substr(here), c.asked_here) << c.from;
        EXPECT_EQ(read_file(other_log_).substr(there), c.asked_there) << c.from;
    }
}

// A peer manager whose GETNEXT at the end of its table answers an object
// that is not further on in the group (the first one again, or one of
// another group) still gives a walk that ends with the group.
class BadNext : public Extension, public ::testing::WithParamInterface<const char *> {};

TEST_P(BadNext, WalkEndsWithTheGroup)
{
    ASSERT_NO_FATAL_FAILURE(bring_up({"--bad-next", GetParam()}));
    const Reply r = snmp("snmpwalk", oid(3, ""));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, walk_text(fake_table(3, "fake")));
}

INSTANTIATE_TEST_SUITE_P(Extension, BadNext, ::testing::Values("wrap", "escape"));

// SETs of each type reach the peer manager and are seen afterwards; refused
// SETs fail snmpset, those the message cannot carry without asking the peer
// manager; a SET refused after part of it was taken is cancelled.
TEST_F(Extension, SetsAreForwardedAndRefusalsFailTheSet)
{
    ASSERT_NO_FATAL_FAILURE(bring_up());
    struct Accepted {
        std::string object, type, value, shown;
    };
    const Accepted accepted[] = {
        {".3.2.0", "i", "99", "INTEGER: 99"},
        {".3.2.0", "u", "5", "INTEGER: 5"},
        {".3.2.0", "t", "123", "INTEGER: 123"},
        {".3.2.0", "i", "-2", "INTEGER: -2"},
        {".3.1.0", "s", "'changed text'", "STRING: \"changed text\""},
        {".3.3.0", "a", "192.168.7.9", "IpAddress: 192.168.7.9"},
        {".3.4.0", "o", oid(3, ".77.2147483647"), "OID: " + oid(3, ".77.2147483647")},
    };
    for (const Accepted &c : accepted) {
        SCOPED_TRACE(c.type + " " + c.value);
        const Reply set = snmp("snmpset", oid(3, c.object) + " " + c.type + " " + c.value);
        EXPECT_EQ(set.status, 0) << set.out;
        const Reply get = snmp("snmpget", oid(3, c.object));
        EXPECT_NE(get.out.find(c.shown), std::string::npos) << get.out;
    }

    struct Refused {
        std::string args, reason;
        bool reaches_peer;
    };
    const Refused refused[] = {
        {oid(3, ".1.1.0") + " i 5", "notWritable", true},                         // read-only
        {oid(3, ".1.9.0") + " i 5", "notWritable", true},                         // no such object
        {oid(3, ".3.1.0") + " s " + std::string(257, 'x'), "wrongLength", false},  // over 256 bytes
        {oid(3, ".3.2.0") + " n 0", "wrongType", false},                          // no value to carry
        {oid(3, deep_suffix() + ".1") + " i 1", "notWritable", false},            // 31 arcs
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.args.substr(0, 60));
        const size_t before = read_file(peer_log_).size();
        const Reply set = snmp("snmpset", c.args);
        EXPECT_NE(set.status, 0) << set.out;
        EXPECT_NE(set.out.find(c.reason), std::string::npos) << set.out;
        const std::string seen = read_file(peer_log_).substr(before);
        EXPECT_EQ(seen.find("request 13 ") != std::string::npos, c.reaches_peer) << seen;
    }
    EXPECT_TRUE(answers(oid(3, ".1.1.0"), "INTEGER: 42"));
    EXPECT_TRUE(answers(oid(3, ".3.1.0"), "STRING: \"changed text\""));

    // The first varbind is taken, the second refused: the peer manager is
    // told to cancel.
    const size_t before = read_file(peer_log_).size();
    const Reply set = snmp("snmpset", oid(3, ".3.2.0") + " i 11 " + oid(3, ".1.1.0") + " i 5");
    EXPECT_NE(set.status, 0) << set.out;
    EXPECT_TRUE(eventually(
        [&] {
            return read_file(peer_log_).substr(before).find("request 14 " + oid(3, ".3.2.0")) != std::string::npos;
        },
        5s))
        << read_file(peer_log_).substr(before);
}

// A peer manager that answers too late: the GET fails with genErr after the
// wait, the late answer is not taken for the next request's, and the next
// request is answered. A registration that came during the wait is applied
// after it.
TEST_F(Extension, UnansweredRequestFailsAndTheNextIsAnswered)
{
    ASSERT_NO_FATAL_FAILURE(bring_up({"--slow", oid(3, ".1.1.0"), "17000"}));
    Reply late;
    std::thread asking([&late] { late = snmp("snmpget", oid(3, ".1.1.0"), 40); });
    EXPECT_TRUE(eventually([&] { return logged(peer_log_, "request 1 " + oid(3, ".1.1.0")); }, 10s));
    send_raw(bytes_of(registration(5, kBase + 3, "fake")));
    asking.join();
    // Group 5 is registered now, for a peer manager that has no objects in it.
    EXPECT_TRUE(eventually([] { return answers(oid(5, ".1.1.0"), "No Such Instance"); }, 5s));
    EXPECT_NE(late.status, 0) << late.out;
    EXPECT_NE(late.out.find("genError"), std::string::npos) << late.out;
    const Reply next = snmp("snmpget", oid(3, ".1.3.0"), 40);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_NE(next.out.find("Counter32: 4000000000"), std::string::npos) << next.out;
    EXPECT_TRUE(logged(kAgentxLog, "no answer from fake"));
    EXPECT_TRUE(answers(oid(3, ".1.1.0"), "INTEGER: 42"));
}

// A peer manager that is slow to answer holds up only its own group: while
// its GET waits, the groups of another peer manager answer GET, GETNEXT and
// walks. A second request on the slow group waits its turn behind the first
// (one request at a time goes to a peer manager) and both are answered
// afterwards. A SET waits until no request is in flight (Net-SNMP holds SETs
// back until then) and is answered.
TEST_F(Extension, ASlowPeerManagerHoldsUpOnlyItsOwnGroup)
{
    const std::string slow = oid(3, ".1.1.0");
    ASSERT_NO_FATAL_FAILURE(bring_up({"--slow", slow, "8000"}));
    Child other;
    ASSERT_NO_FATAL_FAILURE(start_peer(other, other_log_, {}, {1, 2}, "second"));
    std::atomic<int> done{0};
    Reply first, queued;
    std::thread asking([&] {
        first = snmp("snmpget", slow, 40);
        ++done;
    });
    ASSERT_TRUE(eventually([&] { return logged(peer_log_, "request 1 " + slow); }, 10s));
    std::thread behind([&] {
        queued = snmp("snmpget", oid(3, ".1.2.0"), 40);
        ++done;
    });

    const auto rows1 = fake_table(1, "second");
    const auto rows2 = fake_table(2, "second");
    EXPECT_EQ(snmp("snmpget", oid(1, ".1.1.0") + " " + oid(2, ".1.2.0")).out, walk_text({rows1[0], rows2[1]}));
    EXPECT_EQ(snmp("snmpgetnext", oid(2, ".1.1.0")).out, walk_text({rows2[1]}));
    for (const char *tool : {"snmpwalk", "snmpbulkwalk"})
        EXPECT_EQ(snmp(tool, oid(1, "")).out, walk_text(rows1)) << tool;
    EXPECT_EQ(done.load(), 0) << "the slow group's requests ended before the other groups answered";
    EXPECT_EQ(snmp("snmpset", oid(2, ".3.2.0") + " i 5", 30).out, walk_text({{oid(2, ".3.2.0"), "INTEGER: 5"}}));

    asking.join();
    behind.join();
    EXPECT_EQ(first.out, walk_text({fake_table(3, "fake")[0]}));
    EXPECT_EQ(queued.out, walk_text({fake_table(3, "fake")[1]}));
    EXPECT_FALSE(logged(kAgentxLog, "no answer from"));
}

// How the group of a peer manager that hangs in the middle of a request is
// registered again while the extension waits for the answer.
struct Replacement {
    const char *name;
    bool killed;   // the hung peer manager is killed and the new one takes its port
};

void PrintTo(const Replacement &c, std::ostream *os)
{
    *os << c.name;
}

class ReplacedPeer : public Extension, public ::testing::WithParamInterface<Replacement> {};

// The registration ends the wait: the GET fails with genErr, as an
// unanswered one does, but the limit is not waited out (no "no answer" line)
// and the registration is taken right after; the next request goes to the
// new peer manager and the hung one gets no other.
TEST_P(ReplacedPeer, RegistrationOfTheAwaitedGroupEndsTheWait)
{
    const std::string hung = oid(3, ".1.1.0");
    ASSERT_NO_FATAL_FAILURE(bring_up({"--mute", hung}));
    Reply first;
    std::jthread asking([&first, hung] { first = snmp("snmpget", hung, 40); });
    ASSERT_TRUE(eventually([&] { return logged(peer_log_, "request 1 " + hung); }, 10s));
    if (GetParam().killed) {
        ASSERT_TRUE(peer_.signal(SIGKILL));
        ASSERT_NE(peer_.wait(10s), -1);
    }
    const int port = GetParam().killed ? kBase + 3 : kBase + 20;
    Child other;
    ASSERT_NO_FATAL_FAILURE(start_peer(other, other_log_, {"--port", std::to_string(port)}, {3}, "second"));
    asking.join();
    EXPECT_NE(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("genError"), std::string::npos) << first.out;

    const std::string log = agentx_log();
    const size_t ended = log.find("group 3: registered again while waiting for fake (port " +
                                  std::to_string(kBase + 3) + ") to answer GET " + hung.substr(1) +
                                  "; the request fails");
    const size_t taken =
        log.find("group 3 registered again by second (pid " + std::to_string(other.pid()) + ") at port " +
                 std::to_string(port));
    EXPECT_NE(ended, std::string::npos) << log;
    EXPECT_NE(taken, std::string::npos) << log;
    EXPECT_LT(ended, taken) << log;
    EXPECT_EQ(log.find("no answer from"), std::string::npos) << log;

    EXPECT_TRUE(answers(hung, "INTEGER: 42"));
    EXPECT_TRUE(logged(other_log_, "request 1 " + hung));
    const std::string seen = read_file(peer_log_);
    EXPECT_EQ(seen.find("request ", seen.find("request 1 " + hung) + 1), std::string::npos) << seen;
}

INSTANTIATE_TEST_SUITE_P(Extension, ReplacedPeer,
                         ::testing::Values(Replacement{"FromAnotherPort", false},
                                           Replacement{"AfterAKillAtItsPort", true}),
                         [](const ::testing::TestParamInfo<Replacement> &info) { return std::string(info.param.name); });

// Datagrams that are short, of another type or malformed are ignored with a
// log line each; malformed registrations register nothing and the group
// that is there keeps answering.
TEST_F(Extension, MalformedDatagramsAreIgnored)
{
    ASSERT_NO_FATAL_FAILURE(bring_up());
    router_msg unterminated = registration(7, kBase + 3, "");
    std::memset(unterminated.reg.app_name, 'A', sizeof unterminated.reg.app_name);
    router_msg other_type = registration(8, kBase + 3, "x");
    other_type.type = 0x55;
    router_msg unregister{};
    unregister.type = ROUTER_UNREGISTER;
    unregister.unreg.group = 3;
    router_msg unregister_300{};
    unregister_300.type = ROUTER_UNREGISTER;
    unregister_300.unreg.group = 300;
    struct Case {
        std::vector<uint8_t> bytes;
        std::string logged;
        int group;   // must stay unregistered (0: none to check)
    };
    const Case cases[] = {
        {std::vector<uint8_t>(10, 0xff), "ignored a datagram of 10 bytes", 0},
        {bytes_of(registration(8, kBase + 3, "short"), ROUTER_MSG_SIZE - 1), "ignored a datagram of 403 bytes", 8},
        {bytes_of(unterminated), "application name not terminated", 7},
        {bytes_of(registration(14, 0, "p")), "port 0 unusable", 14},
        {bytes_of(registration(14, 70000, "p")), "port 70000 unusable", 14},
        {bytes_of(registration(16, kBase, "p")), "port " + std::to_string(kBase) + " unusable", 16},
        {bytes_of(registration(256, kBase + 3, "p")), "group 256 out of 1..255", 256},
        {bytes_of(registration(0, kBase + 3, "p")), "group 0 out of 1..255", 0},
        {bytes_of(registration(-5, kBase + 3, "p")), "group -5 out of 1..255", 0},
        {bytes_of(unregister_300), "group 300 out of 1..255", 0},
        {bytes_of(other_type), "ignored a datagram of type 0x55", 8},
        {bytes_of(other_type, 2000), "ignored a datagram of type 0x55", 8},
        {bytes_of(unregister), "ignored an unregistration of group 3 from port", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        const size_t before = agentx_log().size();
        send_raw(c.bytes);
        EXPECT_TRUE(eventually([&] { return agentx_log().substr(before).find(c.logged) != std::string::npos; }, 5s));
        if (c.group != 0) {
            EXPECT_TRUE(answers(oid(c.group, ".1.1.0"), "No Such Object"));
        }
        EXPECT_TRUE(answers(oid(3, ".1.1.0"), "INTEGER: 42"));
    }
}

// Registration over the link: the ROUTER_REREGISTER sent at start reaches a
// peer manager already listening; a group registered again from another
// port moves there, and only that port takes it away; SIGTERM ends
// vsxagentx cleanly.
TEST_F(Extension, GroupsAreRegisteredMovedAndUnregistered)
{
    ASSERT_NO_FATAL_FAILURE(start_snmpd());
    ASSERT_NO_FATAL_FAILURE(start_peer(peer_, peer_log_, {"--no-register"}, {3}, "first"));
    ASSERT_NO_FATAL_FAILURE(start_agentx());
    EXPECT_TRUE(eventually([&] { return logged(peer_log_, "reregister"); }, 10s));
    EXPECT_TRUE(eventually([] { return answers(oid(3, ".1.2.0"), "\"first\""); }, 10s));
    const std::string pid1 = std::to_string(peer_.pid());
    EXPECT_TRUE(logged(kAgentxLog, "registered group 3 (1.3.6.1.4.1.30187.3) for first (pid " + pid1 + ") at port " +
                                       std::to_string(kBase + 3)));

    Child other;
    const int other_port = kBase + 20;
    ASSERT_NO_FATAL_FAILURE(start_peer(other, other_log_, {"--port", std::to_string(other_port)}, {3}, "second"));
    EXPECT_TRUE(logged(kAgentxLog, "group 3 registered again by second (pid " + std::to_string(other.pid()) +
                                       ") at port " + std::to_string(other_port) + " (was port " +
                                       std::to_string(kBase + 3) + ")"));

    // The first peer manager unregisters on its way out; the group is no
    // longer its own.
    peer_.signal(SIGTERM);
    EXPECT_NE(peer_.wait(10s), -1);
    EXPECT_TRUE(eventually([] { return logged(kAgentxLog, "ignored an unregistration of group 3 from port"); }, 5s));
    EXPECT_TRUE(answers(oid(3, ".1.2.0"), "\"second\""));

    const std::string pid2 = std::to_string(other.pid());
    other.signal(SIGTERM);
    EXPECT_NE(other.wait(10s), -1);
    EXPECT_TRUE(eventually([] { return answers(oid(3, ".1.2.0"), "No Such Object"); }, 10s));
    EXPECT_TRUE(logged(kAgentxLog, "unregistered group 3 (second, pid " + pid2 + ", port " +
                                       std::to_string(other_port) + ")"));

    agentx_.signal(SIGTERM);
    const int status = agentx_.wait(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(logged(kAgentxLog, "stopped"));
}

// The base port comes from the configuration file given with -c.
TEST_F(Extension, BasePortComesFromTheConfiguration)
{
    const std::string conf = "/tmp/vsx.conf";
    std::ofstream(conf) << "# link\n  VSXXSOCKETBASE 30000\nvsxXSocketBase 31000\n";
    ASSERT_NO_FATAL_FAILURE(start_snmpd());
    ASSERT_TRUE(agentx_.start(bin_dir() + "/vsxagentx", {"-x", kAgentxSocket, "-c", conf}, kAgentxLog));
    ASSERT_TRUE(eventually([] { return logged(kAgentxLog, "connected to snmpd"); }, 20s));
    EXPECT_TRUE(logged(kAgentxLog, "base port 30000"));
    ASSERT_NO_FATAL_FAILURE(start_peer(peer_, peer_log_, {"--base", "30000"}));
    EXPECT_TRUE(logged(kAgentxLog, "at port 30003"));
}

// snmpd restarts under a running vsxagentx: the groups answer again without
// anything else restarting.
TEST_F(Extension, GroupsAnswerAgainAfterSnmpdRestarts)
{
    ASSERT_NO_FATAL_FAILURE(bring_up());
    snmpd_.signal(SIGTERM);
    ASSERT_NE(snmpd_.wait(20s), -1);
    EXPECT_TRUE(eventually([] { return logged(kAgentxLog, "lost the connection to snmpd"); }, 10s));
    const size_t before = agentx_log().size();
    ASSERT_NO_FATAL_FAILURE(start_snmpd());
    EXPECT_TRUE(eventually([] { return answers(oid(3, ".1.1.0"), "INTEGER: 42"); }, 30s));
    EXPECT_NE(agentx_log().substr(before).find("connected to snmpd"), std::string::npos);
    EXPECT_TRUE(agentx_.running());
    EXPECT_TRUE(peer_.running());
}

}  // namespace
