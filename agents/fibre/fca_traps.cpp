// The trap checks of a pass: none yet.
#include "fca_traps.h"

#include "fca_agent.h"

void check_fca_traps(fca_agent &agent)
{
    (void)agent;
}
