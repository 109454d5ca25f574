// Memory modules.
#include "inventory.h"

#include <cstdio>

#include "log.h"

int collect_memory_modules()
{
    agentlog_fprintf(stderr, "memory modules: not collected by this build\n");
    return 0;
}
