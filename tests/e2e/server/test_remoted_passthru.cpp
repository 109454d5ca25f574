// End-to-end tests of the board agent's SNMP pass-through process: SNMP
// messages the simulated board hands the host (vsxsim board-packet) go to
// the real snmpd on 127.0.0.1:161, or to a socket of the test in its place,
// and come back to the board as answers (board.log "snmp-answer" lines).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "agentmsg.h"
#include "remoted_support.h"
#include "test_peer.h"

namespace {

using namespace remoted_test;

// GET sysName.0, SNMPv1, community "public", request id 1.
const std::string kGetSysName = "302602010004067075626C6963A019020101020100020100300E300C06082B060102010105000500";

struct Answer {
    long seq = -1;
    long status = 0;
    size_t length = 0;
    std::string hex;
};

std::vector<Answer> answers()
{
    std::vector<Answer> out;
    std::istringstream in(read_file(kSimMachineState + "/board.log"));
    std::string line;
    while (std::getline(in, line)) {
        // Each line after its time stamp and process.
        const size_t at = line.find("] snmp-answer ");
        if (at == std::string::npos)
            continue;
        Answer a;
        std::istringstream words(line.substr(at + 2));
        std::string w;
        words >> w >> w >> a.seq >> w >> a.status >> w >> a.length >> a.hex;
        out.push_back(a);
    }
    return out;
}

void board_packet(const std::string &hex, long seq, long length = -1)
{
    std::string args = "-s " + std::to_string(seq);
    if (length >= 0)
        args += " -l " + std::to_string(length);
    int status = -1;
    const std::string out = run_capture("VSX_SIM=" + kSimMachine + " " + bin_dir() + "/vsxsim board-packet " + args +
                                            " " + hex + " 2>&1",
                                        &status);
    ASSERT_EQ(status, 0) << out;
}

// The children of a process, from /proc.
std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> out;
    DIR *d = opendir("/proc");
    if (d == nullptr)
        return out;
    while (dirent *e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string stat = read_file("/proc/" + std::string(e->d_name) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
            out.push_back(pid);
    }
    closedir(d);
    return out;
}

bool alive(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

size_t board_opens()
{
    return count_of(read_file(kSimMachineState + "/requests.log"), "open /dev/vdnhealth/vtqd = ");
}

// A UDP socket of the test on an address of the loopback.
int udp_socket(const char *address, uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    return s;
}

// Waits up to 20 s for a datagram; its bytes as hex, its sender in from.
std::string receive(int s, sockaddr_in *from)
{
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1)
        return "";
    uint8_t buf[4096];
    socklen_t len = sizeof *from;
    const ssize_t n = ::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(from), &len);
    std::string hex;
    char b[4];
    for (ssize_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", buf[i]);
        hex += b;
    }
    return hex;
}

class PassThru : public ::testing::Test {
protected:
    Stack stack;
    Child agent;
    pid_t child = -1;

    // The agent alone (no peer manager) on the model-4 board, with its
    // pass-through process.
    void start(const std::vector<std::pair<std::string, std::string>> &faults = {})
    {
        install_board(Board::Model4);
        for (const auto &[key, value] : faults)
            ASSERT_NO_FATAL_FAILURE(inject(key, value));
        ASSERT_TRUE(agent.start(bin_dir() + "/vsxremoted", {"vsxremoted", "-p", "5"}, kAgentLog, sim_machine_env()));
        ASSERT_TRUE(eventually([&] { return children_of(agent.pid()).size() == 1; }, 20s)) << read_file(kAgentLog);
        child = children_of(agent.pid()).front();
    }
    void TearDown() override
    {
        if (agent.running()) {
            agent.signal(SIGTERM);
            agent.wait(20s);
        }
        if (child > 0 && alive(child))
            ::kill(child, SIGKILL);
    }
    std::vector<Answer> wait_answers(size_t n)
    {
        EXPECT_TRUE(eventually([&] { return answers().size() >= n; }, 20s)) << read_file(kAgentLog);
        return answers();
    }
};

TEST_F(PassThru, GetThroughSnmpd)
{
    ASSERT_TRUE(stack.start_snmpd());
    ASSERT_NO_FATAL_FAILURE(start());
    board_packet(kGetSysName, 7);
    const auto got = wait_answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].seq, 7);
    EXPECT_EQ(got[0].status, 0);
    EXPECT_EQ(got[0].length, 12 + got[0].hex.size() / 2);
    EXPECT_NE(got[0].hex.find("76737874657374"), std::string::npos) << "sysName vsxtest: " << got[0].hex;
    EXPECT_EQ(got[0].hex.substr(0, 2), "30") << "an SNMP message";
}

// An agent that never answers: the request comes back after 5 s with
// status -1; two packets in quick succession are each answered once.
TEST_F(PassThru, SilentAgentGetsTheRequestBack)
{
    const int silent = udp_socket("127.0.0.1", 161);
    ASSERT_GE(silent, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    board_packet(kGetSysName, 21);
    board_packet("3003020101", 22);
    sockaddr_in from{};
    EXPECT_EQ(receive(silent, &from), kGetSysName) << "the message reached port 161 unchanged";
    const auto got = wait_answers(2);
    ASSERT_EQ(got.size(), 2u);
    for (const Answer &a : got) {
        EXPECT_EQ(a.status, -1);
        const std::string &sent = a.seq == 21 ? kGetSysName : std::string("3003020101");
        EXPECT_EQ(a.hex, sent) << a.seq;
        EXPECT_EQ(a.length, sent.size() / 2 + 12);
    }
    EXPECT_NE(got[0].seq, got[1].seq);
    ::close(silent);
}

// At most 64 answers awaited at once: the packets beyond get their
// request back at once, before any of the 64 is given up.
TEST_F(PassThru, SixtyFourInFlight)
{
    const int silent = udp_socket("127.0.0.1", 161);
    ASSERT_GE(silent, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    for (long seq = 1; seq <= 66; ++seq)
        ASSERT_NO_FATAL_FAILURE(board_packet("3003020101", seq));
    ASSERT_TRUE(eventually([&] { return answers().size() == 66; }, 30s)) << answers().size();
    const auto got = answers();
    EXPECT_EQ(got[0].seq, 65);
    EXPECT_EQ(got[1].seq, 66);
    std::set<long> seen;
    for (const Answer &a : got) {
        EXPECT_EQ(a.status, -1);
        seen.insert(a.seq);
    }
    EXPECT_EQ(seen.size(), 66u) << "each answered once";
    ::close(silent);
}

// Nothing on port 161: the send is refused, the receive fails, the
// request goes back at once.
TEST_F(PassThru, NothingOnThePortGetsTheRequestBack)
{
    ASSERT_NO_FATAL_FAILURE(start());
    board_packet(kGetSysName, 3);
    const auto got = wait_answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].seq, 3);
    EXPECT_EQ(got[0].status, -1);
    EXPECT_EQ(got[0].hex, kGetSysName);
}

// The answer socket takes only the agent's datagram: one from 127.0.0.2
// to its port is not the answer.
TEST_F(PassThru, ForeignDatagramNotTaken)
{
    const int silent = udp_socket("127.0.0.1", 161);
    const int stranger = udp_socket("127.0.0.2", 0);
    ASSERT_GE(silent, 0);
    ASSERT_GE(stranger, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    board_packet(kGetSysName, 9);
    sockaddr_in from{};
    ASSERT_EQ(receive(silent, &from), kGetSysName);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK) << "sent from 127.0.0.1";
    const uint8_t bogus[] = {0xDE, 0xAD};
    ASSERT_EQ(::sendto(stranger, bogus, sizeof bogus, 0, reinterpret_cast<sockaddr *>(&from), sizeof from), 2);
    const uint8_t real[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    ASSERT_EQ(::sendto(silent, real, sizeof real, 0, reinterpret_cast<sockaddr *>(&from), sizeof from), 5);
    const auto got = wait_answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 0);
    EXPECT_EQ(got[0].hex, "3003020105");
    ::close(silent);
    ::close(stranger);
}

// Length words that leave no message or more than the area: dropped,
// logged, and the process goes on.
TEST_F(PassThru, BadLengthWordsDropped)
{
    ASSERT_NO_FATAL_FAILURE(start());
    board_packet(kGetSysName, 1, 0);
    board_packet(kGetSysName, 2, 4);
    board_packet(kGetSysName, 3, 5000);
    board_packet(kGetSysName, 4);
    wait_answers(1);
    ASSERT_NO_FATAL_FAILURE(board_packet("3003020101", 5));
    ASSERT_TRUE(eventually([&] { return answers().size() == 2; }, 20s));
    const auto all = answers();
    EXPECT_EQ(all[0].seq, 4);
    EXPECT_EQ(all[1].seq, 5);
    const std::string log = read_file(kAgentLog);
    for (const char *dropped : {"packet 1 of length 0 dropped", "packet 2 of length 4 dropped",
                                "packet 3 of length 5000 dropped"})
        EXPECT_NE(log.find(dropped), std::string::npos) << dropped << "\n" << log;
    EXPECT_TRUE(alive(child));
}

// An answer the board refuses: 4 tries, request 0x5A03, and TQM_RESET
// when that fails too; the loss is logged.
TEST_F(PassThru, AnswerSendFailures)
{
    ASSERT_NO_FATAL_FAILURE(start({{"board.answer_fail", "4"}}));
    board_packet(kGetSysName, 1);
    ASSERT_TRUE(eventually([&] { return board_number("quiesces") == 1; }, 20s)) << read_file(kAgentLog);
    EXPECT_EQ(board_number("answer_fail"), 0) << "all four tries";
    EXPECT_EQ(board_number("resets"), -1);
    EXPECT_TRUE(answers().empty());

    inject("board.answer_fail", "4");
    inject("board.quiesce_fail", "1");
    board_packet(kGetSysName, 2);
    ASSERT_TRUE(eventually([&] { return board_number("resets") == 1; }, 20s)) << read_file(kAgentLog);
    EXPECT_TRUE(eventually(
        [&] { return count_of(read_file(kAgentLog), "Unable to send the SNMP pass thru response\n") == 2; }, 10s));
    board_packet(kGetSysName, 3);
    const auto got = wait_answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].seq, 3);
}

// Failed waits: the node reopened after failures 1, 11, 21 and 31, the
// process on after 31 of them, ended after 32 with its line on standard
// output.
TEST_F(PassThru, WaitFailures)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const size_t opens = board_opens();
    inject("board.getpkt_fail", "31");
    ASSERT_TRUE(eventually([&] { return board_number("getpkt_fail") == 0; }, 20s));
    ASSERT_TRUE(eventually([&] { return board_opens() == opens + 4; }, 10s)) << board_opens() - opens;
    board_packet(kGetSysName, 1);
    ASSERT_EQ(wait_answers(1).size(), 1u);
    EXPECT_TRUE(alive(child));

    inject("board.getpkt_fail", "32");
    ASSERT_TRUE(eventually([&] { return !alive(child); }, 20s));
    EXPECT_EQ(count_of(read_file(kAgentLog), "vsxrb2 Get TQM packet returned: -1 errno = 5 - EXITING (2) \n"), 1u)
        << read_file(kAgentLog);
    EXPECT_EQ(board_opens(), opens + 8);
    EXPECT_TRUE(agent.running()) << "the agent goes on without it";
}

// SIGALRM only wakes the wait: no failure counted, no reopen.
TEST_F(PassThru, AlarmCountsNoFailure)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const size_t opens = board_opens();
    for (int n = 0; n < 40; ++n) {
        ASSERT_EQ(::kill(child, SIGALRM), 0);
        ::usleep(5000);
    }
    board_packet(kGetSysName, 1);
    ASSERT_EQ(wait_answers(1).size(), 1u);
    EXPECT_EQ(board_opens(), opens);
    EXPECT_TRUE(alive(child));
}

// SIGTERM to the process ends it alone: the agent keeps its files and its
// registration. Stopping the agent ends the process.
TEST(PassThruLife, EndsAloneAndWithTheAgent)
{
    install_board(Board::Model4);
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxremoted", {"vsxremoted", "-p", "1"}, kAgentLog, sim_machine_env()));
    ASSERT_TRUE(peer.wait_count(MAIL_REGISTER, 1, 20s)) << read_file(kAgentLog);
    ASSERT_EQ(children_of(agent.pid()).size(), 1u);
    const pid_t first = children_of(agent.pid()).front();
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return !alive(first); }, 10s));
    ::usleep(1500 * 1000);
    EXPECT_TRUE(agent.running());
    EXPECT_TRUE(fs::exists(kVtqm + "/misc"));
    EXPECT_TRUE(fs::exists(kVtqm + "/niccfg.2"));
    EXPECT_TRUE(peer.mail_of(MAIL_UNREGISTER).empty());
    agent.signal(SIGTERM);
    EXPECT_NE(agent.wait(20s), -1);

    // A second agent's process ends with its agent.
    install_board(Board::Model4);
    Child again;
    ASSERT_TRUE(again.start(bin_dir() + "/vsxremoted", {"vsxremoted", "-p", "1"}, kAgentLog, sim_machine_env()));
    ASSERT_TRUE(eventually([&] { return children_of(again.pid()).size() == 1; }, 20s));
    const pid_t second = children_of(again.pid()).front();
    again.signal(SIGTERM);
    EXPECT_NE(again.wait(20s), -1);
    EXPECT_TRUE(eventually([&] { return !alive(second); }, 10s));

    // An agent killed outright: its process ends at its next wake-up.
    install_board(Board::Model4);
    Child killed;
    ASSERT_TRUE(killed.start(bin_dir() + "/vsxremoted", {"vsxremoted", "-p", "1"}, kAgentLog, sim_machine_env()));
    ASSERT_TRUE(eventually([&] { return children_of(killed.pid()).size() == 1; }, 20s));
    const pid_t orphan = children_of(killed.pid()).front();
    killed.signal(SIGKILL);
    killed.wait(20s);
    EXPECT_TRUE(alive(orphan)) << "still waiting";
    ASSERT_EQ(::kill(orphan, SIGALRM), 0);
    EXPECT_TRUE(eventually([&] { return !alive(orphan); }, 10s));
}

}  // namespace
