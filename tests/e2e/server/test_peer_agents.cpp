// End-to-end tests of the server peer manager vsxhostgated as the family's
// mailbox: agents registering and leaving, the mail that ends it, the exit
// on a signal, the object dump, and restarts of snmpd and of the peer
// manager under a running stack. Agents are the minimal agent vsxminid or
// this test process, which plays agents on mailboxes of its own choosing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/msg.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "eventually.h"
#include "agentmsg.h"
#include "build_config.h"
#include "child.h"
#include "stack.h"
#include "router.h"
#include "udp_link.h"

namespace {

using namespace std::chrono_literals;

const std::string kEnt = "1.3.6.1.4.1.30187";
const std::string kReadyOid = kEnt + ".2.1.1.0";
const std::string kPollFreq = kEnt + ".1.2.1.4.1.0";
const std::string kPeerLog = Stack::log_path("vsxhostgated");
constexpr uint16_t kPeerPort = ROUTER_DEFAULT_BASE_PORT + 1;   // base + the family's first group

size_t count_of(const std::string &text, const std::regex &re)
{
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

std::regex connect_line(const std::string &name)
{
    return std::regex("\\[vsxhostgate\\] Connect agent: +" + name + "\n");
}

std::regex disconnect_line(const std::string &name)
{
    return std::regex("\\[vsxhostgate\\] Disconnect agent: +" + name + "\n");
}

// The message queues that exist (ipcs -q), one line each.
std::vector<std::string> queues()
{
    std::vector<std::string> out;
    std::istringstream in(run_capture("ipcs -q 2>&1"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0x", 0) == 0)
            out.push_back(line);
    return out;
}

bool serves_nothing(Stack &stack)
{
    return stack.snmp("snmpwalk", kEnt).find("." + kEnt + ".") == std::string::npos;
}

// Sends a mail with the given sender field (an agent's mailbox) to mailbox
// dest; returns its sequence number, 0 when the send failed.
int32_t send_as(int queue, int32_t sender, int32_t dest, int32_t command, const std::string &payload = "")
{
    agent_msg_buffer buf;
    agent_msg *msg = buf.msg();
    std::memcpy(msg->payload, payload.c_str(), payload.size() + 1);
    msg->destination = dest;
    msg->queue = queue;
    msg->sender = sender;
    msg->sequence = vipc_next_seq();
    msg->command = command;
    const int length = static_cast<int>(payload.empty() ? MAIL_HEADER_SIZE : name_msg_length(payload.size()));
    return vipc_send(queue, msg, length) < 0 ? 0 : msg->sequence;
}

// The answer on mailbox box to the mail with sequence seq: its command, 0
// when none came in time.
int32_t answer_on(int queue, int32_t box, int32_t seq, std::chrono::milliseconds timeout = 5s)
{
    peer_msg_buffer buf;
    int32_t command = 0;
    eventually(
        [&] {
            const int n = vipc_receive_type(queue, box, buf.msg(), static_cast<int>(PEER_RECV_CAPACITY), 1);
            if (n > 0 && buf.msg()->sequence == seq && buf.msg()->sender == PEER_MBOX)
                command = buf.msg()->command;
            return command != 0;
        },
        timeout);
    return command;
}

// Registers agent name with mailbox box, as an agent would.
int32_t register_as(int queue, const std::string &name, int32_t box)
{
    const int32_t seq = send_as(queue, box, PEER_MBOX, MAIL_REGISTER, name);
    return seq == 0 ? 0 : answer_on(queue, box, seq);
}

// Reads the mail of the given mailboxes until the queue is removed or the
// time is up: the commands each mailbox got, in order.
std::map<int32_t, std::vector<int32_t>> mail_until_queue_gone(int queue, const std::vector<int32_t> &boxes,
                                                              std::chrono::milliseconds timeout, bool *gone)
{
    std::map<int32_t, std::vector<int32_t>> got;
    peer_msg_buffer buf;
    *gone = eventually(
        [&] {
            for (int32_t box : boxes) {
                const int n = vipc_receive_type(queue, box, buf.msg(), static_cast<int>(PEER_RECV_CAPACITY), 1);
                if (n < 0)
                    return true;
                if (n > 0)
                    got[box].push_back(buf.msg()->command);
            }
            return false;
        },
        timeout);
    return got;
}

class PeerAgents : public ::testing::Test {
protected:
    Stack stack;
    Child agent;
    int agents_started = 0;
    std::string agent_log;

    void SetUp() override
    {
        ASSERT_TRUE(stack.start_snmpd()) << read_file(Stack::log_path("snmpd"));
        ASSERT_TRUE(stack.start_agentx());
        ASSERT_NO_FATAL_FAILURE(start_peer());
    }

    void start_peer()
    {
        ASSERT_TRUE(stack.start_peer("server"));
        ASSERT_TRUE(stack.wait_answer(kReadyOid, 20s)) << logs();
    }

    Child &peer() { return stack.peer("server"); }
    int queue() const { return vipc_find_mbox(VSX_PEER_NAME); }
    std::string peer_log() const { return read_file(kPeerLog); }

    void start_agent()
    {
        agent_log = "/tmp/vsxminid-" + std::to_string(++agents_started) + ".log";
        ASSERT_TRUE(agent.start(bin_dir() + "/vsxminid", {"vsxminid", "-p", "1", "-M", "1"}, agent_log));
    }

    bool peer_log_counts(const std::regex &re, size_t n, std::chrono::milliseconds timeout = 20s)
    {
        return eventually([&] { return count_of(peer_log(), re) >= n; }, timeout);
    }

    // The peer manager's exit status after it ended, -1 when it did not.
    int peer_exit_status(std::chrono::milliseconds timeout = 20s)
    {
        const int st = peer().wait(timeout);
        return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    std::string logs() const
    {
        return "--- peer:\n" + peer_log() + "--- vsxagentx:\n" + read_file(Stack::log_path("vsxagentx")) +
               "--- agent:\n" + (agent_log.empty() ? "" : read_file(agent_log));
    }
};

// The registry keeps one entry per agent name, with the mailbox of its last
// registration; an agent that unregistered, one that never registered and
// one without a usable mailbox get nothing when the peer manager stops.
TEST_F(PeerAgents, OneEntryPerNameWithItsLastMailbox)
{
    const int q = queue();
    ASSERT_GE(q, 0);
    const int32_t a_old = 910001, a_new = 910002, b = 910003, d = 910004;
    EXPECT_EQ(register_as(q, "agentA", a_old), MAIL_OK);
    EXPECT_EQ(register_as(q, "agentA", a_new), MAIL_OK);
    EXPECT_EQ(register_as(q, "agentB", b), MAIL_OK);
    ASSERT_NE(send_as(q, b, PEER_MBOX, MAIL_UNREGISTER, "agentB"), 0);
    ASSERT_NE(send_as(q, 910005, PEER_MBOX, MAIL_UNREGISTER, "agentC"), 0);
    ASSERT_NE(send_as(q, -5, PEER_MBOX, MAIL_REGISTER, "agentE"), 0);
    // Mail is handled in order: once agentD is answered, all above is done.
    EXPECT_EQ(register_as(q, "agentD", d), MAIL_OK);

    const std::string log = peer_log();
    EXPECT_EQ(count_of(log, connect_line("agentA")), 2u) << log;
    EXPECT_EQ(count_of(log, disconnect_line("agentB")), 1u) << log;
    EXPECT_EQ(count_of(log, std::regex("agentC")), 0u) << log;
    EXPECT_NE(log.find("vsxhostgated: do_connect: no available mbox: agentE  (PEER4021)"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, connect_line("agentE")), 0u) << log;

    ASSERT_TRUE(peer().signal(SIGTERM));
    bool gone = false;
    auto got = mail_until_queue_gone(q, {a_old, a_new, b, d, 910005}, 20s, &gone);
    EXPECT_TRUE(gone);
    EXPECT_EQ(got, (std::map<int32_t, std::vector<int32_t>>{{a_new, {MAIL_STOP}}, {d, {MAIL_STOP}}}));
    EXPECT_EQ(peer_exit_status(), 1);
}

// A mail shorter than the 20-byte header has no command: it is logged with
// its length (and its sender when that word arrived) and dropped, even when
// the words it does carry read as MAIL_STOP; the peer manager goes on.
TEST_F(PeerAgents, ShortMailIsDroppedAndThePeerGoesOn)
{
    const int q = queue();
    ASSERT_GE(q, 0);
    const int32_t sender = 930001;
    for (size_t length : {4, 10, 16, 19}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        // The bytes after the destination word, as a whole mail would carry
        // them: queue, sender, sequence, command (MAIL_STOP) and more.
        struct {
            long type;
            int32_t words[8];
        } mail{PEER_MBOX, {q, sender, vipc_next_seq(), MAIL_STOP, MAIL_STOP, MAIL_STOP, MAIL_STOP, MAIL_STOP}};
        ASSERT_EQ(msgsnd(q, &mail, length, 0), 0);
        const std::string line = "vsxhostgated: short mail of " + std::to_string(length) + " bytes" +
                                 (length >= 8 ? " from mailbox " + std::to_string(sender) : "") + " dropped\n";
        EXPECT_EQ(register_as(q, "agentS", 930002), MAIL_OK) << logs();
        EXPECT_EQ(::count_of(peer_log(), line), 1u) << peer_log();
    }
    EXPECT_TRUE(peer().running());
    EXPECT_EQ(peer_log().find("Unknown mail command"), std::string::npos) << peer_log();
}

// The minimal agent registers, unregisters at its exit and registers again
// under its new process id; its objects answer again.
TEST_F(PeerAgents, MinimalAgentComesAndGoesAndComesBack)
{
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_TRUE(peer_log_counts(connect_line("vsxminid"), 1)) << logs();
    ASSERT_TRUE(stack.wait_answer(kPollFreq, 10s)) << logs();

    ASSERT_TRUE(agent.signal(SIGTERM));
    ASSERT_NE(agent.wait(10s), -1);
    EXPECT_TRUE(peer_log_counts(disconnect_line("vsxminid"), 1)) << logs();
    EXPECT_NE(stack.snmp("snmpget", kPollFreq).find("No Such"), std::string::npos) << "the agent removed its files";

    ASSERT_NO_FATAL_FAILURE(start_agent());
    EXPECT_TRUE(peer_log_counts(connect_line("vsxminid"), 2)) << logs();
    EXPECT_TRUE(stack.wait_answer(kPollFreq, 10s)) << logs();
    EXPECT_EQ(count_of(peer_log(), connect_line("vsxminid")), 2u);
    EXPECT_EQ(count_of(peer_log(), disconnect_line("vsxminid")), 1u);
}

// What ends the peer manager, and what its registered agents get then.
struct EndCase {
    const char *name;
    int signal;              // sent to the peer manager, or 0
    int32_t command;         // else mailed to mailbox 1 (header only)
    size_t length;           // or, when not 0, a mail of this many bytes
    int32_t agents_get;      // the one mail every registered agent gets
    const char *log_text;    // in the peer manager's output
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class PeerEnd : public PeerAgents, public ::testing::WithParamInterface<EndCase> {};

// Every way out runs the whole exit sequence: the groups leave the extension,
// the agents are told (except after MAIL_REREGISTER, which already told them
// to register again), the queue goes and the status is 1.
TEST_P(PeerEnd, GroupsAgentsAndQueueAreLetGo)
{
    const EndCase &c = GetParam();
    const int q = queue();
    ASSERT_GE(q, 0);
    const int32_t a = 920001, b = 920002;
    ASSERT_EQ(register_as(q, "agentA", a), MAIL_OK);
    ASSERT_EQ(register_as(q, "agentB", b), MAIL_OK);

    if (c.signal != 0) {
        ASSERT_TRUE(peer().signal(c.signal));
    } else if (c.length != 0) {
        struct {
            long type;
            uint8_t text[8192];
        } big{PEER_MBOX, {}};
        ASSERT_LE(c.length, sizeof big.text);
        ASSERT_EQ(msgsnd(q, &big, c.length, 0), 0);
    } else {
        ASSERT_NE(send_as(q, 920003, PEER_MBOX, c.command), 0);
    }

    bool gone = false;
    auto got = mail_until_queue_gone(q, {a, b, 920003}, 20s, &gone);
    EXPECT_TRUE(gone) << "the queue was not removed\n" << logs();
    EXPECT_EQ(got, (std::map<int32_t, std::vector<int32_t>>{{a, {c.agents_get}}, {b, {c.agents_get}}}));
    EXPECT_EQ(peer_exit_status(), 1) << logs();
    const std::string log = peer_log();
    EXPECT_NE(log.find(c.log_text), std::string::npos) << log;
    EXPECT_NE(log.find("[vsxhostgate] Done.\n"), std::string::npos) << log;
    EXPECT_EQ(queues(), std::vector<std::string>{});
    EXPECT_TRUE(eventually([&] { return serves_nothing(stack); }, 10s)) << stack.snmp("snmpwalk", kEnt);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PeerEnd,
    ::testing::Values(
        EndCase{"Sigterm", SIGTERM, 0, 0, MAIL_STOP, "Terminating Varden Server Agents Peer Manager...\n"},
        EndCase{"MailStop", 0, MAIL_STOP, 0, MAIL_STOP, "Terminating Varden Server Agents Peer Manager...\n"},
        EndCase{"MailReregister", 0, MAIL_REREGISTER, 0, MAIL_REREGISTER,
                "Terminating Varden Server Agents Peer Manager...\n"},
        EndCase{"UnknownCommand", 0, 5, 0, MAIL_STOP, "vsxhostgated: Unknown mail command: 5  (PEER3006)\n"},
        EndCase{"OverlongMail", 0, 0, PEER_RECV_CAPACITY + 1000, MAIL_STOP,
                "vsxhostgated: Receive failed: Argument list too long  (PEER3004)\n"}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

// MAIL_DUMP_OBJECT prints an object of the registry on the peer manager's
// output; keys that lead out of the registry are refused, whatever lies
// there.
TEST_F(PeerAgents, DumpObjectStaysInsideTheRegistry)
{
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_TRUE(stack.wait_answer(kPollFreq, 10s)) << logs();
    const std::string registry = VSX_REGISTRY_ROOT;
    // A valid object outside the registry.
    std::filesystem::copy_file(registry + "/stdeq/misc", "/tmp/outside");
    const int q = queue();
    ASSERT_GE(q, 0);

    auto dump = [&](const std::string &key, const std::string &expect) {
        ASSERT_NE(send_as(q, 930001, PEER_MBOX, MAIL_DUMP_OBJECT, key), 0);
        EXPECT_TRUE(eventually([&] { return peer_log().find(expect) != std::string::npos; }, 5s))
            << key << ": " << peer_log();
    };
    dump("stdeq/misc", "*** stdeq/misc - " + registry + "/stdeq/misc\n");
    EXPECT_TRUE(std::regex_search(peer_log(), std::regex("\"vdnSeOsCommonPollFreq\" +SIGNED.*: 30\n"))) << peer_log();
    dump("stdeq/nothing", "Can't find object: stdeq/nothing\n");
    for (const std::string key : {"../x", "/etc/passwd", "/tmp/outside", "stdeq/../../../../../../../tmp/outside", ".."})
        dump(key, "Refused object key: " + key + "\n");
    EXPECT_EQ(count_of(peer_log(), std::regex("\\*\\*\\* stdeq/misc")), 1u) << peer_log();
    EXPECT_TRUE(peer().running());
    EXPECT_TRUE(stack.wait_answer(kPollFreq, 5s));
}

// snmpd restarts under the running stack: vsxagentx reconnects, the groups
// come back and answer as before.
TEST_F(PeerAgents, SnmpdRestartsUnderARunningStack)
{
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_TRUE(stack.wait_answer(kPollFreq, 10s)) << logs();
    const std::string before = stack.snmp("snmpwalk", kEnt);
    ASSERT_TRUE(stack.stop_snmpd());
    ASSERT_TRUE(stack.start_snmpd()) << read_file(Stack::log_path("snmpd"));
    EXPECT_TRUE(stack.wait_answer(kPollFreq, 20s)) << logs();
    EXPECT_EQ(stack.snmp("snmpwalk", kEnt), before);
}

class PeerRestart : public PeerAgents, public ::testing::WithParamInterface<int> {};

// The peer manager ends (cleanly or killed) and starts again under a running
// stack: the agent registers with the new one, the groups answer again and
// a SET reaches the agent through the new queue. A killed peer manager
// leaves its groups registered, so a request can go to its port while
// nothing listens there: that request fails when the new peer manager
// registers, without vsxagentx waiting out its limit for the answer.
TEST_P(PeerRestart, AgentsRegisterAgainAndAnswersComeBack)
{
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_TRUE(peer_log_counts(connect_line("vsxminid"), 1)) << logs();
    ASSERT_TRUE(stack.wait_answer(kPollFreq, 10s)) << logs();

    ASSERT_TRUE(peer().signal(GetParam()));
    ASSERT_NE(peer().wait(20s), -1);
    std::string lost;
    std::jthread asking;
    if (GetParam() == SIGKILL) {
        // This test holds the dead peer manager's port until the request
        // has gone out, so that it is pending when the new one registers.
        const Udp dead(kPeerPort);
        ASSERT_TRUE(dead.bound());
        asking = std::jthread([&] { lost = stack.snmp("snmpget", kReadyOid); });
        const auto request = dead.receive_msg<router_msg>(10s);
        ASSERT_TRUE(request && request->type == ROUTER_REQUEST) << logs();
    }
    ASSERT_NO_FATAL_FAILURE(start_peer());
    if (asking.joinable()) {
        asking.join();
        EXPECT_NE(lost.find("genError"), std::string::npos) << lost;
        const std::string agentx_log = read_file(Stack::log_path("vsxagentx"));
        EXPECT_NE(agentx_log.find("group 2: registered again while waiting"), std::string::npos) << agentx_log;
        EXPECT_EQ(agentx_log.find("no answer from"), std::string::npos) << agentx_log;
    }
    EXPECT_TRUE(peer_log_counts(connect_line("vsxminid"), 2, 30s)) << logs();
    EXPECT_TRUE(stack.wait_answer(kPollFreq, 10s)) << logs();

    int status = -1;
    const std::string out = stack.snmp("snmpset", kPollFreq + " i 50", &status, "private");
    EXPECT_EQ(status, 0) << out << logs();
    EXPECT_TRUE(eventually([&] { return stack.snmp("snmpget", kPollFreq).find("INTEGER: 50") != std::string::npos; },
                           5s));
}

INSTANTIATE_TEST_SUITE_P(Signals, PeerRestart, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigkill");
                         });

}  // namespace
