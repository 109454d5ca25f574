// libFuzzer target: the peer manager's side of the router link. The peer
// manager's own request thread runs (router_register_groups, as the SNMP
// thread starts it) over the registry of fuzz_peer_env.h; the target plays
// the extension at the base port and sends it one datagram of any bytes and
// length, from the base port or from another local port, followed by a
// marker request. Every ROUTER_REQUEST from the base port must get exactly
// one ROUTER_RESPONSE, in order, and anything else none: the responses that
// arrive before the marker's are counted. GETs, GETNEXTs and SETs reach the
// object files and, for a SET, the owning agent through the mailbox queue.
// Runs inside vsxns.
//
// Input: one byte of flags (bit 0: send from another port; bit 1: make the
// datagram a ROUTER_REQUEST of 404 bytes at least; bit 2: its code one of
// GET, GETNEXT, SET, SET_CANCEL by bits 3-4; bit 5: its arcs begin
// 1.3.6.1.4.1.30187; bit 6: its OID one the registry serves, chosen by the
// input's last bytes), two bytes of length, then the datagram's bytes.
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "fuzz_peer_env.h"
#include "fuzz_udp.h"
#include "router.h"

namespace {

int g_extension = -1;   // 127.0.0.1 at the base port
int g_stranger = -1;    // another local port
constexpr uint32_t kMarker[] = {1, 3, 6, 1, 4, 1, 30187, 1, 99, 424242};
constexpr int kMarkerArcs = sizeof kMarker / sizeof kMarker[0];

void send_to_peer(int fd, const void *bytes, size_t n)
{
    if (!fuzz::send_to(fd, get_socket_base() + peer_groups[0], bytes, n))
        std::abort();
}

// The next message the peer manager sends the extension; false after 30 s
// without one (a request left unanswered).
bool receive(router_msg &msg)
{
    pollfd pfd{g_extension, POLLIN, 0};
    if (poll(&pfd, 1, 30000) <= 0)
        return false;
    return recv(g_extension, &msg, sizeof msg, 0) == static_cast<ssize_t>(sizeof msg);
}

bool is_marker(const router_msg &msg)
{
    return msg.req.arc_count == kMarkerArcs && std::memcmp(msg.req.arcs, kMarker, sizeof kMarker) == 0;
}

// The OID of an object the registry serves: a scalar's instance 0, or a
// column with one of the instances the registry holds.
void served_oid(router_msg &msg, fuzz::input &in)
{
    const mib_def *def = mibdefsarray[in.u16() % mibdefs_count].def;
    const vdn_oid *oid = def->oid;
    int32_t n = oid->count < ROUTER_MAX_ARCS - 4 ? oid->count : ROUTER_MAX_ARCS - 4;
    std::memcpy(msg.req.arcs, oid->arcs, sizeof(uint32_t) * static_cast<size_t>(n));
    const int instance = in.byte() % 4;
    if (def->pairs_ptr->kind == TABLE)
        for (int a = 0; a < def->pairs_ptr->index_count; ++a)
            msg.req.arcs[n++] = instance < 3 ? static_cast<uint32_t>(fuzz::kInstances[instance][a < 2 ? a : 1]) : 0;
    else
        msg.req.arcs[n++] = 0;
    msg.req.arc_count = n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setup_peer(false);
    g_extension = fuzz::udp_socket(get_socket_base());
    g_stranger = fuzz::udp_socket(0);
    std::thread([] { router_register_groups(VSX_PEER_NAME, peer_groups, RequestReceived); }).detach();
    // The registrations, one per group.
    for (const int32_t *g = peer_groups; *g != 0; ++g) {
        router_msg msg;
        fuzz::must(receive(msg) && msg.type == ROUTER_REGISTER, "the registration");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::input in{data, size};
    const uint8_t flags = in.byte();
    const size_t length = in.u16() % 1600;
    std::vector<uint8_t> datagram = in.take(length);
    if (flags & 2) {
        if (datagram.size() < ROUTER_MSG_SIZE)
            datagram.resize(ROUTER_MSG_SIZE);
        datagram[0] = ROUTER_REQUEST;
        router_msg shaped;
        std::memcpy(&shaped, datagram.data(), sizeof shaped);
        if (flags & 4) {
            static const int32_t codes[] = {ROUTER_GET, ROUTER_GETNEXT, ROUTER_SET, ROUTER_SET_CANCEL};
            shaped.req.code = codes[(flags >> 3) & 3];
        }
        if (flags & 32)
            std::memcpy(shaped.req.arcs, kMarker, 7 * sizeof(uint32_t));
        if ((flags & 64) && mibdefs_count > 0)
            served_oid(shaped, in);
        std::memcpy(datagram.data(), &shaped, sizeof shaped);
    }
    const bool from_extension = (flags & 1) == 0;
    send_to_peer(from_extension ? g_extension : g_stranger, datagram.data(), datagram.size());
    const bool is_request = from_extension && datagram.size() >= ROUTER_MSG_SIZE && datagram[0] == ROUTER_REQUEST;

    router_msg marker{};
    marker.type = ROUTER_REQUEST;
    marker.req.code = 99;
    std::memcpy(marker.req.arcs, kMarker, sizeof kMarker);
    marker.req.arc_count = kMarkerArcs;
    send_to_peer(g_extension, &marker, sizeof marker);

    // Registrations after a ROUTER_REREGISTER pass by; responses are counted.
    int responses = 0;
    for (;;) {
        router_msg msg;
        if (!receive(msg))
            std::abort();   // a request without response
        if (msg.type != ROUTER_RESPONSE)
            continue;
        // The request's own response comes first, whatever it says.
        if (is_request && responses == 0) {
            ++responses;
            continue;
        }
        if (is_marker(msg) && msg.req.value_type == ROUTER_VAL_INTEGER && msg.req.value == 0)
            break;
        ++responses;
    }
    if (responses != (is_request ? 1 : 0))
        std::abort();   // a response too many
    // The main loop takes what the request thread deferred.
    while (read_mail(1, 0, -1, 0) > 0) {
    }
    return 0;
}
