// A UDP socket on 127.0.0.1 for end-to-end tests that stand in for one end
// of the router link: it sends datagrams to local ports and receives them
// with a time limit.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "router.h"

class Udp {
public:
    // Binds 127.0.0.1 at port (0: a port the system picks).
    explicit Udp(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
    }
    ~Udp()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Udp(const Udp &) = delete;
    Udp &operator=(const Udp &) = delete;
    bool bound() const { return bound_; }

    bool send(uint16_t port, const void *data, size_t len) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(fd_, data, len, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == static_cast<ssize_t>(len);
    }
    bool send(uint16_t port, const std::vector<uint8_t> &bytes) const { return send(port, bytes.data(), bytes.size()); }
    bool send(uint16_t port, const router_msg &m) const { return send(port, &m, sizeof m); }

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

    // The next datagram within the timeout when it is one router_msg.
    std::optional<router_msg> receive_msg(std::chrono::milliseconds timeout, uint16_t *from = nullptr) const
    {
        const auto d = receive(timeout, from);
        if (!d || d->size() != sizeof(router_msg))
            return std::nullopt;
        router_msg m;
        std::memcpy(&m, d->data(), sizeof m);
        return m;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};
