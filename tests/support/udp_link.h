// A UDP socket on 127.0.0.1 for end-to-end tests that play one end of the
// router link (the extension at the base port, or a stranger elsewhere).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

class Udp {
public:
    // Bound to 127.0.0.1:port (0: a port of the system's choice).
    explicit Udp(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in at = loopback(port);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0;
    }
    ~Udp()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Udp(const Udp &) = delete;
    Udp &operator=(const Udp &) = delete;

    bool bound() const { return bound_; }

    // One datagram to 127.0.0.1:port, sent whole.
    bool send(uint16_t port, const void *data, size_t len) const
    {
        const sockaddr_in to = loopback(port);
        return sendto(fd_, data, len, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
               static_cast<ssize_t>(len);
    }
    bool send(uint16_t port, const std::vector<uint8_t> &bytes) const { return send(port, bytes.data(), bytes.size()); }
    // A message record (such as router_msg) as its bytes.
    template <class Msg>
    bool send_msg(uint16_t port, const Msg &m) const
    {
        static_assert(std::is_trivially_copyable_v<Msg>);
        return send(port, &m, sizeof m);
    }

    // The next datagram within the timeout, and the port it came from.
    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds timeout, uint16_t *from = nullptr) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1)
            return std::nullopt;
        std::vector<uint8_t> buf(2048);
        sockaddr_in src{};
        socklen_t len = sizeof src;
        const ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&src), &len);
        if (n < 0)
            return std::nullopt;
        if (from != nullptr)
            *from = ntohs(src.sin_port);
        buf.resize(static_cast<size_t>(n));
        return buf;
    }
    // The next datagram as a message record; nothing when none came or it
    // is not exactly one record long.
    template <class Msg>
    std::optional<Msg> receive_msg(std::chrono::milliseconds timeout, uint16_t *from = nullptr) const
    {
        static_assert(std::is_trivially_copyable_v<Msg>);
        const auto d = receive(timeout, from);
        if (!d || d->size() != sizeof(Msg))
            return std::nullopt;
        Msg m;
        std::memcpy(&m, d->data(), sizeof m);
        return m;
    }

private:
    static sockaddr_in loopback(uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    int fd_ = -1;
    bool bound_ = false;
};
