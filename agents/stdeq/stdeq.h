// The standard equipment agent (vsxinventd): state kept for the life of the
// process, and the small object layer every inventory step builds on.
//
// Every object lives in the registry sub-directory "stdeq" and is named by
// its kind and instance numbers ("cpu.0", "pcifunc.0.3.1"). A step describes
// an object as a table of items (id, name, type, access, size, data offset)
// and builds it through stdeq_create; values are set by item id; every
// write of a file goes through stdeq_write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "obj.h"

// Agent state shared by the inventory steps.
struct stdeq_state {
    std::string dir;               // "<registry root>/stdeq"
    int32_t set_flag = 0;          // option -s: 0 SETs enabled, -1 disabled
    int32_t reboot_flag = 0;       // option -r: 0 reboots enabled, -1 disabled
    bool maker_machine = false;    // SMBIOS or ROM vendor text begins with "VARDEN"
    int32_t not_eisa = -1;         // -1 not EISA, 0 EISA
    int32_t board_id_result = -1;  // 0 when the system board id was read
    uint8_t board_id[5] = {};      // three vendor letters, two product bytes
    char board_id_text[8] = "";    // "%c%c%c%02X%02X" of board_id when read
};
extern stdeq_state g_stdeq;

// The registry sub-directory's name and the board-id database of the agent.
inline constexpr const char STDEQ_SUBDIR[] = "stdeq";
inline constexpr const char STDEQ_BOARDID_FILE[] = "/opt/varden/server/etc/vdnbssa.txt";

// One item of an object's table.
struct stdeq_item {
    uint16_t id;
    const char *name;
    uint8_t type;       // item_type
    uint8_t access;     // item_access
    uint16_t size;      // capacity in bytes
    uint32_t offset;    // data offset
    set_action hook;    // null for none
};

// Creates the object "<dir>/<name>" in obj_list with the items (descriptors
// in table order), every item enabled and zero. Instance numbers are parsed
// from the name when it has a suffix ("cpu.3"). Null when it cannot be made
// (it exists already, or creation failed); the file is not written yet.
obj_rec *stdeq_create(const std::string &name, uint32_t data_size, const stdeq_item *items, size_t count);
template <size_t N>
obj_rec *stdeq_create(const std::string &name, uint32_t data_size, const stdeq_item (&items)[N])
{
    return stdeq_create(name, data_size, items, N);
}
// The object "stdeq/<name>" of obj_list, or null.
obj_rec *stdeq_find(const std::string &name);
// The builders' create flag: create the object (as stdeq_create) or find it
// (as stdeq_find).
template <size_t N>
obj_rec *stdeq_object(bool create, const std::string &name, uint32_t data_size, const stdeq_item (&items)[N])
{
    return create ? stdeq_create(name, data_size, items, N) : stdeq_find(name);
}
// The one wrapper around log_data: 0 / -1.
int stdeq_write(obj_rec *obj);
// "kind.a.b..." from a kind and instance numbers.
std::string stdeq_name(const char *kind, int a);
std::string stdeq_name(const char *kind, int a, int b);
std::string stdeq_name(const char *kind, int a, int b, int c);
std::string stdeq_name(const char *kind, int a, int b, int c, int d);

// Item access by id; all of them ignore an id the object lacks.
item_desc *stdeq_item_of(obj_rec *obj, uint16_t id);
void stdeq_set_int(obj_rec *obj, uint16_t id, int64_t value);      // 32-bit little-endian
int32_t stdeq_get_int(obj_rec *obj, uint16_t id);
// At most size - 1 characters, the rest of the value zero.
void stdeq_set_text(obj_rec *obj, uint16_t id, const char *text);
const char *stdeq_get_text(obj_rec *obj, uint16_t id);   // "" for a missing item
// At most size bytes; the item's length becomes the number copied.
void stdeq_set_raw(obj_rec *obj, uint16_t id, const void *bytes, size_t length);
// A fixed value (the item keeps its length): at most size bytes.
void stdeq_set_bytes(obj_rec *obj, uint16_t id, const void *bytes, size_t length);

// A platform command (mount, find, pkginfo, wall, reboot, init ...) through
// the platform seam: at most cap - 1 bytes of its output into out,
// NUL-terminated (out may be null). The exit status, -1 when it did not run.
int stdeq_command(const std::string &command, char *out, size_t cap);
// The output of a platform command as a whole, "" when it did not run.
std::string stdeq_command_output(const std::string &command);
// One shell word: the text in single quotes, inner quotes escaped.
std::string shell_quote(const std::string &text);
