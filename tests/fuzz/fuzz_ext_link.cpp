// libFuzzer target: the extension's side of the router link. The
// extension's own link and group bridge run in-process over a Net-SNMP agent
// registry (no snmpd: the groups are registered with the local registry);
// the target plays three peer managers on local ports and sends the base
// port a few datagrams of any bytes and length, each taken at once as the
// main loop takes them (drain, then the queued registrations applied). Then
// one GET or GETNEXT goes through the registry to the handler of a group,
// (or a SET through its phases), and the peer manager serving it answers with the rest of the input as its
// response datagram (followed by an error response, so that a response the
// extension refuses does not leave it waiting). Runs inside vsxns.
//
// Input: a count byte, then per datagram one byte (bits 0-1: which peer
// manager sends it; bits 2-4: shape it as a registration, an unregistration
// or a response with a sound type and group, bits 5-7 the group), two bytes
// of length and the bytes; then the request's byte (bits 1-4: the group; bit
// 5 clear: a GET, or with bit 0 a GETNEXT; bit 5 set: a SET, bits 1-3 its
// value's type, bit 6 a value too long for the link, bit 7 the SET failing
// after its check) and the response's bytes.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "fuzz_registry.h"
#include "fuzz_udp.h"
#include "group_bridge.h"
#include "peer_link.h"

namespace {

constexpr int kBase = ROUTER_DEFAULT_BASE_PORT;
constexpr int kPeerPorts[] = {kBase + 1, kBase + 3, kBase + 40};
constexpr int kGroups[] = {1, 2, 6, 9, 3, 5, 7, 8, 14, 16, 0, 255, 256, -1, 11, 12};
int g_peers[3] = {-1, -1, -1};
PeerLink *g_link = nullptr;
GroupBridge *g_bridge = nullptr;

std::mutex g_answer_lock;
std::vector<uint8_t> g_answer;   // what the peer managers answer the next request with

// The peer managers: each request is answered with the input's response,
// then an error response.
void peers_answer()
{
    for (;;) {
        pollfd pfd[3];
        for (int i = 0; i < 3; ++i)
            pfd[i] = {g_peers[i], POLLIN, 0};
        if (poll(pfd, 3, -1) <= 0)
            continue;
        for (int i = 0; i < 3; ++i) {
            if ((pfd[i].revents & POLLIN) == 0)
                continue;
            router_msg req;
            if (recv(g_peers[i], &req, sizeof req, 0) != static_cast<ssize_t>(sizeof req) ||
                req.type != ROUTER_REQUEST)
                continue;
            {
                std::lock_guard<std::mutex> guard(g_answer_lock);
                if (!g_answer.empty())
                    fuzz::send_to(g_peers[i], kBase, g_answer.data(), g_answer.size());
            }
            router_msg error{};
            error.type = ROUTER_RESPONSE;
            fuzz::send_to(g_peers[i], kBase, &error, sizeof error);
        }
    }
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("MIBS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    init_agent("vsxfuzz");
    static PeerLink link;
    fuzz::must(link.open(kBase), "the base port");
    static GroupBridge bridge(link);
    g_link = &link;
    g_bridge = &bridge;
    for (int i = 0; i < 3; ++i)
        g_peers[i] = fuzz::udp_socket(kPeerPorts[i]);
    std::thread(peers_answer).detach();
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
        fuzz::send_to(g_peers[peer], kBase, datagram.data(), datagram.size());
        // Taken as the main loop takes it, once it has arrived.
        pollfd pfd{g_link->fd(), POLLIN, 0};
        poll(&pfd, 1, 1000);
        g_link->drain();
        g_bridge->apply_queued();
    }

    // One request through the registry to a group's handler, served at the
    // first peer manager's port (a registration of any other port would
    // leave the request unanswered until the time-out).
    const uint8_t ask = in.byte();
    const int group = kGroups[(ask >> 1) & 15];
    if (group < 1 || group > kMaxGroup)
        return 0;   // refused as a registration: asked at no peer manager's port
    router_msg reg{};
    reg.type = ROUTER_REGISTER;
    std::snprintf(reg.reg.app_name, sizeof reg.reg.app_name, "Server_Peer");
    reg.reg.port = kPeerPorts[0];
    reg.reg.group = group;
    fuzz::send_to(g_peers[0], kBase, &reg, sizeof reg);
    pollfd pfd{g_link->fd(), POLLIN, 0};
    poll(&pfd, 1, 1000);
    g_link->drain();
    g_bridge->apply_queued();
    {
        std::lock_guard<std::mutex> guard(g_answer_lock);
        g_answer = in.rest();
    }
    oid name[] = {1, 3, 6, 1, 4, 1, 30187, static_cast<oid>(group), 1, 1, 0};
    const size_t name_len = OID_LENGTH(name);
    netsnmp_subtree *tree = netsnmp_subtree_find(name, name_len, nullptr, "");
    if (tree == nullptr || tree->reginfo == nullptr || tree->reginfo->handler == nullptr)
        return 0;
    netsnmp_variable_list *vb = nullptr;
    netsnmp_request_info request{};
    netsnmp_agent_request_info reqinfo{};
    if ((ask & 0x20) == 0) {
        snmp_varlist_add_variable(&vb, name, name_len, ASN_NULL, nullptr, 0);
        request.requestvb = vb;
        reqinfo.mode = (ask & 1) ? MODE_GETNEXT : MODE_GET;
        netsnmp_call_handlers(tree->reginfo, &reqinfo, &request);
    } else {
        // A SET through its phases as snmpd runs them: the value of a type
        // the bits choose, then FREE (the SET failed elsewhere) or COMMIT.
        static const u_char types[] = {ASN_INTEGER, ASN_OCTET_STR, ASN_IPADDRESS, ASN_OBJECT_ID,
                                       ASN_COUNTER, ASN_GAUGE,     ASN_TIMETICKS, ASN_NULL};
        const u_char type = types[(ask >> 1) & 7];
        uint8_t value[sizeof(oid) * 80] = {};
        const size_t value_len = type == ASN_INTEGER || type == ASN_COUNTER || type == ASN_GAUGE ||
                                         type == ASN_TIMETICKS
                                     ? sizeof(long)
                                     : (ask & 0x40 ? sizeof value : 4 * sizeof(oid));
        snmp_varlist_add_variable(&vb, name, name_len, type, value, value_len);
        request.requestvb = vb;
        for (int mode : {MODE_SET_RESERVE1, MODE_SET_RESERVE2, (ask & 0x80) ? MODE_SET_FREE : MODE_SET_COMMIT}) {
            reqinfo.mode = mode;
            request.status = 0;
            netsnmp_call_handlers(tree->reginfo, &reqinfo, &request);
        }
    }
    netsnmp_free_request_data_sets(&request);
    snmp_free_varbind(vb);
    return 0;
}
