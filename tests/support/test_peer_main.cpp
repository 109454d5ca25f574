// vsxtestpeer: the test peer as a program, for the demo and for trying an
// agent by hand. It plays the server family's peer manager: answers
// registrations and prints every message that reaches mailbox 1.
//   vsxtestpeer [-n traps] [-w seconds]
// ends after n traps (-n), after the given time (-w), or on SIGINT/SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "agentmsg.h"
#include "log.h"
#include "test_peer.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void print(const peer_mail &m)
{
    switch (m.command) {
    case MAIL_REGISTER:
        agentlog_fprintf(stdout, "registered %s (mailbox %d)\n", m.text().c_str(), m.sender);
        break;
    case MAIL_UNREGISTER:
        agentlog_fprintf(stdout, "unregistered %s (mailbox %d)\n", m.text().c_str(), m.sender);
        break;
    case MAIL_TRAP:
        agentlog_fprintf(stdout, "trap %d from mailbox %d on %s: %s\n", m.trap_number(), m.sender,
                         m.trap_object().c_str(), m.trap_text().c_str());
        break;
    default:
        agentlog_fprintf(stdout, "mail %d from mailbox %d, %d bytes\n", m.command, m.sender, m.length);
    }
}
}  // namespace

int main(int argc, char **argv)
{
    agentlog_init(argv[0]);
    long max_traps = -1, seconds = -1;
    for (int opt; (opt = getopt(argc, argv, "n:w:")) != -1;) {
        if (opt == 'n')
            max_traps = std::strtol(optarg, nullptr, 10);
        else if (opt == 'w')
            seconds = std::strtol(optarg, nullptr, 10);
        else {
            std::fprintf(stderr, "usage: %s [-n traps] [-w seconds]\n", argv[0]);
            return 2;
        }
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    TestPeer peer;
    if (!peer.start()) {
        agentlog_fprintf(stderr, "cannot create the mailbox queue\n");
        return 1;
    }
    agentlog_fprintf(stdout, "test peer listening on queue %d\n", peer.queue());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 1L << 30 : seconds);
    size_t shown = 0;
    long traps = 0;
    while (!g_stop && std::chrono::steady_clock::now() < until && (max_traps < 0 || traps < max_traps)) {
        auto all = peer.mail();
        for (; shown < all.size(); ++shown) {
            print(all[shown]);
            traps += all[shown].command == MAIL_TRAP;
        }
        usleep(20000);
    }
    peer.stop();
    return 0;
}
