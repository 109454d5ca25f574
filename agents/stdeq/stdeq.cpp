// The standard equipment agent's state, shared by the inventory steps.
#include "stdeq.h"

stdeq_state g_stdeq;
