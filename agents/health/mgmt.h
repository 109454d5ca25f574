// health/mgmt_info: whether the server has a management display, and the
// unit identification (UID) light, which a manager may turn on, off or
// blinking. Both come from the firmware's data tables (cdt); refreshed on
// every poll.
#pragma once

#include <cstdint>

#include "obj.h"

// Values of vdnHeMgmtDisplayType.
enum mgmt_display : int32_t {
    MGMT_DISPLAY_NONE = 1,
    MGMT_DISPLAY_ACTIVE = 3,
};
// Values of vdnHeMgmtUID.
enum mgmt_uid : int32_t {
    MGMT_UID_UNKNOWN = 2,   // the light cannot be read
    MGMT_UID_ON = 3,
    MGMT_UID_OFF = 4,
    MGMT_UID_BLINKING = 5,
};

// poll_mgmt_info (health_groups.h) finds health/mgmt_info, or creates it
// when absent, and writes it with the display type and the UID light as
// the firmware reports them; a failed request leaves the default (display
// 1, UID 2) and the poll goes on. It answers -1 only when the object
// cannot be made.

// The UID item of the object from the firmware: 2 unless the UID table is
// there and the light reads as on, off or blinking.
void refresh_uid(obj_rec *obj);

// SET hook of vdnHeMgmtUID: 3 on, 4 off, 5 blinking. The check reads the
// light and refuses any other value, a light that cannot be read, or a
// stored UID of 1 or 2; only the commit sends the set request, and only
// when the light is not in that state already.
int mgmt_uid_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);
