// The extension's end of the UDP link with the peer managers: one socket on
// 127.0.0.1 at the base port. Peer managers register their MIB groups there;
// requests leave from it to a peer manager's port and the answer is the next
// ROUTER_RESPONSE from that port (the link has no request identifiers, so
// answers pair with requests by order, one request outstanding at a time
// for each peer manager).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "router.h"

// A registration or unregistration taken from the link.
struct PeerEvent {
    enum Kind { Register, Unregister } kind = Register;
    int group = 0;
    int from_port = 0;   // the datagram's source port
    int port = 0;        // Register only: where the peer manager listens
    int pid = 0;         // Register only
    std::string app;     // Register only: the peer manager's name
};

// What one datagram that reached the base port is.
struct Inbound {
    enum Kind { Ignored, Event, Response } kind = Ignored;
    PeerEvent event;     // Event
    std::string why;     // Ignored: the reason, for the log
};

// The largest group number a registration may carry (one OID arc under the
// enterprise, kept to what the peer managers can use).
inline constexpr int kMaxGroup = 255;

// Sorts a datagram of len bytes from src_addr:src_port (host byte order).
// Registrations are taken only from 127.0.0.1 and only when every field is
// sound: group 1..kMaxGroup, a port other than the base port, a name that
// ends within its field.
Inbound classify_datagram(const uint8_t *buf, size_t len, uint32_t src_addr, int src_port, int base_port);

// text with every byte outside printable ASCII replaced, for log lines.
std::string printable(const std::string &text);

class PeerLink {
public:
    PeerLink() = default;
    ~PeerLink();
    PeerLink(const PeerLink &) = delete;
    PeerLink &operator=(const PeerLink &) = delete;

    // Binds 127.0.0.1 at base_port. Logs and returns false on failure.
    bool open(int base_port);
    int fd() const { return fd_; }
    int base_port() const { return base_port_; }

    // Sends one message to 127.0.0.1:port (a few tries). False when every
    // try failed.
    bool send(int port, const router_msg &msg);

    // Reads every datagram already queued, without waiting: a response from
    // 127.0.0.1 goes to on_response with its source port, a registration is
    // shown to on_event and queued, anything else is logged.
    void receive_all(const std::function<void(const router_msg &, int)> &on_response,
                     const std::function<void(const PeerEvent &)> &on_event);

    // The registrations received and not yet taken, oldest first.
    std::deque<PeerEvent> take_events();
    // Puts events taken and not applied back in front of the queue.
    void put_back(std::deque<PeerEvent> events);
    bool has_events() const { return !events_.empty(); }

private:
    int fd_ = -1;
    int base_port_ = 0;
    std::deque<PeerEvent> events_;
};
