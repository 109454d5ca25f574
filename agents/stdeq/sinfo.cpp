// The system information objects (to be written).
#include "sinfo.h"
int build_sinfo(bool) { return 0; }
int build_sinfo1(bool) { return 0; }
obj_rec *sinfo_obj() { return nullptr; }
void sinfo_poll_reboot() {}
bool sinfo_reboot_pending() { return false; }
void sinfo_reset_for_tests() {}
