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
// The command whose first output line is the package version.
inline constexpr const char MISC_VERSION_COMMAND[] =
    "/usr/bin/pkginfo -l vsxsvr 2>/dev/null | /bin/grep VERSION | /bin/sed 's|.* ||'";

// A module object: index 1, the agent's name, a version of at most 6
// characters, a 7-byte zero date and the agent's purpose, at data offsets
// 0, 4, 260, 266 and 273 (529 bytes used). stdeq/common.1 and
// stdeq/sinfo1.1 share the layout under their own item names. Null when it
// cannot be created; the file is not written yet.
struct module_item_names {
    const char *index;
    const char *name;
    const char *version;
    const char *date;
    const char *purpose;
};
inline constexpr uint32_t MODULE_ITEMS_SIZE = 529;
obj_rec *create_module_object(const char *object, uint32_t data_size, const module_item_names &names,
                              const char *version, size_t version_length);
// Forgets the objects' state (tests).
void misc_reset_for_tests();
