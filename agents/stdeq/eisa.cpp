// EISA configuration.
#include "inventory.h"

#include <cstdio>

#include "log.h"

int collect_eisa()
{
    agentlog_fprintf(stderr, "EISA configuration: not collected by this build\n");
    return 0;
}

int read_system_board_id(uint8_t *)
{
    return -1;
}
