// The extension's end of the UDP link with the peer managers: one socket on
// 127.0.0.1 at the base port. Peer managers register their MIB groups there;
// requests leave from it to a peer manager's port and the answer is the next
// ROUTER_RESPONSE from that port (the link has no request identifiers, so
// answers pair with requests by order, one request outstanding at a time).
#pragma once

#include <chrono>
#include <csignal>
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
    // Reregistered: the group asked about was registered again (its peer
    // manager restarted, or another one took the group) before the answer
    // came; the answer is not waited for, as the registration may have
    // moved the group elsewhere.
    enum class Outcome { Answered, TimedOut, Stopped, SendFailed, Reregistered };

    PeerLink() = default;
    ~PeerLink();
    PeerLink(const PeerLink &) = delete;
    PeerLink &operator=(const PeerLink &) = delete;

    // Binds 127.0.0.1 at base_port. Logs and returns false on failure.
    bool open(int base_port);
    int fd() const { return fd_; }
    int base_port() const { return base_port_; }

    // While exchange() waits, these signals are let through (the rest of the
    // program keeps them blocked) and *stop turns true to end the wait.
    void set_wait_signals(const sigset_t *mask, const volatile sig_atomic_t *stop);

    // Sends one message to 127.0.0.1:port (a few tries). False when every
    // try failed.
    bool send(int port, const router_msg &msg);

    // Reads every datagram already queued, without waiting: registrations go
    // to the event queue, responses are late ones and are dropped.
    void drain();

    // Drops what is queued, sends req, a request on group, to port and
    // waits up to limit for the answer: a ROUTER_RESPONSE from
    // 127.0.0.1:port that is_answer accepts (responses it refuses are stale
    // and dropped). Registrations arriving meanwhile are queued; one of
    // group ends the wait (Reregistered), and so does one of group already
    // queued, without sending.
    Outcome exchange(int group, int port, const router_msg &req, router_msg &resp, std::chrono::milliseconds limit,
                     const std::function<bool(const router_msg &)> &is_answer);

    // The registrations received and not yet taken, oldest first.
    std::deque<PeerEvent> take_events();
    // Puts events taken and not applied back in front of the queue.
    void put_back(std::deque<PeerEvent> events);
    bool has_events() const { return !events_.empty(); }

private:
    enum class Got { Nothing, Handled, Response };
    // Receives one datagram without waiting. A response from 127.0.0.1 is
    // stored in resp with its source port in resp_port; everything else is
    // queued or logged here.
    Got receive_one(router_msg &resp, int &resp_port);
    // True when a registration of group is queued.
    bool registration_queued(int group) const;

    int fd_ = -1;
    int base_port_ = 0;
    const sigset_t *wait_mask_ = nullptr;
    const volatile sig_atomic_t *stop_ = nullptr;
    std::deque<PeerEvent> events_;
};
