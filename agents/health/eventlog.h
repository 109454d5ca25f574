// The firmware's event log (cevt): health/event_log_status with the log's
// condition (slot 6 of the roll-up) and one object health/event_log.<number>
// per entry with a readable description. The change counter of EVT_JALOG
// decides what is read: nothing, the one entry it names, or the whole log.
// Processor correctable-error entries mark their processors in the shared
// segment; trap 6029 and trap 6046 go out when memory-threshold and
// accelerator-parity entries first appear. A SET of an entry's severity to 6
// marks it repaired in the firmware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "event_walk.h"
#include "obj.h"

inline constexpr int32_t EVT_MEMORY_TRAP = 6029;
inline constexpr int32_t EVT_ACCELERATOR_TRAP = 6046;

// Third in the poll, while evt_present is non-zero. 0, or -1 when the log's
// status cannot be read or the status object cannot be made or found.
int poll_event_log();

// A severity as a condition: above 14 failed (4), above 8 degraded (3),
// anything else ok (2). The data-table groups use it as well.
int32_t severity_to_condition(int32_t severity);

// The SET hook of vdnHeEventLogEntrySeverity: only 6 (repaired). The commit
// reads the entry, sends the modify request (a failure refuses the SET)
// and, for a POST-error entry (class 10), clears NVRAM "VXHPMS".
int event_severity_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

// Tests: the group back to its state at process start, and the trap sender
// (send_trap unless replaced; null restores it).
using eventlog_trap_sender = int (*)(obj_rec *obj, const int32_t *indices, int32_t count, const char *message,
                                     int32_t trap);
void eventlog_reset_for_tests();
void eventlog_set_trap_sender(eventlog_trap_sender sender);
