// PCI buses, slots and functions.
#include "inventory.h"

#include <cstdio>

#include "log.h"

int collect_pci()
{
    agentlog_fprintf(stderr, "PCI inventory: not collected by this build\n");
    return 0;
}

bool pci_slot_occupied(int)
{
    return false;
}

bool pci_any_slot_found()
{
    return false;
}
