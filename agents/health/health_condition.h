// The agent-wide condition: seven slots, one per reporting group, rolled up
// into the object health/health; the latch through which every group
// reports; and the objects health/health and health/health_rev.
#pragma once

#include <cstdint>

// Condition values, in order of badness.
enum health_condition_value : int32_t {
    COND_OTHER = 1,
    COND_OK = 2,
    COND_DEGRADED = 3,
    COND_FAILED = 4,
};

// The roll-up slots.
enum health_slot : int32_t {
    SLOT_CRITICAL_LOG = 0,
    SLOT_CORRECTABLE_LOG = 1,
    SLOT_ASR = 2,
    SLOT_THERMAL = 3,
    SLOT_FTPS = 4,
    SLOT_POST = 5,
    SLOT_EVENT_LOG = 6,
    HEALTH_SLOTS = 7,
};

// Stores condition in the slot, then writes the worst slot value into
// health/health (1 while no slot holds 2 or more), on every call. 0, or -1
// when the slot is out of range or health/health is not in the object list.
int set_health_condition(int32_t condition, int32_t slot);
// What the slots hold (tests): -1 for a slot out of range.
int32_t health_slot_value(int32_t slot);
// All slots back to 0 (tests).
void health_slots_reset();

// A reporting group's latch: whether its last report was ok. A group
// reports its freshly computed condition on every poll through
// report_condition: other, degraded and failed always reach the roll-up
// (and clear the latch); ok only when the latch is clear, so a group that
// stays ok reports once. Returns what set_health_condition returned, 0 when
// nothing was reported.
struct condition_latch {
    bool ok_reported = false;
};
int report_condition(condition_latch &latch, int32_t condition, int32_t slot);

// Creates health/health (condition 2, after identify_platform has read the
// memory type) and health/health_rev (the revisions of MIB group 6) and
// writes them. 0, or -1 when one cannot be created.
int init_health_object();
int init_health_rev();
