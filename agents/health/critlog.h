// The system ROM's critical error log: health/crit_log_status (whether the
// ROM keeps the log, its condition and the last abnormal-end message) and,
// while no event log is present, one object health/crit_log.n per entry with
// a readable description. Unrepaired processor-threshold entries (type 37)
// mark their processors in the shared segment for the standard equipment
// agent, which publishes them (trap 1001). The log's condition goes to slot
// 0 of the roll-up; a SET of an entry's status to 2 marks it repaired.
#pragma once

#include <cstdint>

#include "obj.h"

// The first group of the poll: the status step, then the entry pass when
// evt_present is 0. 0, or -1 when an object cannot be created or found.
int poll_critical_log();

// The SET hook of vdnHeCriticalErrorStatus: only 2 (repaired) is taken, for
// an entry that is not empty; the commit sends cecc request 37 with the
// entry's index unless the entry is repaired already.
int crit_status_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);


// What the group learnt so far and keeps between polls (tests).
struct crit_log_view {
    bool probed;          // the first poll ran the size probe
    uint32_t entries;     // entry count (0: no log)
    uint8_t walk_start;   // DL of the last read, as the ROM gave it
};
crit_log_view crit_log_view_now();
// Forgets everything: the next poll is a first poll again (tests).
void crit_log_reset_for_tests();
