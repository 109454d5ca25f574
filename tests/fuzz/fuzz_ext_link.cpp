// libFuzzer target: the extension's side of the router link. The
// extension's own link and group bridge run in-process, driven by
// vsxagentx's own main-loop step (main_loop_step), over a Net-SNMP agent in
// this process: a master agent at 127.0.0.1:kSnmpPort instead of snmpd, so
// the groups are registered with the local registry and requests reach the
// handler as snmpd's do, delegated. The target plays three peer managers
// on local ports and sends the base port a few datagrams of any bytes and
// length, each taken by one loop step as the daemon takes it. Then one SNMP
// GET, GETNEXT or SET goes to the agent from a client session, and loop
// steps run until the client has its answer; every request reaching a peer
// manager is answered with the rest of the input as its response datagram,
// or not at all when the input has no bytes left. When a request waits at a
// peer manager that answered nothing usable, the bridge's time-out is run
// at once (its deadline as the time). A request never answered aborts.
// Runs inside vsxns.
//
// Input: a count byte, then per datagram one byte (bits 0-1: which peer
// manager sends it; bits 2-4: shape it as a registration, an unregistration
// or a response with a sound type and group, bits 5-7 the group), two bytes
// of length and the bytes; then the request's byte (bits 1-4: the group; bit
// 5 clear: a GET, or with bit 0 a GETNEXT, bit 6 asked at the group's root,
// bit 7 a second varbind in the group; bit 5 set: a SET, bits 1-3 its
// value's type, bit 6 a value too long for the link (not for an IpAddress,
// always 4 bytes over SNMP), bit 7 the SET failing after its check, at a
// varbind of another subtree) and the response's bytes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "fuzz_registry.h"
#include "fuzz_udp.h"
#include "group_bridge.h"
#include "main_loop.h"
#include "peer_link.h"

namespace {

constexpr int kBase = ROUTER_DEFAULT_BASE_PORT;
constexpr int kPeerPorts[] = {kBase + 1, kBase + 3, kBase + 40};
constexpr int kGroups[] = {1, 2, 6, 9, 3, 5, 7, 8, 14, 16, 0, 255, 256, -1, 11, 12};
constexpr int kSnmpPort = 16161;
// A subtree of another module's, whose SET fails in its ACTION phase.
constexpr oid kFailingRoot[] = {1, 3, 6, 1, 3, 9999};
// Loop steps after which a request still unanswered is a hang.
constexpr int kMostSteps = 10000;

int g_peers[3] = {-1, -1, -1};
PeerLink *g_link = nullptr;
GroupBridge *g_bridge = nullptr;
netsnmp_session *g_client = nullptr;
int g_answers = 0;                 // answers the client had to its requests
std::vector<uint8_t> g_answer;     // what the peer managers answer each request with

int on_client_answer(int op, netsnmp_session *, int, netsnmp_pdu *, void *)
{
    if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE)
        ++g_answers;
    return 1;
}

int fail_action(netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,
                netsnmp_request_info *requests)
{
    if (reqinfo->mode == MODE_SET_ACTION)
        netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_GENERR);
    return SNMP_ERR_NOERROR;
}

bool readable(int fd)
{
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
}

// The peer managers: every request that reached one is answered with the
// input's response (none when it is empty). Returns the answers sent.
int peers_answer()
{
    int sent = 0;
    for (int fd : g_peers) {
        router_msg req;
        for (ssize_t n; (n = recv(fd, &req, sizeof req, MSG_DONTWAIT)) >= 0;)
            if (n == static_cast<ssize_t>(sizeof req) && req.type == ROUTER_REQUEST && !g_answer.empty() &&
                fuzz::send_to(fd, kBase, g_answer.data(), g_answer.size()))
                ++sent;
    }
    return sent;
}

// One step of the extension's main loop, without waiting.
void step()
{
    main_loop_step(*g_link, *g_bridge, nullptr, std::chrono::nanoseconds::zero());
}

// Sends the base port a datagram and lets the main loop take it.
void deliver(int peer, const void *bytes, size_t n)
{
    fuzz::send_to(g_peers[peer], kBase, bytes, n);
    pollfd pfd{g_link->fd(), POLLIN, 0};
    poll(&pfd, 1, 1000);
    step();
}

void shape(std::vector<uint8_t> &datagram, uint8_t how, int port)
{
    const int kind = (how >> 2) & 7;
    if (kind == 0 || kind > 3)
        return;
    if (datagram.size() < ROUTER_MSG_SIZE)
        datagram.resize(ROUTER_MSG_SIZE);
    router_msg msg;
    std::memcpy(&msg, datagram.data(), sizeof msg);
    const int group = kGroups[(how >> 5) & 7];
    if (kind == 1) {
        msg.type = ROUTER_REGISTER;
        msg.reg.group = group;
        msg.reg.port = port;
        msg.reg.app_name[sizeof msg.reg.app_name - 1] = '\0';
    } else if (kind == 2) {
        msg.type = ROUTER_UNREGISTER;
        msg.unreg.group = group;
    } else {
        msg.type = ROUTER_RESPONSE;
    }
    std::memcpy(datagram.data(), &msg, sizeof msg);
}

// The request the byte ask chooses, on group.
netsnmp_pdu *make_pdu(uint8_t ask, int group)
{
    oid name[] = {1, 3, 6, 1, 4, 1, 30187, static_cast<oid>(group), 1, 1, 0};
    if ((ask & 0x20) == 0) {
        netsnmp_pdu *pdu = snmp_pdu_create((ask & 1) ? SNMP_MSG_GETNEXT : SNMP_MSG_GET);
        snmp_add_null_var(pdu, name, (ask & 0x40) ? 8 : OID_LENGTH(name));
        if (ask & 0x80) {
            name[9] = 2;
            snmp_add_null_var(pdu, name, OID_LENGTH(name));
        }
        return pdu;
    }
    // A SET of a value of the type the bits choose; with bit 7 a varbind of
    // another subtree fails it after the peer manager took its part.
    static const u_char types[] = {ASN_INTEGER, ASN_OCTET_STR, ASN_IPADDRESS, ASN_OBJECT_ID,
                                   ASN_COUNTER, ASN_GAUGE,     ASN_TIMETICKS, ASN_NULL};
    const u_char type = types[(ask >> 1) & 7];
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_SET);
    static const uint8_t value[sizeof(oid) * 80] = {};
    const long number = 7;
    if (type == ASN_INTEGER || type == ASN_COUNTER || type == ASN_GAUGE || type == ASN_TIMETICKS)
        snmp_pdu_add_variable(pdu, name, OID_LENGTH(name), type, &number, sizeof number);
    else if (type == ASN_OBJECT_ID)
        snmp_pdu_add_variable(pdu, name, OID_LENGTH(name), type, value, (ask & 0x40) ? sizeof value : 4 * sizeof(oid));
    else if (type == ASN_NULL)
        snmp_pdu_add_variable(pdu, name, OID_LENGTH(name), type, nullptr, 0);
    else if (type == ASN_IPADDRESS)   // the agent drops a message with an address of another length
        snmp_pdu_add_variable(pdu, name, OID_LENGTH(name), type, value, 4);
    else
        snmp_pdu_add_variable(pdu, name, OID_LENGTH(name), type, value, (ask & 0x40) ? sizeof value : 4);
    if (ask & 0x80) {
        oid other[OID_LENGTH(kFailingRoot) + 1];
        std::memcpy(other, kFailingRoot, sizeof kFailingRoot);
        other[OID_LENGTH(kFailingRoot)] = 0;
        snmp_pdu_add_variable(pdu, other, OID_LENGTH(other), ASN_INTEGER, &number, sizeof number);
    }
    return pdu;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("MIBS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    const std::string listen = "udp:127.0.0.1:" + std::to_string(kSnmpPort);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS, listen.c_str());
    init_agent("vsxfuzz");
    init_snmp("vsxfuzz");
    // The client's community, which may read and write everything.
    static char access[] = "rwcommunity public 127.0.0.1";
    netsnmp_config(access);
    fuzz::must(init_master_agent() == 0, "the SNMP agent port");
    netsnmp_register_handler(netsnmp_create_handler_registration("fuzz_failing", fail_action, kFailingRoot,
                                                                 OID_LENGTH(kFailingRoot), HANDLER_CAN_RWRITE));
    static PeerLink link;
    fuzz::must(link.open(kBase), "the base port");
    static GroupBridge bridge(link);
    g_link = &link;
    g_bridge = &bridge;
    for (int i = 0; i < 3; ++i)
        g_peers[i] = fuzz::udp_socket(kPeerPorts[i]);

    netsnmp_session session;
    snmp_sess_init(&session);
    session.peername = const_cast<char *>(listen.c_str());
    session.version = SNMP_VERSION_2c;
    static char community[] = "public";
    session.community = reinterpret_cast<u_char *>(community);
    session.community_len = std::strlen(community);
    session.timeout = 60L * 1000000;   // never: every answer is awaited by the target
    session.retries = 0;
    session.callback = on_client_answer;
    g_client = snmp_open(&session);
    fuzz::must(g_client != nullptr, "the SNMP client session");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::input in{data, size};
    const int count = in.byte() % 7;
    for (int d = 0; d < count; ++d) {
        const uint8_t how = in.byte();
        const int peer = (how & 3) % 3;
        std::vector<uint8_t> datagram = in.take(in.u16() % 1600);
        shape(datagram, how, kPeerPorts[peer]);
        deliver(peer, datagram.data(), datagram.size());
    }

    // One request to a group, served at the first peer manager's port (a
    // registration of any other port would leave the request unanswered
    // until the time-out).
    const uint8_t ask = in.byte();
    const int group = kGroups[(ask >> 1) & 15];
    if (group < 1 || group > kMaxGroup)
        return 0;   // refused as a registration: asked at no peer manager's port
    router_msg reg{};
    reg.type = ROUTER_REGISTER;
    std::snprintf(reg.reg.app_name, sizeof reg.reg.app_name, "Server_Peer");
    reg.reg.port = kPeerPorts[0];
    reg.reg.group = group;
    deliver(0, &reg, sizeof reg);
    g_answer = in.rest();

    const int answers = g_answers;
    if (snmp_send(g_client, make_pdu(ask, group)) == 0) {
        std::fprintf(stderr, "cannot send the request\n");
        std::abort();
    }
    for (int steps = 0; g_answers == answers; ++steps) {
        if (steps == kMostSteps) {
            std::fprintf(stderr, "the request was not answered after %d loop steps\n", kMostSteps);
            std::abort();
        }
        step();
        // A peer manager that had nothing to say and a request still waiting
        // for it: its time runs out now.
        if (peers_answer() == 0 && !readable(g_link->fd()) &&
            g_bridge->next_deadline() != GroupBridge::clock_type::time_point::max())
            g_bridge->expire(g_bridge->next_deadline());
    }
    return 0;
}
