// vsxagentx: an AgentX subagent of snmpd that carries SNMP requests on the
// peer managers' MIB groups over the UDP router link.
//
//   vsxagentx [-x AGENTX_SOCKET] [-c VSX_CONF]
//
// Runs in the foreground and logs on standard error. Peer managers register
// their groups at 127.0.0.1 on the base port ("vsxXSocketBase" of VSX_CONF);
// each group becomes a subtree 1.3.6.1.4.1.30187.<group> of snmpd. When the
// connection with snmpd is lost it is opened again, and Net-SNMP registers
// the subtrees anew. SIGTERM or SIGINT end it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>

#include "group_bridge.h"
#include "log.h"
#include "main_loop.h"
#include "peer_link.h"
#include "router.h"

namespace {

constexpr char kAppType[] = "vsxagentx";
// Seconds between AgentX pings, and between attempts to reach snmpd again.
constexpr int kPingInterval = 1;

volatile sig_atomic_t g_stop = 0;
bool g_connected = false;
std::string g_agentx_socket;
GroupBridge *g_bridge = nullptr;
std::string g_snmp_log;   // Net-SNMP's text not yet ended by a newline

void on_stop_signal(int)
{
    g_stop = 1;
}

// Net-SNMP's own messages, one log line each.
int on_snmp_log(int, int, void *serverarg, void *)
{
    const auto *m = static_cast<const snmp_log_message *>(serverarg);
    if (m == nullptr || m->msg == nullptr)
        return 0;
    g_snmp_log += m->msg;
    for (size_t nl; (nl = g_snmp_log.find('\n')) != std::string::npos;) {
        if (nl > 0)
            agentlog_fprintf(stderr, "net-snmp: %s\n", g_snmp_log.substr(0, nl).c_str());
        g_snmp_log.erase(0, nl + 1);
    }
    return 0;
}

int on_connected(int, int, void *, void *)
{
    g_connected = true;
    agentlog_fprintf(stderr, "connected to snmpd at %s; %zu groups registered\n", g_agentx_socket.c_str(),
                     g_bridge ? g_bridge->group_count() : 0);
    return 0;
}

int on_disconnected(int, int, void *, void *)
{
    if (g_connected && !g_stop)
        agentlog_fprintf(stderr, "lost the connection to snmpd at %s; trying again every %d s\n",
                         g_agentx_socket.c_str(), kPingInterval);
    g_connected = false;
    return 0;
}

void usage(FILE *to)
{
    std::fprintf(to, "usage: vsxagentx [-x AGENTX_SOCKET] [-c VSX_CONF]\n");
}

// Asks every peer manager that may be running to register its groups again.
void send_reregister(PeerLink &link)
{
    router_msg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.type = ROUTER_REREGISTER;
    std::string ports;
    for (int group : kPeerGroups) {
        const int port = link.base_port() + group;
        if (port > 65535)
            continue;
        link.send(port, msg);
        ports += (ports.empty() ? "" : " ") + std::to_string(port);
    }
    agentlog_fprintf(stderr, "asked the peer managers to register again (ports %s)\n", ports.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    agentlog_init(argv[0]);
    const char *agentx_socket = nullptr;
    const char *conf = ROUTER_CONF_FILE;
    for (int opt; (opt = getopt(argc, argv, "x:c:h")) != -1;) {
        switch (opt) {
        case 'x':
            agentx_socket = optarg;
            break;
        case 'c':
            conf = optarg;
            break;
        case 'h':
            usage(stdout);
            return 0;
        default:
            usage(stderr);
            return 2;
        }
    }
    if (optind != argc) {
        usage(stderr);
        return 2;
    }
    g_agentx_socket = agentx_socket ? agentx_socket : NETSNMP_AGENTX_SOCKET;

    // SIGTERM and SIGINT are let through only while waiting in select, so
    // the flag is always seen.
    sigset_t stop_signals, wait_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
    sigdelset(&wait_mask, SIGTERM);
    sigdelset(&wait_mask, SIGINT);
    struct sigaction sa{};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);   // snmpd may go away under a write

    const int base_port = read_socket_base(conf);
    PeerLink link;
    if (!link.open(base_port))
        return 1;
    GroupBridge bridge(link);
    g_bridge = &bridge;

    // Net-SNMP: a subagent that reads no configuration or MIB files, keeps no
    // state on disk, runs its alarms from this loop and logs through us.
    setenv("MIBS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, on_snmp_log, nullptr);
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_INFO);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, on_connected, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, on_disconnected, nullptr);

    init_agent(kAppType);
    // After init_agent, which sets the AgentX defaults.
    if (agentx_socket != nullptr)
        netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, agentx_socket);
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, kPingInterval);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_CONNECTION_WARNINGS, 1);
    // Offered to snmpd when the session opens: a request may take as long
    // as a peer manager has to answer, and a little more.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_TIMEOUT,
                       static_cast<int>(kAnswerLimit.count() / 1000 + 5) * ONE_SEC);
    agentlog_fprintf(stderr, "started: AgentX socket %s, base port %d (from %s)\n", g_agentx_socket.c_str(),
                     base_port, conf);
    init_snmp(kAppType);   // connects to snmpd
    if (!g_connected)
        agentlog_fprintf(stderr, "snmpd is not reachable at %s; trying again every %d s\n", g_agentx_socket.c_str(),
                         kPingInterval);
    send_reregister(link);

    while (!g_stop)
        if (!main_loop_step(link, bridge, &wait_mask))
            break;

    agentlog_fprintf(stderr, "stopping\n");
    snmp_shutdown(kAppType);
    agentlog_fprintf(stderr, "stopped\n");
    return 0;
}
