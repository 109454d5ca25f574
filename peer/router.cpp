// The peer manager's side of the UDP link with the SNMP master's extension:
// registering the family's groups, the request thread, and responses.
#include "router.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "log.h"
#include "peer.h"

namespace {

// Both -1 values mean "not set yet": router_open() fills the socket, and get_socket_base() reads
// the port on first use and keeps it.
int g_socket = -1;
int g_base_port = -1;
// True from the end of the first registration until router_shutdown(). g_callback stays set after
// that, so the two together tell a first registration from a later one.
bool g_registered = false;
request_callback g_callback = nullptr;
std::string g_app_name;
// Filled once by the first registration, without the closing 0 of the caller's list.
std::vector<int32_t> g_groups;
int32_t g_serial = 1;
std::mutex g_send_lock;          // the request thread, the exit sequence and re-registration send
router_msg g_response;           // reused for every response (request thread only)

// The port this process listens on. With a base port of 7000 and a first group of 10 it is 7010,
// so programs with different first groups can share one base.
int peer_port()
{
    return get_socket_base() + peer_groups[0];
}

void router_send(const router_msg &msg)
{
    // Every message goes to the extension at the base port on loopback. A failed or short send is
    // tried up to ten times in a row under the lock; after that the failure is only logged and the
    // caller is not told.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(get_socket_base()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::lock_guard<std::mutex> guard(g_send_lock);
    for (int attempt = 0; attempt < 10; ++attempt)
        if (sendto(g_socket, &msg, sizeof msg, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
            static_cast<ssize_t>(sizeof msg))
            return;
    agentlog_fprintf(stderr, "sendto() failed\n");
}

void send_registrations()
{
    // One message for each group; all of them carry the same port and pid, so requests for every
    // group arrive on the one socket.
    for (int32_t group : g_groups) {
        router_msg msg{};
        msg.type = ROUTER_REGISTER;
        std::snprintf(msg.reg.app_name, sizeof msg.reg.app_name, "%s", g_app_name.c_str());
        msg.reg.port = peer_port();
        msg.reg.group = group;
        msg.reg.pid = static_cast<int32_t>(getpid());
        router_send(msg);
    }
}

void *router_receive_thread(void *)
{
    uint8_t buf[1500];
    for (;;) {
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(g_socket, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0) {
            // An interrupted receive is simply repeated; other errors are logged and the loop goes
            // on.
            if (errno != EINTR)
                agentlog_fprintf(stderr, "recvfrom() failed!\n");
            continue;
        }
        // Only the extension speaks on this link: 127.0.0.1 at the base port.
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) ||
            ntohs(from.sin_port) != get_socket_base())
            continue;
        if (n < static_cast<ssize_t>(ROUTER_MSG_SIZE))
            continue;   // not a whole message
        // Copied out of the byte buffer because the buffer need not be aligned for a router_msg.
        // Bytes beyond the structure are ignored.
        router_msg msg;
        std::memcpy(&msg, buf, sizeof msg);
        if (msg.type == ROUTER_REQUEST) {
            // The callback runs in this thread, so the next request is not received until it
            // returns. Its pointers reach into msg and are good only for the duration of the call.
            g_callback(msg.req.arcs, msg.req.arc_count, g_serial++, msg.req.code, msg.req.value, msg.req.data,
                       msg.req.data_length);
        } else if (msg.type == ROUTER_REREGISTER) {
            // The list the unregistration walks ends with a 0.
            std::vector<int32_t> groups = g_groups;
            groups.push_back(0);
            router_unregister_groups(groups.data());
            // Null arguments are fine here: g_callback is already set, so the call skips the
            // set-up and only sends the registrations again.
            router_register_groups(nullptr, nullptr, nullptr);
        }
    }
    return nullptr;
}

bool router_open()
{
    g_serial = 1;
    g_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (g_socket < 0)
        return false;
    // The socket is bound to the same port that the registrations announce, and before the thread
    // starts receiving on it.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(peer_port()));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(g_socket, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        agentlog_fprintf(stderr, "bind() failed!, errno = %d, sin_port=%d\n", errno, at.sin_port);
        return false;
    }
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&thread, &attr, router_receive_thread, nullptr);
    pthread_attr_destroy(&attr);
    return rc == 0;
}

}  // namespace

int get_socket_base()
{
    if (g_base_port < 0)
        g_base_port = read_socket_base(ROUTER_CONF_FILE);
    return g_base_port;
}

int router_register_groups(const char *app_name, const int32_t *groups, request_callback callback)
{
    // After a shutdown g_registered is false but g_callback is not null, so a re-registration then
    // does not open a second socket.
    const bool first = !g_registered && g_callback == nullptr;
    if (first) {
        if (app_name == nullptr)
            return 1;
        g_app_name = app_name;
        for (const int32_t *g = groups; *g != 0; ++g)
            g_groups.push_back(*g);
        // Set before router_open(), because the thread started there calls it without a null
        // check.
        g_callback = callback;
        router_open();
    }
    send_registrations();
    if (first) {
        g_registered = true;
        for (;;)
            pause();   // the SNMP thread blocks every signal and stays here
    }
    return 1;
}

int router_unregister_groups(const int32_t *groups)
{
    if (groups == nullptr)
        return 1;
    for (const int32_t *g = groups; *g != 0; ++g) {
        router_msg msg{};
        msg.type = ROUTER_UNREGISTER;
        msg.unreg.group = *g;
        router_send(msg);
    }
    return 1;
}

void router_shutdown()
{
    if (!g_registered)
        return;
    // Cleared first, so a second call returns at once.
    g_registered = false;
    for (int32_t group : g_groups) {
        // A list of one group and the closing 0. With the pause after each group, three groups
        // take about three seconds.
        const int32_t one[] = {group, 0};
        router_unregister_groups(one);
        sleep(1);
    }
}

int router_respond(const uint32_t *arcs, int32_t arc_count, int32_t, int32_t value_type, int32_t value,
                   const uint8_t *data, int32_t data_length)
{
    // The buffer is reused and sent whole, so the arcs and data of the previous response must be
    // wiped first.
    std::memset(&g_response, 0, sizeof g_response);
    g_response.type = ROUTER_RESPONSE;
    if (arcs != nullptr && arc_count > 0) {
        const int32_t n = arc_count > ROUTER_MAX_ARCS ? ROUTER_MAX_ARCS : arc_count;
        std::memcpy(g_response.req.arcs, arcs, sizeof(uint32_t) * static_cast<size_t>(n));
        g_response.req.arc_count = n;
    }
    if (data_length < 0 || data_length > ROUTER_MAX_DATA)
        data_length = ROUTER_MAX_DATA;
    // Numbers travel in the value field and leave the data area zero, although their callers pass
    // a data length of 4. Other types travel as bytes; with null data, as in an error response,
    // nothing is copied.
    if (value_type == ROUTER_VAL_INTEGER || value_type == ROUTER_VAL_COUNTER || value_type == 8)
        g_response.req.value = value;
    else if (data != nullptr)
        std::memcpy(g_response.req.data, data, static_cast<size_t>(data_length));
    g_response.req.data_length = data_length;
    g_response.req.value_type = value_type;
    router_send(g_response);
    return 1;
}
