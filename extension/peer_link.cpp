#include "peer_link.h"

#include <algorithm>
#include <arpa/inet.h>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string address_text(uint32_t addr, int port)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", (addr >> 24) & 0xff, (addr >> 16) & 0xff,
                  (addr >> 8) & 0xff, addr & 0xff, port);
    return text;
}

Inbound ignored(std::string why)
{
    Inbound in;
    in.why = std::move(why);
    return in;
}

bool valid_group(int32_t group)
{
    return group >= 1 && group <= kMaxGroup;
}

}  // namespace

std::string printable(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return out;
}

Inbound classify_datagram(const uint8_t *buf, size_t len, uint32_t src_addr, int src_port, int base_port)
{
    const std::string from = address_text(src_addr, src_port);
    if (len < ROUTER_MSG_SIZE)
        return ignored("ignored a datagram of " + std::to_string(len) + " bytes from " + from);
    router_msg msg;
    std::memcpy(&msg, buf, sizeof msg);
    const bool local = src_addr == INADDR_LOOPBACK;

    Inbound in;
    switch (msg.type) {
    case ROUTER_RESPONSE:
        if (!local)
            return ignored("ignored a response from " + from);
        in.kind = Inbound::Response;
        return in;
    case ROUTER_REGISTER: {
        const std::string what = "ignored a registration from " + from;
        if (!local)
            return ignored(what + ": not 127.0.0.1");
        if (!valid_group(msg.reg.group))
            return ignored(what + ": group " + std::to_string(msg.reg.group) + " out of 1.." +
                           std::to_string(kMaxGroup));
        if (msg.reg.port < 1 || msg.reg.port > 65535 || msg.reg.port == base_port)
            return ignored(what + ": port " + std::to_string(msg.reg.port) + " unusable");
        const void *end = std::memchr(msg.reg.app_name, '\0', sizeof msg.reg.app_name);
        if (end == nullptr)
            return ignored(what + ": application name not terminated");
        in.kind = Inbound::Event;
        in.event.kind = PeerEvent::Register;
        in.event.from_port = src_port;
        in.event.group = msg.reg.group;
        in.event.port = msg.reg.port;
        in.event.pid = msg.reg.pid;
        in.event.app.assign(msg.reg.app_name, static_cast<size_t>(static_cast<const char *>(end) - msg.reg.app_name));
        return in;
    }
    case ROUTER_UNREGISTER: {
        const std::string what = "ignored an unregistration from " + from;
        if (!local)
            return ignored(what + ": not 127.0.0.1");
        if (!valid_group(msg.unreg.group))
            return ignored(what + ": group " + std::to_string(msg.unreg.group) + " out of 1.." +
                           std::to_string(kMaxGroup));
        in.kind = Inbound::Event;
        in.event.kind = PeerEvent::Unregister;
        in.event.from_port = src_port;
        in.event.group = msg.unreg.group;
        return in;
    }
    default: {
        char type[8];
        std::snprintf(type, sizeof type, "0x%02x", msg.type);
        return ignored(std::string("ignored a datagram of type ") + type + " from " + from);
    }
    }
}

PeerLink::~PeerLink()
{
    if (fd_ >= 0)
        close(fd_);
}

bool PeerLink::open(int base_port)
{
    base_port_ = base_port;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        agentlog_fprintf(stderr, "socket() failed: %s\n", std::strerror(errno));
        return false;
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(base_port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
        agentlog_fprintf(stderr, "cannot bind 127.0.0.1:%d: %s\n", base_port, std::strerror(errno));
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void PeerLink::set_wait_signals(const sigset_t *mask, const volatile sig_atomic_t *stop)
{
    wait_mask_ = mask;
    stop_ = stop;
}

bool PeerLink::send(int port, const router_msg &msg)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int err = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (sendto(fd_, &msg, sizeof msg, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
            static_cast<ssize_t>(sizeof msg))
            return true;
        err = errno;
    }
    agentlog_fprintf(stderr, "cannot send to 127.0.0.1:%d: %s\n", port, std::strerror(err));
    return false;
}

PeerLink::Got PeerLink::receive_one(router_msg &resp, int &resp_port)
{
    // Longer datagrams are cut to one message, as the peer managers read them.
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n;
    do {
        n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return Got::Nothing;
    const uint32_t addr = from_len >= sizeof from && from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    const int port = from_len >= sizeof from ? ntohs(from.sin_port) : 0;
    Inbound in = classify_datagram(buf, static_cast<size_t>(n), addr, port, base_port_);
    switch (in.kind) {
    case Inbound::Ignored:
        agentlog_fprintf(stderr, "%s\n", in.why.c_str());
        break;
    case Inbound::Event:
        events_.push_back(std::move(in.event));
        break;
    case Inbound::Response:
        std::memcpy(&resp, buf, sizeof resp);
        resp_port = port;
        return Got::Response;
    }
    return Got::Handled;
}

void PeerLink::drain()
{
    router_msg msg;
    int port = 0;
    for (Got got; (got = receive_one(msg, port)) != Got::Nothing;)
        if (got == Got::Response)
            agentlog_fprintf(stderr, "dropped a late response from port %d\n", port);
}

bool PeerLink::registration_queued(int group) const
{
    return std::any_of(events_.begin(), events_.end(),
                       [group](const PeerEvent &e) { return e.kind == PeerEvent::Register && e.group == group; });
}

PeerLink::Outcome PeerLink::exchange(int group, int port, const router_msg &req, router_msg &resp,
                                     std::chrono::milliseconds limit,
                                     const std::function<bool(const router_msg &)> &is_answer)
{
    // Whatever is queued now came before this request: answers to requests
    // given up on must not be taken for this one's.
    drain();
    // A registration of the group that the caller could not take yet makes
    // port stale: the request would go to a peer manager that may be gone.
    if (registration_queued(group))
        return Outcome::Reregistered;
    if (!send(port, req))
        return Outcome::SendFailed;
    const auto deadline = clock_type::now() + limit;
    for (;;) {
        router_msg msg;
        int from_port = 0;
        const Got got = receive_one(msg, from_port);
        if (got == Got::Handled) {
            // The group registered again: its peer manager restarted (and
            // lost the request with its socket) or another one took it over.
            // Either way no answer is coming from port that is worth the wait.
            if (!events_.empty() && events_.back().kind == PeerEvent::Register && events_.back().group == group)
                return Outcome::Reregistered;
            continue;
        }
        if (got == Got::Response) {
            if (from_port == port && is_answer(msg)) {
                resp = msg;
                return Outcome::Answered;
            }
            agentlog_fprintf(stderr, "dropped a response from port %d that answers no request\n", from_port);
            continue;
        }
        if (stop_ != nullptr && *stop_)
            return Outcome::Stopped;
        const auto left = deadline - clock_type::now();
        if (left <= clock_type::duration::zero())
            return Outcome::TimedOut;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd pfd{fd_, POLLIN, 0};
        if (ppoll(&pfd, 1, &ts, wait_mask_) < 0 && errno != EINTR) {
            agentlog_fprintf(stderr, "ppoll() failed: %s\n", std::strerror(errno));
            return Outcome::TimedOut;
        }
    }
}

std::deque<PeerEvent> PeerLink::take_events()
{
    std::deque<PeerEvent> out;
    out.swap(events_);
    return out;
}

void PeerLink::put_back(std::deque<PeerEvent> events)
{
    events.insert(events.end(), std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
    events_.swap(events);
}
