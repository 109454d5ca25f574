// The misc object (stdeq/misc: group revision, condition, poll frequency,
// ROM, memory, video and keyboard texts, the raw ISA CMOS) and the module
// object stdeq/common.1.
#pragma once

#include <cstdint>

#include "obj.h"

enum misc_item : uint16_t {
    MISC_REV_MAJOR = 0,
    MISC_REV_MINOR = 1,
    MISC_CONDITION = 2,
    MISC_POLL_FREQ = 3,
    MISC_SYS_ROM_VER = 4,
    MISC_BASE_MEM = 5,
    MISC_TOTAL_MEM = 6,
    MISC_VIDEO_DESC = 7,
    MISC_KEYBOARD_DESC = 8,
    MISC_ISA_CMOS_RAW = 9,
    MISC_REDUNDANT_ROM_VER = 10,
    MISC_BIOS_ROM_DATA_RAW = 11,
};

// Build or refresh: the first call creates the object; every call copies
// the poll period into the poll-frequency item and writes the file. 0 / -1.
int build_misc();
obj_rec *misc_obj();
// Setters: -1 while the object does not exist or a text is refused
// (256 characters or more); 0 with the file rewritten.
int misc_set_rom_texts(const char *version, const char *redundant_version, const char *rom_text);
int misc_set_video(const char *text);     // "unknown" anywhere: "VGA-compatible Adapter"
int misc_set_keyboard(const char *text);
int misc_set_cmos(const uint8_t bytes[64]);
// Condition roll-up: a value 1-4 that differs from the last one written
// becomes vdnSeMibCondition and the file is rewritten. -1 for a value out
// of range or no object; 0 otherwise.
int misc_condition(int value);
// The module object stdeq/common.1 with the package version. 0 / -1.
int build_common();
// Forgets the objects' state (tests).
void misc_reset_for_tests();
