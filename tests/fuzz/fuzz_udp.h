// Datagrams on 127.0.0.1 for the router link's fuzz targets.
#pragma once

#include <arpa/inet.h>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>

namespace fuzz {

inline sockaddr_in loopback(int port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
}

// A socket bound to 127.0.0.1 at port (0: any free port); ends the process
// when that cannot be had.
inline int udp_socket(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in at = loopback(port);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
        std::fprintf(stderr, "fuzz set-up: cannot bind 127.0.0.1:%d (run inside tests/ns/vsxns)\n", port);
        std::exit(2);
    }
    return fd;
}

// Sends n bytes from fd to 127.0.0.1 at port; true when all went.
inline bool send_to(int fd, int port, const void *bytes, size_t n)
{
    const sockaddr_in to = loopback(port);
    return sendto(fd, bytes, n, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) == static_cast<ssize_t>(n);
}

}  // namespace fuzz
