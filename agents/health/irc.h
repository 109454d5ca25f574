// health/irc: whether the system ROM offers the IRC feature and whether it
// is on. Filled once, at start-up.
#pragma once

#include <cstdint>

// Values of vdnHeIRCStatus.
enum irc_status : int32_t {
    IRC_UNKNOWN = 1,        // the ROM information table or the ROM call failed
    IRC_NOT_OFFERED = 2,
    IRC_OFF = 3,
    IRC_ON = 4,
};

// Creates and writes health/irc. 0, or -1 when it cannot be created.
int init_irc();
