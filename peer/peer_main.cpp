// The peer manager: start-up, the threads, the main thread's mailbox loop and
// the exit sequence. vsxdiskgated (storage build) and vsxhostgated (server
// build) come from this source.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "peer.h"
#include "snmp_glue.h"

namespace {

volatile sig_atomic_t g_exit_signal = 0;
int g_exit_count = 0;

void on_alarm(int) {}

// SIGINT, SIGTERM and SIGHUP only record the signal; the main thread runs
// the exit sequence, which sleeps, sends and logs.
void on_exit_signal(int sig)
{
    g_exit_signal = sig;
}

int set_signals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = SA_NOCLDSTOP;
    bool ok = sigaction(SIGCHLD, &sa, nullptr) == 0;
    sa.sa_flags = 0;   // no restart: the blocking receive must return
    sa.sa_handler = on_alarm;
    ok = ok && sigaction(SIGALRM, &sa, nullptr) == 0;
    sa.sa_handler = on_exit_signal;
    ok = ok && sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0 &&
         sigaction(SIGHUP, &sa, nullptr) == 0;
    if (!ok) {
        agentlog_fprintf(stderr, "%s: Can't init signal: %d  (PEER3009)\n", PEER_PROG, errno);
        return -1;
    }
    return 0;
}

int do_init()
{
    umask(0);
    setpriority(PRIO_PROCESS, 0, -20);
    read_trapemail_lines(VSX_CONF_FILE);
    // The traps a killed predecessor left in its queue are taken over before
    // the queue is made anew.
    const bool ipc = vipc_init() == 0;
    if (ipc)
        take_over_stale_traps();
    if (!ipc || (peer_queue = vipc_create_mbox(1, 100, VSX_PEER_NAME)) < 0) {
        agentlog_fprintf(stderr, "%s: Can't init Varden IPC  (PEER3007)\n", PEER_PROG);
        return -1;
    }
    if constexpr (VSX_STORAGE_BUILD)
        agentlog_fprintf(stderr, "%s: peer_mbox %ld created successfully.\n", PEER_PROG, static_cast<long>(peer_queue));
    if (set_signals() != 0)
        return -1;
    if constexpr (VSX_STORAGE_BUILD)
        agentlog_fprintf(stderr, "%s: set_signals successful.\n", PEER_PROG);
    // Relative object keys are read from the registry root; it is made here
    // when no agent has made it yet.
    make_path(VSX_REGISTRY_ROOT, 1);
    if (chdir(VSX_REGISTRY_ROOT) != 0)
        agentlog_fprintf(stderr, "%s: Can't %s file: %s (PEER3020)\n", PEER_PROG, "chdir", VSX_REGISTRY_ROOT);
    agentlog_fprintf(stderr, "Started Varden %s Agents Peer Manager\n", PEER_FAMILY_WORD);
    return 0;
}

[[noreturn]] void exit_sequence()
{
    ++g_exit_count;
    sleep(1);
    agentlog_fprintf(stdout, "Terminating Varden %s Agents Peer Manager...\n", PEER_FAMILY_WORD);
    router_shutdown();
    mail_all_agents(MAIL_STOP);
    sleep(1);
    handle_last_traps();
    // 0 is a queue id like any other (the first queue the system hands out).
    if (peer_queue >= 0)
        vipc_delete_mbox(peer_queue);
    agentlog_fprintf(stdout, "%s Done.\n\n", PEER_TAG);
    std::exit(1);
}

// The SNMP thread: registers the family's groups with the extension, which
// starts the request thread; it stays there for good.
void *snmp_t_main(void *)
{
    sigset_t all;
    if (sigfillset(&all) != 0) {
        agentlog_fprintf(stderr, "snmp_t_main: sigfillset call failed.\n");
        return nullptr;
    }
    if (pthread_sigmask(SIG_BLOCK, &all, nullptr) != 0) {
        agentlog_fprintf(stderr, "shutdown_t_main: pthread_sigmask call failed.\n");
        return nullptr;
    }
    router_register_groups(VSX_PEER_NAME, peer_groups, RequestReceived);
    g_exit_signal = SIGTERM;   // the registration returned: end the program
    return nullptr;
}

}  // namespace

int main(int, char **argv)
{
    init_snmp_appname(VSX_PEER_NAME);
    peer_pid = static_cast<int32_t>(getpid());
    vipc_set_own_mbox(peer_pid);
    if (agentlog_init(argv[0]) != 0) {
        std::fprintf(stderr, "%s: agentlog_init call failed!\n", argv[0]);
        return 1;
    }
    if (get_mib_defs() != 0)
        agentlog_fprintf(stderr, "get_mib_defs call failed.\n");
    if (do_init() != 0) {
        agentlog_fprintf(stderr, "%s: do_init call failed!\n", argv[0]);
        return 1;
    }
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The SNMP thread does little; a small stack, with room for the log's
    // formatting and for sanitizer builds.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    if (pthread_create(&thread, &attr, snmp_t_main, nullptr) != 0) {
        agentlog_fprintf(stderr, "pthread_create (snmp_t_main) call failed\n");
        return 1;
    }
    pthread_attr_destroy(&attr);

    for (;;) {
        if (g_exit_signal != 0)
            exit_sequence();
        int rc = read_mail(0, 0, -1, 0);
        if (rc == 1 || rc == -1)
            exit_sequence();
    }
}
