// The storage array agents' command line (a file of its own: programs
// without the agent skeleton link the rest of the library).
#include <unistd.h>

#include <cstdio>

#include "agent.h"
#include "array_common.h"

int array_agent_options(int argc, char **argv, const char *optstring)
{
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, optstring)) != -1) {
        switch (c) {
        case 'h':
            print_usage(prog_name);
            return -1;
        case 'i':
            ignore_peer_exit = 1;
            break;
        case 'c':
            break;   // accepted; its argument is not used
        case 'p':
            if (apply_storage_poll_option(optarg) != 0)
                return -1;
            break;
        case 's':
        case 't':
            if (apply_storage_flag_option(c, optarg) != 0)
                return -1;
            break;
        default:
            std::fprintf(stderr, "%s: Unknown command line option: %c\n", prog_name, optopt != 0 ? optopt : c);
            print_usage(prog_name);
            return -1;
        }
    }
    return 0;
}
