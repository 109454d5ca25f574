// vsxfakepeer: plays a peer manager on the router link for the extension's
// tests. It binds 127.0.0.1 at the base port plus its first group, registers
// its groups with the extension and answers ROUTER_REQUESTs from a fixed
// table of objects per group (GETNEXT in table order, SET by storing into the
// writable ones, an error for anything else). Every request and
// re-registration it receives is printed on standard output, one line each.
// SIGTERM unregisters the groups and ends it.
//
//   vsxfakepeer [--base PORT] [--port PORT] [--name NAME] [--no-register]
//               [--slow OID MS] [--mute OID] [--bad-next wrap|escape] GROUP...
//
// --no-register    wait for the extension's ROUTER_REREGISTER before registering
// --slow           answer the first request for OID (dotted, with a leading
//                  dot) only after MS milliseconds
// --mute           answer nothing from the first request for OID on, as a
//                  peer manager that hangs in the middle of a request
// --bad-next       at the end of the table answer GETNEXT with the first
//                  object (wrap) or an object of another group (escape)
//                  instead of an error
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "router.h"

namespace {

using Oid = std::vector<uint32_t>;

// Which field carries the value depends on type: integers and counters use value, while strings,
// addresses and OIDs use data. respond copies both into the message, so the unused one stays zero
// or empty.
struct Entry {
    int32_t type = ROUTER_VAL_INTEGER;
    int32_t value = 0;
    std::vector<uint8_t> data;
    bool writable = false;
};

// The signal handler only sets this flag. The unregistering is done by main once its loop sees it,
// because little else may be done inside a handler.
volatile sig_atomic_t g_stop = 0;
int g_fd = -1;
int g_base = ROUTER_DEFAULT_BASE_PORT;
int g_port = 0;
std::string g_name = "fake";
std::vector<int> g_groups;
// The map compares keys arc by arc, with a prefix before its extensions, which is OID order.
// GETNEXT relies on this to find the following object with a single lookup.
std::map<Oid, Entry> g_table;

void on_stop(int)
{
    g_stop = 1;
}

// Puts the eight arcs of the group's root in front of rest: group 3 with {1, 1, 0} gives
// 1.3.6.1.4.1.30187.3.1.1.0.
Oid group_oid(int group, std::initializer_list<uint32_t> rest)
{
    Oid o{1, 3, 6, 1, 4, 1, 30187, static_cast<uint32_t>(group)};
    o.insert(o.end(), rest);
    return o;
}

Entry integer(int32_t v, bool writable = false)
{
    Entry e;
    e.type = ROUTER_VAL_INTEGER;
    e.value = v;
    e.writable = writable;
    return e;
}

// The message has one signed 32-bit value field, so the counter travels as the same bits:
// 4000000000 is stored as -294967296 and must be read back as unsigned.
Entry counter(uint32_t v)
{
    Entry e = integer(static_cast<int32_t>(v));
    e.type = ROUTER_VAL_COUNTER;
    return e;
}

Entry bytes(int32_t type, std::vector<uint8_t> data, bool writable = false)
{
    Entry e;
    e.type = type;
    e.data = std::move(data);
    e.writable = writable;
    return e;
}

Entry text(const std::string &s, bool writable = false)
{
    return bytes(ROUTER_VAL_STRING, {s.begin(), s.end()}, writable);
}

// Encodes each arc as four bytes in host byte order, so the seven arcs of 1.3.6.1.2.1.1 become 28
// bytes. store checks OID values against the same layout.
Entry oid_value(const Oid &o, bool writable = false)
{
    std::vector<uint8_t> data(o.size() * 4);
    for (size_t i = 0; i < o.size(); ++i) {
        const int32_t arc = static_cast<int32_t>(o[i]);
        std::memcpy(data.data() + 4 * i, &arc, 4);
    }
    return bytes(ROUTER_VAL_OID, data, writable);
}

void fill_table()
{
    for (int g : g_groups) {
        g_table[group_oid(g, {1, 1, 0})] = integer(42);
        g_table[group_oid(g, {1, 2, 0})] = text(g_name);
        g_table[group_oid(g, {1, 3, 0})] = counter(4000000000u);
        g_table[group_oid(g, {2, 1, 0})] = bytes(ROUTER_VAL_IPADDRESS, {10, 1, 2, 3});
        g_table[group_oid(g, {2, 2, 0})] = oid_value(group_oid(g, {9}));
        g_table[group_oid(g, {3, 1, 0})] = text("initial", true);
        g_table[group_oid(g, {3, 2, 0})] = integer(7, true);
        g_table[group_oid(g, {3, 3, 0})] = bytes(ROUTER_VAL_IPADDRESS, {192, 0, 2, 1}, true);
        g_table[group_oid(g, {3, 4, 0})] = oid_value({1, 3, 6, 1, 2, 1, 1}, true);
        // An object with the most arcs a message carries (30).
        Oid deep = group_oid(g, {4});
        // The OID starts with nine arcs, eight for the group and the 4, so the loop appends 1 to
        // 21 to reach 30. Starting with 4, it also sorts after the group's other objects.
        for (uint32_t i = 1; deep.size() < ROUTER_MAX_ARCS; ++i)
            deep.push_back(i);
        g_table[deep] = integer(30);
    }
}

// Sends from the socket that main bound, so the datagram's source port is g_port. The socket must
// therefore be bound before anything is registered or answered.
void send_to_extension(const router_msg &msg)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(g_base));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(g_fd, &msg, sizeof msg, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

// Sends one message per group, all naming the same port, so a single process can serve several
// groups.
void register_groups()
{
    for (int g : g_groups) {
        router_msg msg;
        std::memset(&msg, 0, sizeof msg);
        msg.type = ROUTER_REGISTER;
        std::snprintf(msg.reg.app_name, sizeof msg.reg.app_name, "%s", g_name.c_str());
        msg.reg.port = g_port;
        msg.reg.group = g;
        msg.reg.pid = static_cast<int32_t>(getpid());
        send_to_extension(msg);
    }
}

void unregister_groups()
{
    for (int g : g_groups) {
        router_msg msg;
        std::memset(&msg, 0, sizeof msg);
        msg.type = ROUTER_UNREGISTER;
        msg.unreg.group = g;
        send_to_extension(msg);
    }
}

// Writes a dot before every arc, as in .1.3.6, because the result is compared as text with the
// OIDs given to --slow and --mute.
std::string oid_text(const Oid &o)
{
    std::string s;
    for (uint32_t arc : o)
        s += "." + std::to_string(arc);
    return s;
}

// A null entry produces an error response, and o is then ignored and may be empty.
void respond(const Oid &o, const Entry *e)
{
    router_msg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.type = ROUTER_RESPONSE;
    if (e == nullptr) {
        msg.req.value_type = ROUTER_VAL_ERROR;
        send_to_extension(msg);
        return;
    }
    for (size_t i = 0; i < o.size() && i < ROUTER_MAX_ARCS; ++i)
        msg.req.arcs[i] = o[i];
    // The count is not capped like the copy above, so callers must pass at most ROUTER_MAX_ARCS
    // arcs.
    msg.req.arc_count = static_cast<int32_t>(o.size());
    msg.req.value_type = e->type;
    msg.req.value = e->value;
    if (!e->data.empty())
        std::memcpy(msg.req.data, e->data.data(), e->data.size());
    msg.req.data_length = static_cast<int32_t>(e->data.size());
    send_to_extension(msg);
}

// Stores a SET into a writable entry; false when the value does not fit it.
bool store(Entry &e, const router_msg &req)
{
    const int32_t len = req.req.data_length;
    // The length comes from the message and later marks the end of the copied range, so it is
    // checked before any use.
    if (len < 0 || len > ROUTER_MAX_DATA)
        return false;
    // The entry's own type decides how the request is read. The request's value_type is not
    // consulted, and the entry keeps its type after a SET.
    switch (e.type) {
    case ROUTER_VAL_INTEGER:
        e.value = req.req.value;
        return true;
    case ROUTER_VAL_IPADDRESS:
        if (len != 4)
            return false;
        break;
    case ROUTER_VAL_OID:
        // An OID value is whole four-byte arcs and at least one of them: 28 bytes pass, 30 or 0 do
        // not.
        if (len % 4 != 0 || len == 0)
            return false;
        break;
    default:
        break;
    }
    e.data.assign(req.req.data, req.req.data + len);
    return true;
}

void answer(const router_msg &req, std::string_view bad_next)
{
    const int32_t n = req.req.arc_count;
    // The count bounds the range copied into o, so it is checked first. A bad count still gets an
    // error response, which leaves the sender with an answer.
    if (n < 0 || n > ROUTER_MAX_ARCS) {
        respond({}, nullptr);
        return;
    }
    const Oid o(req.req.arcs, req.req.arcs + n);
    switch (req.req.code) {
    case ROUTER_GET: {
        auto it = g_table.find(o);
        respond(o, it == g_table.end() ? nullptr : &it->second);
        return;
    }
    case ROUTER_GETNEXT: {
        // upper_bound finds the first key strictly greater than o, so o need not be in the table:
        // asking with the bare root of group 3 yields its 1.1.0.
        auto it = g_table.upper_bound(o);
        if (it != g_table.end()) {
            respond(it->first, &it->second);
        } else if (bad_next == "wrap") {
            respond(g_table.begin()->first, &g_table.begin()->second);
        } else if (bad_next == "escape") {
            static const Entry other = integer(1);
            // Adding 100 to the last group given leaves the requested group: with only group 3
            // served, the answer lies in group 103.
            respond(group_oid(g_groups.back() + 100, {1, 1, 0}), &other);
        } else {
            respond({}, nullptr);
        }
        return;
    }
    case ROUTER_SET: {
        auto it = g_table.find(o);
        // The order matters: the iterator is tested before it is dereferenced, and store comes
        // last because it changes the entry.
        if (it == g_table.end() || !it->second.writable || !store(it->second, req)) {
            respond(o, nullptr);
            return;
        }
        respond(o, &it->second);
        return;
    }
    // Other request codes are acknowledged with integer 0 and leave the table alone, so a value
    // stored by an earlier SET stays.
    default: {
        static const Entry zero = integer(0);
        respond(o, &zero);
        return;
    }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    bool do_register = true;
    std::string slow_oid;
    long slow_ms = 0;
    std::string mute_oid;
    bool muted = false;
    std::string bad_next;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and advances it, so the parsing loop does not take an option's
        // value for a group number.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vsxfakepeer: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--base")
            g_base = std::atoi(value().c_str());
        else if (a == "--port")
            g_port = std::atoi(value().c_str());
        else if (a == "--name")
            g_name = value();
        else if (a == "--no-register")
            do_register = false;
        else if (a == "--slow") {
            // Two separate statements fix the order in which the arguments are consumed: the OID,
            // then the milliseconds.
            slow_oid = value();
            slow_ms = std::atol(value().c_str());
        }
        else if (a == "--mute")
            mute_oid = value();
        else if (a == "--bad-next")
            bad_next = value();
        else
            g_groups.push_back(std::atoi(a.c_str()));
    }
    if (g_groups.empty()) {
        std::fprintf(stderr, "usage: vsxfakepeer [options] GROUP...\n");
        return 2;
    }
    // Worked out after all arguments are parsed, so --base may follow the groups. Base 30000 with
    // first group 3 gives port 30003.
    if (g_port == 0)
        g_port = g_base + g_groups.front();
    fill_table();

    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    g_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(g_port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (g_fd < 0 || bind(g_fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
        std::fprintf(stderr, "vsxfakepeer: cannot bind 127.0.0.1:%d: %s\n", g_port, std::strerror(errno));
        return 1;
    }
    // Printed only once the socket is bound, so whoever waits for this line can send at once. The
    // flush is needed because output redirected to a file is otherwise held in a buffer.
    std::printf("listening %d\n", g_port);
    std::fflush(stdout);
    if (do_register)
        register_groups();

    while (!g_stop) {
        pollfd pfd{g_fd, POLLIN, 0};
        // The timeout makes the loop look at g_stop at least every 200 ms while idle, even if the
        // signal arrives just before poll. An interrupted poll returns -1 and also goes back to
        // the check.
        if (poll(&pfd, 1, 200) <= 0)
            continue;
        uint8_t buf[1500];
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = recvfrom(g_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
        // The cast keeps the comparison signed, so a failed recvfrom, which returns -1, counts as
        // too short. Only datagrams from the base port on loopback get past this.
        if (n < static_cast<ssize_t>(ROUTER_MSG_SIZE) || from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) ||
            ntohs(from.sin_port) != g_base)
            continue;
        router_msg msg;
        std::memcpy(&msg, buf, sizeof msg);
        if (msg.type == ROUTER_REREGISTER) {
            std::printf("reregister\n");
            std::fflush(stdout);
            unregister_groups();
            register_groups();
        } else if (msg.type == ROUTER_REQUEST) {
            // Clamped only so that the printed OID stays within the arcs array. answer looks at
            // the unclamped count, so a request claiming 40 arcs is printed with 30 and refused
            // there.
            const int32_t n = std::clamp<int32_t>(msg.req.arc_count, 0, ROUTER_MAX_ARCS);
            const std::string text = oid_text(Oid(msg.req.arcs, msg.req.arcs + n));
            std::printf("request %d %s\n", msg.req.code, text.c_str());
            std::fflush(stdout);
            // Once set, muted stays set, so requests for other OIDs go unanswered too. They are
            // still printed, and ROUTER_REREGISTER is still acted on.
            muted = muted || (!mute_oid.empty() && text == mute_oid);
            if (muted)
                continue;
            if (!slow_oid.empty() && text == slow_oid) {
                // Sleeping here stops the whole loop, so datagrams arriving meanwhile wait in the
                // socket. Clearing slow_oid afterwards limits the delay to the first matching
                // request.
                std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms));
                slow_oid.clear();
            }
            answer(msg, bad_next);
        }
    }
    unregister_groups();
    return 0;
}
