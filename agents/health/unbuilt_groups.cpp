// Groups that are not built yet: each refreshes nothing and answers 0, so
// the poll goes on; the poll's table marks them, and the agent names them
// once at start-up (announce_unbuilt_groups).
#include "health_groups.h"

int poll_ftps() { return 0; }
int poll_power_supplies() { return 0; }
