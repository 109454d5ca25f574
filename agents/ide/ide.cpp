// vsxidemond, the IDE agent: runs on the skeleton it shares with the SCSI
// agent; its inventory is not built yet, so start-up and poll only say so.
#include <cstdio>

#include "agent.h"
#include "storage_agent.h"

int agent_start()
{
    std::fprintf(stderr, "vsxidemond: IDE inventory not built yet\n");
    return 0;
}

int agent_poll()
{
    return 0;
}
