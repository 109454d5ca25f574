// The whole stack of both families on the simulated server, under a steady
// load: snmptrapd, snmpd, vsxagentx, both peer managers, every hardware
// agent and a minimal agent per family that sends a trap every second, with
// a walk of the enterprise subtree every second and a fault of the remote
// management board (trap 9003) every few seconds. Each daemon in turn is
// killed with SIGKILL at a random moment and started again as an operator
// would. After each restart the walk answers again within 30 seconds and
// matches the walk before the kill; at the end every trap the minimal agents
// gave their skeleton arrived by the peer managers' e-mail command or by the
// agents' own mail, none twice on one path, and snmptrapd got no trap more
// than the peer managers handled; the board agent's traps are accounted by
// their number.
//
// VSX_KILL_SEED=N replays the random moments of an earlier run (the seed is
// printed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "eventually.h"
#include "mail_spool.h"
#include "sim_machine.h"
#include "stack.h"
#include "walk.h"

namespace {

using namespace std::chrono_literals;

// The daemons of the stack, in the order they are killed. The agents start
// after both peer managers; the minimal agents account for their traps
// (-K). A new agent is one line here, among the agents of its family, and
// its program in the test's dependencies (CMakeLists.txt).
enum class Kind { agent, peer, agentx, snmpd };

struct Daemon {
    const char *program;
    Kind kind;
    const char *family;   // "server" or "storage"; "" for vsxagentx and snmpd
    std::vector<std::string> args;
};

const std::vector<Daemon> kDaemons = {
    {"vsxinventd", Kind::agent, "server", {"-p", "1"}},
    {"vsxenvmond", Kind::agent, "server", {"-p", "1"}},
    {"vsxremoted", Kind::agent, "server", {"-p", "1"}},
    {"vsxminid", Kind::agent, "server", {"-p", "1", "-T", "1", "-K"}},
    {"vsxarrayd", Kind::agent, "storage", {"-p", "1"}},
    {"vsxfibred", Kind::agent, "storage", {"-p", "1"}},
    {"vsxscsimond", Kind::agent, "storage", {"-p", "1"}},
    {"vsxidemond", Kind::agent, "storage", {"-p", "1"}},
    {"vsxminid-storage", Kind::agent, "storage", {"-p", "1", "-T", "1", "-K"}},
    {"vsxhostgated", Kind::peer, "server", {}},
    {"vsxdiskgated", Kind::peer, "storage", {}},
    {"vsxagentx", Kind::agentx, "", {}},
    {"snmpd", Kind::snmpd, "", {}},
};

// The board's status flags with the bad-login bit beside the default
// battery, keyboard and mouse bits.
constexpr unsigned kBadLoginFlags = 0xE1;
const std::string kBadLoginSent = "vsxremoted : unauthorised login trap sent \n";

const std::vector<std::string> kSnmpdConf = {"trapcommunity public", "trapsink 127.0.0.1 public"};
// The peer managers' e-mail command appends each trap text here.
const std::string kTrapEmailLog = "/tmp/trapemail.log";
constexpr auto kRecovery = 30s;

std::string peer_of(const std::string &family)
{
    return family == "server" ? "vsxhostgated" : "vsxdiskgated";
}

// The peer manager's line for an agent, the name right-aligned in 15 columns.
std::string connect_line(const std::string &program)
{
    return "Connect agent:     " + std::string(program.size() < 15 ? 15 - program.size() : 0, ' ') + program;
}

size_t log_count(const std::string &program, const std::string &what)
{
    return count_of(read_file(Stack::log_path(program)), what);
}

// On the simulated server nothing that is walked changes by itself, except
// the board's network interface counters, which move on every poll, and the
// bus utilization averages, which fill in as the health agent's minutes
// pass and start again when it is restarted: the walks compared leave those
// tables out.
using Walk = std::map<std::string, std::string>;
const std::string kMovingValues[] = {".9.2.5.2.", ".6.2.8."};

Walk steady_values(Walk walk)
{
    std::erase_if(walk, [](const auto &row) {
        for (const std::string &prefix : kMovingValues)
            if (row.first.starts_with(prefix))
                return true;
        return false;
    });
    return walk;
}

std::string diff(const Walk &before, const Walk &after)
{
    std::ostringstream out;
    int shown = 0;
    for (const auto &[oid, value] : before) {
        auto it = after.find(oid);
        if (it == after.end() || it->second != value) {
            if (++shown <= 12)
                out << "  " << oid << ": " << value << " -> " << (it == after.end() ? "(missing)" : it->second)
                    << "\n";
        }
    }
    for (const auto &[oid, value] : after)
        if (before.find(oid) == before.end() && ++shown <= 12)
            out << "  " << oid << ": (new) " << value << "\n";
    out << "  " << shown << " differences, " << before.size() << " and " << after.size() << " rows\n";
    return out.str();
}

// The traps a minimal agent's log says it gave its skeleton: "poll 3 pid 812".
std::vector<std::string> given_traps(const std::string &program)
{
    std::vector<std::string> out;
    std::istringstream in(read_file(Stack::log_path(program)));
    const std::string tag = program + ": trap 9001 given: ";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(tag);
        if (at != std::string::npos)
            out.push_back(line.substr(at + tag.size()));
    }
    return out;
}

class KillAnyDaemon : public ::testing::Test {
protected:
    Stack stack;
    std::map<std::string, Child> agents;
    MailSpool mail;
    std::mt19937 random;

    void SetUp() override
    {
        const char *seed_text = std::getenv("VSX_KILL_SEED");
        const unsigned seed =
            seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : std::random_device{}();
        std::cout << "VSX_KILL_SEED=" << seed << std::endl;
        random.seed(seed);
        install_machine("server");
        std::ofstream("/opt/varden/vsx.conf") << "trapemail cat >> " << kTrapEmailLog << "\n";
        mail.mark();
    }

    std::chrono::milliseconds pause(int low_ms, int high_ms)
    {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(low_ms, high_ms)(random));
    }

    std::string logs()
    {
        std::string out;
        for (const char *program : {"vsxhostgated", "vsxdiskgated", "vsxagentx"})
            out += std::string("--- ") + program + ":\n" + read_file(Stack::log_path(program));
        return out;
    }

    bool start_peer(const std::string &family)
    {
        const std::string program = peer_of(family);
        const size_t started = log_count(program, "Started Varden");
        return stack.start_peer(family, sim_machine_env()) &&
               eventually([&] { return log_count(program, "Started Varden") > started; }, 30s);
    }

    bool start_agent(const Daemon &d)
    {
        std::vector<std::string> argv = {d.program};
        argv.insert(argv.end(), d.args.begin(), d.args.end());
        return agents[d.program].start(bin_dir() + "/" + d.program, argv, Stack::log_path(d.program),
                                       sim_machine_env());
    }

    bool start(const Daemon &d)
    {
        switch (d.kind) {
        case Kind::agent:
            return start_agent(d);
        case Kind::peer:
            return start_peer(d.family);
        case Kind::agentx:
            return stack.start_agentx();
        case Kind::snmpd:
            return stack.start_snmpd(kSnmpdConf);
        }
        return false;
    }

    Child &child(const Daemon &d)
    {
        switch (d.kind) {
        case Kind::agent:
            return agents[d.program];
        case Kind::peer:
            return stack.peer(d.family);
        case Kind::agentx:
            return stack.agentx();
        case Kind::snmpd:
            break;
        }
        return stack.snmpd();
    }

    Walk walk() { return steady_values(walk_values(stack, "")); }

    // Waits until four walks, each more than a poll after the last, agree
    // (the agents have published what they found) and returns that walk.
    Walk settled_walk(std::chrono::seconds timeout)
    {
        Walk last = walk();
        int same = 0;
        eventually(
            [&] {
                std::this_thread::sleep_for(1500ms);
                Walk now = walk();
                same = !now.empty() && now == last ? same + 1 : 0;
                last = std::move(now);
                return same >= 3;
            },
            timeout, 0ms);
        return last;
    }
};

TEST_F(KillAnyDaemon, EveryDaemonKilledInTurnLosesNoTrap)
{
    ASSERT_TRUE(stack.start_snmptrapd(162));
    ASSERT_TRUE(stack.start_snmpd(kSnmpdConf)) << read_file(Stack::log_path("snmpd"));
    ASSERT_TRUE(stack.start_agentx()) << read_file(Stack::log_path("vsxagentx"));
    ASSERT_TRUE(start_peer("server")) << logs();
    ASSERT_TRUE(start_peer("storage")) << logs();
    for (const Daemon &d : kDaemons)
        if (d.kind == Kind::agent) {
            ASSERT_TRUE(start_agent(d)) << d.program;
        }
    for (const Daemon &d : kDaemons)
        if (d.kind == Kind::agent) {
            ASSERT_TRUE(eventually([&] { return log_count(peer_of(d.family), connect_line(d.program)) >= 1; }, 60s))
                << d.program << " not connected\n"
                << read_file(Stack::log_path(d.program)) << logs();
        }

    const Walk reference = settled_walk(90s);
    ASSERT_GT(reference.size(), 100u) << logs();
    for (const char *group : {".1.", ".2.", ".3.", ".5.", ".6.", ".9."})
        EXPECT_TRUE(has_prefix(reference, group)) << "group " << group << " missing from the walk";

    // The steady load: a walk every second beside the minimal agents' traps,
    // and every few seconds a fault of the hardware: unauthorised logins on
    // the remote management board, whose agent clears the board's bit and
    // sends trap 9003 (nothing walked changes with it).
    std::atomic<bool> walking{true};
    std::atomic<int> walks{0};
    std::atomic<int> faults{0};
    std::jthread walker([&] {
        while (walking) {
            walk_values(stack, "");
            ++walks;
            std::this_thread::sleep_for(1s);
        }
    });
    std::mt19937 fault_random(random());
    std::jthread faulter([&] {
        while (walking) {
            if (sim_inject("board.flags", std::to_string(kBadLoginFlags)) == 0)
                ++faults;
            std::this_thread::sleep_for(std::chrono::milliseconds(
                std::uniform_int_distribution<int>(3000, 5000)(fault_random)));
        }
    });

    for (const Daemon &d : kDaemons) {
        SCOPED_TRACE(d.program);
        std::this_thread::sleep_for(pause(500, 4000));
        const Walk before = walk();
        EXPECT_EQ(before, reference) << diff(reference, before);
        Child &c = child(d);
        ASSERT_TRUE(c.signal(SIGKILL)) << d.program;
        ASSERT_NE(c.wait(10s), -1) << d.program;
        // The operator notices; meanwhile the minimal agents send a trap or two.
        std::this_thread::sleep_for(pause(1000, 3000));
        ASSERT_TRUE(start(d)) << d.program << "\n" << read_file(Stack::log_path(d.program)) << logs();
        const auto restarted = std::chrono::steady_clock::now();
        Walk now;
        const bool back = eventually(
            [&] {
                now = walk();
                return now == before;
            },
            kRecovery, 500ms);
        EXPECT_TRUE(back) << d.program << ": the walk did not come back within 30 s\n"
                          << diff(before, now) << logs();
        std::cout << d.program << ": walk back after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          restarted)
                         .count()
                  << " ms" << std::endl;
    }
    walking = false;
    walker.join();
    faulter.join();
    EXPECT_GT(walks.load(), 0);

    // The minimal agents stop; what they gave must then be accounted for.
    for (const char *program : {"vsxminid", "vsxminid-storage"}) {
        Child &c = agents[program];
        ASSERT_TRUE(c.signal(SIGTERM));
        ASSERT_NE(c.wait(20s), -1) << program;
    }
    std::vector<std::string> given;
    for (const char *program : {"vsxminid", "vsxminid-storage"})
        for (std::string &t : given_traps(program))
            given.push_back(std::move(t));
    ASSERT_GT(given.size(), 20u);

    auto by_peer = [](const std::string &text) {
        return count_of(read_file(kTrapEmailLog), "Trap-ID=9001\n\n" + text + "\n");
    };
    auto by_agent = [&](const std::string &text) {
        size_t n = 0;
        for (const std::string &body : mail.bodies())
            n += count_of(body, "Trap-ID=9001\n\n" + text + "\n");
        return n;
    };
    auto lost = [&] {
        std::vector<std::string> out;
        for (const std::string &t : given)
            if (by_peer(t) + by_agent(t) == 0)
                out.push_back(t);
        return out;
    };
    eventually([&] { return lost().empty(); }, 30s, 500ms);
    std::ostringstream missing;
    for (const std::string &t : lost())
        missing << "  " << t << "\n";
    EXPECT_TRUE(lost().empty()) << "traps lost of " << given.size() << ":\n" << missing.str() << logs();

    size_t peer_path = 0, agent_path = 0;
    for (const std::string &t : given) {
        EXPECT_LE(by_peer(t), 1u) << t << " twice through a peer manager";
        EXPECT_LE(by_agent(t), 1u) << t << " twice by the agent's mail";
        peer_path += by_peer(t);
        agent_path += by_agent(t);
    }
    // snmptrapd gets one trap per trap a peer manager handled, never more.
    const size_t handled = count_of(read_file(kTrapEmailLog), "Trap-ID=9001\n\n");
    eventually([&] { return Stack::received_traps_of(9001).size() >= handled; }, 10s);
    const size_t at_trapd = Stack::received_traps_of(9001).size();
    EXPECT_LE(at_trapd, handled);
    // The board agent logs each trap 9003 it sends; each came through a
    // peer manager or by its mail, none more often than sent.
    const size_t logins = log_count("vsxremoted", kBadLoginSent);
    size_t logins_mailed = 0;
    for (const std::string &body : mail.bodies())
        logins_mailed += count_of(body, "Trap-ID=9003\n\n");
    eventually([&] { return count_of(read_file(kTrapEmailLog), "Trap-ID=9003\n\n") + logins_mailed >= logins; },
               10s);
    const size_t logins_by_peer = count_of(read_file(kTrapEmailLog), "Trap-ID=9003\n\n");
    EXPECT_GE(logins, static_cast<size_t>(faults.load()) / 2) << "the board agent saw the faults";
    EXPECT_GE(logins_by_peer + logins_mailed, logins);
    EXPECT_LE(logins_by_peer, logins);
    EXPECT_LE(logins_mailed, logins);
    EXPECT_LE(Stack::received_traps_of(9003).size(), logins_by_peer);

    const size_t taken_over = count_of(read_file(Stack::log_path("vsxhostgated")) +
                                           read_file(Stack::log_path("vsxdiskgated")),
                                       "taken over from the last run");
    std::cout << taken_over << " peer manager starts took traps over; " << given.size() << " traps given, " << peer_path << " through the peer managers, " << agent_path
              << " by the agents' mail; " << handled << " handled by the peer managers, " << at_trapd
              << " at snmptrapd; " << faults.load() << " board faults, " << logins << " traps 9003 sent, "
              << logins_by_peer << " through the peer manager, " << logins_mailed << " by the agent's mail"
              << std::endl;
}

}  // namespace
