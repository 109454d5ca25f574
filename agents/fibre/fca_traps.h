// The array and storage-system trap checks of a pass, run after the lists
// are refreshed and before the objects are written. Trap objects stay out
// of obj_list (agent_obj_create_unlisted): the sweep after a rebuild
// removes every listed object the pass did not mark, and the trap-file
// housekeeping deletes their files.
#pragma once

struct fca_agent;

void check_fca_traps(fca_agent &agent);
