// The event log node of the health driver, /dev/vdnhealth/cevt: driver
// requests.
#pragma once

constexpr const char *CEVT_DEVICE = "/dev/vdnhealth/cevt";

// Driver requests on cevt.
enum : unsigned long {
    EVT_PRESENT = 80,      // uint32: non-zero when the firmware keeps an event log
    EVT_PASSTHROUGH = 81,  // an event log command block, its length in/out
    EVT_JALOG = 83,        // the event log's status block
};
