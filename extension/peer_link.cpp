/*
 * Exchanges router_msg datagrams with the peer managers over one UDP socket bound to 127.0.0.1.
 * Each datagram received is first classified without touching the link's state, then logged and
 * dropped, handed over as a response, or turned into an event. Events are both reported at once
 * and queued in events_, from where the owner takes them when it can act on them and puts back
 * those it cannot apply yet. The socket has to be opened before anything is sent or received.
 */
#include "peer_link.h"

#include <algorithm>
#include <arpa/inet.h>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "log.h"

namespace {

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

// Sorts one datagram by its type and checks the fields before they reach an event. src_addr is in
// host byte order, to match INADDR_LOOPBACK. A datagram that fails a check comes back as Ignored
// with the reason in why, which the caller logs.
Inbound classify_datagram(const uint8_t *buf, size_t len, uint32_t src_addr, int src_port, int base_port)
{
    // The source, written out only for a datagram that is ignored.
    const auto from = [&] { return address_text(src_addr, src_port); };
    if (len < ROUTER_MSG_SIZE)
        return ignored("ignored a datagram of " + std::to_string(len) + " bytes from " + from());
    router_msg msg;
    // Copied out rather than read in place, because buf is a plain byte array with no promise of
    // alignment for router_msg.
    std::memcpy(&msg, buf, sizeof msg);
    const bool local = src_addr == INADDR_LOOPBACK;

    Inbound in;
    switch (msg.type) {
    case ROUTER_RESPONSE:
        if (!local)
            return ignored("ignored a response from " + from());
        // Only the kind is set here; the caller copies the message itself out of its buffer.
        in.kind = Inbound::Response;
        return in;
    case ROUTER_REGISTER: {
        const std::string what = "ignored a registration from " + from();
        if (!local)
            return ignored(what + ": not 127.0.0.1");
        if (!valid_group(msg.reg.group))
            return ignored(what + ": group " + std::to_string(msg.reg.group) + " out of 1.." +
                           std::to_string(kMaxGroup));
        // The base port is the link's own: a group registered there would have its requests sent
        // back to this socket.
        if (msg.reg.port < 1 || msg.reg.port > 65535 || msg.reg.port == base_port)
            return ignored(what + ": port " + std::to_string(msg.reg.port) + " unusable");
        // The search is bounded by the field, so a name that fills it without a terminator is
        // refused instead of being read past its end.
        const void *end = std::memchr(msg.reg.app_name, '\0', sizeof msg.reg.app_name);
        if (end == nullptr)
            return ignored(what + ": application name not terminated");
        in.kind = Inbound::Event;
        in.event.kind = PeerEvent::Register;
        // Where the datagram came from, kept apart from event.port, the port the message names. An
        // unregistration carries only from_port.
        in.event.from_port = src_port;
        in.event.group = msg.reg.group;
        in.event.port = msg.reg.port;
        in.event.pid = msg.reg.pid;
        in.event.app.assign(msg.reg.app_name, static_cast<size_t>(static_cast<const char *>(end) - msg.reg.app_name));
        return in;
    }
    case ROUTER_UNREGISTER: {
        const std::string what = "ignored an unregistration from " + from();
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
        return ignored(std::string("ignored a datagram of type ") + type + " from " + from());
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
    // Kept for classify_datagram, which refuses registrations naming this port.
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
        // Back to -1 so that the destructor does not close the descriptor a second time, when the
        // number may already belong to another file.
        fd_ = -1;
        return false;
    }
    return true;
}

// Sends from the bound socket, so the peer manager sees the base port as the source and can answer
// to it. True means the kernel took the whole datagram, not that anyone received it. Up to three
// attempts follow each other without a pause, and the last one's error is logged.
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

// Drains the socket, running the callbacks in order of arrival before it returns. An event reaches
// on_event first and is queued afterwards, so the callback sees it before take_events can return
// it.
void PeerLink::receive_all(const std::function<void(const router_msg &, int)> &on_response,
                           const std::function<void(const PeerEvent &)> &on_event)
{
    // Up to kBatch datagrams a call: an answer that is alone in the queue
    // (the usual case) costs one call, with no second one to find the queue
    // empty.
    constexpr unsigned kBatch = 8;
    for (;;) {
        // Longer datagrams are cut to one message, as the peer managers read them.
        uint8_t bufs[kBatch][2048];
        sockaddr_in froms[kBatch];
        iovec iovs[kBatch];
        mmsghdr msgs[kBatch];
        for (unsigned i = 0; i < kBatch; ++i) {
            iovs[i] = {bufs[i], sizeof bufs[i]};
            msgs[i] = {};
            froms[i] = {};
            msgs[i].msg_hdr.msg_name = &froms[i];
            // The kernel overwrites msg_namelen with the length it filled in, so it is set afresh
            // for every batch.
            msgs[i].msg_hdr.msg_namelen = sizeof froms[i];
            msgs[i].msg_hdr.msg_iov = &iovs[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        int got;
        do {
            got = recvmmsg(fd_, msgs, kBatch, MSG_DONTWAIT, nullptr);
        } while (got < 0 && errno == EINTR);
        // An empty queue ends here too, as MSG_DONTWAIT makes the call fail instead of waiting.
        if (got <= 0)
            return;
        for (int i = 0; i < got; ++i) {
            const sockaddr_in &from = froms[i];
            const socklen_t from_len = msgs[i].msg_hdr.msg_namelen;
            // A source that is not a full IPv4 address becomes 0, which is not the loopback
            // address, so the datagram is ignored whatever its type.
            const uint32_t addr =
                from_len >= sizeof from && from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
            const int port = from_len >= sizeof from ? ntohs(from.sin_port) : 0;
            const size_t len = std::min<size_t>(msgs[i].msg_len, sizeof bufs[i]);
            Inbound in = classify_datagram(bufs[i], len, addr, port, base_port_);
            switch (in.kind) {
            case Inbound::Ignored:
                agentlog_fprintf(stderr, "%s\n", in.why.c_str());
                break;
            case Inbound::Event:
                on_event(in.event);
                // Moved only after on_event has read it, since the move may leave the application
                // name empty.
                events_.push_back(std::move(in.event));
                break;
            case Inbound::Response: {
                router_msg resp;
                std::memcpy(&resp, bufs[i], sizeof resp);
                on_response(resp, port);
                break;
            }
            }
        }
        // A short batch means the queue was emptied: 3 of 8 ends the loop, while a full 8 may have
        // left more behind.
        if (static_cast<unsigned>(got) < kBatch)
            return;
    }
}

// Swapping leaves events_ empty, so events that arrive while the caller works through the result
// collect in a fresh queue.
std::deque<PeerEvent> PeerLink::take_events()
{
    std::deque<PeerEvent> out;
    out.swap(events_);
    return out;
}

// Returned events go ahead of those that arrived since: putting back A, B while C is queued gives
// A, B, C. The order matters, because a registration and an unregistration of the same group end
// differently when exchanged.
void PeerLink::put_back(std::deque<PeerEvent> events)
{
    events.insert(events.end(), std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
    events_.swap(events);
}
