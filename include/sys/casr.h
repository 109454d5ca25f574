// The automatic server recovery node of the health driver,
// /dev/vdnhealth/casr: driver requests.
#pragma once

constexpr const char *CASR_DEVICE = "/dev/vdnhealth/casr";

// Driver requests on casr.
enum : unsigned long {
    ASR_DISABLE = 3,     // argument 0
    ASR_ENABLE = 4,      // argument 0
    ASR_GET_INFO = 5,    // information block
    ASR_GET_STATUS = 6,  // status word
    ASR_GET_STATE = 9,   // state word: 1 enabled
};
