// The correctable memory log of the system ROM (ROM function 0xD8A2, log
// 1): health/corr_log_status with the log's state, its condition (slot 1 of
// the roll-up) and the error threshold; one health/corr_log.n per non-empty
// entry met by the walk (n the position in the walk, skipped entries
// counted) while no event log is present; trap 6029 when a module needs
// replacing, trap 6016 when the ROM has turned the log off; and the SET that
// clears an entry's count once its module was replaced.
//
// poll_correctable_log (health_groups.h) runs second in the poll.
#pragma once

#include <cstddef>
#include <cstdint>

#include "obj.h"

inline constexpr int32_t CORR_REPLACE_TRAP = 6029;
inline constexpr int32_t CORR_DISABLED_TRAP = 6016;

// Values of vdnHeCorrMemLogStatus.
enum corr_log_status : int32_t {
    CORR_STATUS_OTHER = 1,
    CORR_STATUS_NOT_SUPPORTED = 2,
    CORR_STATUS_DISABLED = 3,
    CORR_STATUS_ENABLED = 4,
};

// Item ids of health/corr_log.n.
enum corr_log_item : uint16_t {
    CORR_ITEM_INDEX = 0,
    CORR_ITEM_COUNT = 1,
    CORR_ITEM_TIME = 2,
    CORR_ITEM_DDR = 3,
    CORR_ITEM_SYNDROME = 4,
    CORR_ITEM_DESC = 5,
};


// SET hook of vdnHeCorrMemErrCount: only 0, only for an entry that is not
// empty in the last log read. The commit asks cecc to clear the entry's
// count (request 38, the ROM index as the argument), then clears the count
// in the buffered entry and the object and turns a leading "!" of the
// description into a blank. An entry whose count is 0 already is accepted
// without a request.
int corrlog_count_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

// Tests: the group back to its state at process start, and the trap sender
// (send_trap unless replaced; null restores it).
using corrlog_trap_sender = int (*)(obj_rec *obj, const int32_t *indices, int32_t count, const char *message,
                                    int32_t trap);
void corrlog_reset();
void corrlog_set_trap_sender(corrlog_trap_sender sender);
// The number of entries the size probe gave (0 before the first poll).
size_t corrlog_entry_count();
