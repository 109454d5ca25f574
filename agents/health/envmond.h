// vsxenvmond, the health agent: what its modules share. The agent keeps its
// objects in the registry sub-directory "health"; at start-up it opens the
// health driver's nodes and reads a few driver values once, then every poll
// runs the hardware groups in a fixed order (health_poll.h), and each group
// reports its condition into one roll-up (health_condition.h).
//
// Single-threaded: everything here is read and written from the skeleton's
// main loop only.
#pragma once

#include <cstdint>

#include <sys/ccsm.h>

// The registry sub-directory of the agent's objects.
inline constexpr char HEALTH_SUBDIR[] = "health";
// The MIB group whose revisions health/health_rev shows.
inline constexpr int32_t HEALTH_MIB_GROUP = 6;

// Descriptors of the health driver's nodes (/dev/vdnhealth/...), -1 for a
// node that did not open. Every user tests its descriptor before use.
struct health_devices {
    int crom = -1;   // required: start-up fails without it
    int ccsm = -1;
    int cecc = -1;
    int casr = -1;
    int cevt = -1;
    int cdt = -1;
};
extern health_devices g_health_dev;

// Values read once at start-up by get_driver_variables; only the
// power-supply probe and its re-probe count change later (the poll).
struct driver_variables {
    config_block config{};              // ccsm request 49 (fan masks, bytes 3-5)
    uint32_t csm_status = 0;            // ccsm request 51
    uint32_t ccsm_flag_54 = 0;          // ccsm request 54; 0 when it failed
    int32_t csm_present = 0;            // bit 0 of csm_status
    uint32_t evt_present = 0;           // cevt request 80; 0 without cevt
    int32_t temperature_probe = -1;     // 0: the temperature sensors are polled
    int32_t redundant_fan_probe = -1;   // 0: the redundant fans are polled
    int32_t power_supply_probe = -1;    // 0: the power supplies are polled
    int32_t power_supply_reprobes = 0;  // re-probes made by the poll so far
};
extern driver_variables g_driver_vars;

// The poll re-probes the power supplies on at most this many polls.
inline constexpr int32_t POWER_SUPPLY_REPROBES_MAX = 50;
