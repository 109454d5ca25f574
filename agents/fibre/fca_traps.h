// The array and storage-system trap checks of a pass, run after the lists
// are refreshed and before the objects are written.
#pragma once

struct fca_agent;

void check_fca_traps(fca_agent &agent);
