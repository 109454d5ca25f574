// Groups that are not built yet: each refreshes nothing and answers 0, so
// the poll goes on; the poll's table marks them, and the agent names them
// once at start-up (announce_unbuilt_groups).
#include "health_groups.h"

int poll_thermal() { return 0; }
int poll_fans() { return 0; }
int poll_mgmt_info() { return 0; }
int poll_res_mem() { return 0; }
int poll_temperature() { return 0; }
int poll_redundant_fans() { return 0; }
int poll_power_converters() { return 0; }
