// The objects that present the agent itself: health/OsCommon with the poll
// frequency, which a manager may SET, and the module record
// health/OsCommonModule.0.
#pragma once

#include <cstdint>

#include "obj.h"

// Creates and writes both objects. 0, or -1 when health/OsCommon cannot be
// created (the module object is not required).
int init_os_common();

// SET hook of vdnHeOsCommonPollFreq: a positive number of seconds becomes
// the poll time from the next alarm on.
int os_common_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);
