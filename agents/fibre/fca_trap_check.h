// The trap checks of the fibre channel agent: after each refresh every
// controller, accelerator, logical drive, physical drive, spare, power
// supply, fan and temperature sensor is compared with the status it last
// reported, and a change that matters is sent as a numbered trap whose
// variables come from a trap object written in the fca directory.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "fca.h"
#include "obj.h"

// When a change of status is reported (old = last reported, 0 while none
// was; now = current).
enum class fca_trap_rule {
    degraded,      // any change once reported; a first status of 3 or more
    failed,        // any change once reported; a first status of 4 or more
    becomes_3,     // a change to 3
    becomes_4,     // a change to 4
    drive,         // any change once the drives were checked; else a first 4 or more
};
bool fca_trap_due(fca_trap_rule rule, uint8_t old, uint8_t now, bool drives_checked);

// The array traps (16020, 16017, 16018, 16019, 16001, 16016, 16002) and the
// storage system traps (8021, 8018, 8020, 8019) of the boxes, in that order
// of kinds. Trap objects go to agent_obj_dir().
void fca_check_array_traps(std::list<std::unique_ptr<fca_box_rec>> &boxes);
void fca_check_storage_traps(std::list<std::unique_ptr<fca_box_rec>> &boxes);

// The sender of the checks: send_trap unless replaced (null restores it).
using fca_trap_sender = int (*)(obj_rec *obj, const int32_t *indices, int32_t count, const char *message,
                                int32_t trap);
void fca_set_trap_sender(fca_trap_sender sender);
// The trap file counters back to 0 and the drives not yet checked, as at
// agent start.
void fca_traps_reset();
