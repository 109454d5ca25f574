// Reading the base port of the link with the SNMP master's extension.
#include "router.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

int read_socket_base(const char *conf_path)
{
    FILE *f = std::fopen(conf_path, "r");
    if (f == nullptr)
        return ROUTER_DEFAULT_BASE_PORT;
    char line[256];
    int port = ROUTER_DEFAULT_BASE_PORT;
    static constexpr char KEY[] = "vsxXSocketBase";
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (strncasecmp(p, KEY, sizeof KEY - 1) != 0)
            continue;
        char *end = nullptr;
        long v = std::strtol(p + sizeof KEY - 1, &end, 10);
        // A value that is no port leaves the default in place.
        if (end != p + sizeof KEY - 1 && v > 0 && v < 65536 - 64)
            port = static_cast<int>(v);
        break;
    }
    std::fclose(f);
    return port;
}
