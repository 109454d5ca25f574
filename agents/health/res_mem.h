// Resilient memory from the firmware's data tables (cdt commands 1700 and
// 1701): health/res_mem with the type active and available, the status and
// the condition; trap 6047, once in the life of the process, when the
// spare memory has been engaged after a fault.
//
// poll_res_mem (health_groups.h) runs ninth in the poll; the group reports
// into no roll-up slot. A state request that fails reads as "other" (status
// 1, condition 1), not as ok.
#pragma once

#include <cstdint>

#include "obj.h"

inline constexpr int32_t RES_MEM_ENGAGED_TRAP = 6047;

// Item ids of health/res_mem.
enum res_mem_item : uint16_t {
    RES_MEM_ACTIVE = 0,
    RES_MEM_AVAILABLE = 1,
    RES_MEM_STATUS = 2,
    RES_MEM_CONDITION = 3,
};

// Tests: the group back to its state at process start, and the trap sender
// (send_trap unless replaced; null restores it).
using res_mem_trap_sender = int (*)(obj_rec *obj, const int32_t *indices, int32_t count, const char *message,
                                    int32_t trap);
void res_mem_reset();
void res_mem_set_trap_sender(res_mem_trap_sender sender);
