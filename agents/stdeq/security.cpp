// Security and control settings of the system information object.
#include "inventory.h"

#include <cstdio>

#include "log.h"

void collect_security()
{
    agentlog_fprintf(stderr, "security and control settings: not collected by this build\n");
    collect_form_factor();
    collect_usb_ports();
}
