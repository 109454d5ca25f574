// The error codes of the last power-on self-test, which the system ROM keeps
// in the NVRAM variable "VXHPMS": health/postmsg_cond with the POST
// condition and the raw codes, one health/postmsg.n per recorded code (n its
// position from 1) with its text, slot 5 of the roll-up, trap 6027, and the
// SET that clears the codes. Published once, at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "obj.h"

inline constexpr char POST_NVRAM_NAME[] = "VXHPMS";
inline constexpr size_t POST_CODES = 9;
inline constexpr int32_t POST_TRAP = 6027;

// The text of a POST error code; "" for a code without one.
const char *post_message_text(int code);

// Creates health/postmsg_cond and, when POST errors were recorded, the
// message objects; reports slot 5. 0, or -1 when an object cannot be created.
int init_postmsg();

// SET hook of vdnHePostMsgEv: whatever the value, clears the recorded codes
// in NVRAM, removes the message objects and reports ok.
int postmsg_clear_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);
