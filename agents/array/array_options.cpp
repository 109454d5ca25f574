// The storage array agents' command line (a file of its own: programs
// without the agent skeleton link the rest of the library).
#include <cstdio>

#include "agent.h"
#include "array_common.h"
#include "platform.h"

int array_agent_options(int argc, char **argv, const char *optstring)
{
    if (argc < 2) {
        std::fprintf(stderr, "%s: insufficient arguments\n", prog_name);
        return -1;
    }
    vsx::platform().sleep(5);
    ignore_peer_exit = 0;
    // -c: accepted; its argument is not used.
    return storage_agent_options(argc, argv, optstring, [](int, const char *) { return 0; });
}
