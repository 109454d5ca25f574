// The memory error node of the health driver, /dev/vdnhealth/cecc: driver
// requests. The error logs themselves come through crom (ROM function
// 0xD8A2).
#pragma once

constexpr const char *CECC_DEVICE = "/dev/vdnhealth/cecc";

// Driver requests on cecc.
enum : unsigned long {
    ECC_GET_SUPPORTED = 20,  // uint32: correctable error logging offered
    ECC_GET_ENABLED = 21,    // uint32: correctable error logging on
    ECC_REQ_23 = 23,         // offered by the driver, used by no caller
    ECC_MARK_REPAIRED = 37,  // argument: critical log entry index
    ECC_CLEAR_COUNT = 38,    // argument: correctable log entry index
};
