// The video adapter (to be written).
#include "inventory.h"
int collect_video() { return 0; }
