// The object layer every hardware agent builds its MIB objects on.
//
// An agent keeps all its objects in one registry sub-directory (stdeq, scsi,
// ide, ...) and names each by its kind and instance numbers ("cpu.0",
// "pcifunc.0.3.1"). A builder describes an object as a table of items (id,
// name, type, access, size, data offset) and creates it in obj_list through
// agent_obj_create; values are set and read by item id; every write of a
// file goes through agent_obj_write. The key of an object in obj_list is the
// sub-directory's name, "/", and the object's name ("stdeq/cpu.0").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "obj.h"

// One item of an object's table.
struct agent_item {
    uint16_t id;
    const char *name;
    uint8_t type;       // item_type
    uint8_t access;     // item_access
    uint16_t size;      // capacity in bytes
    uint32_t offset;    // data offset
    set_action hook;    // null for none
};

// The agent's registry sub-directory, as a full path ("<registry root>/stdeq");
// its last component is the key prefix of the agent's objects. Empty until set.
void agent_obj_set_dir(const std::string &dir);
const std::string &agent_obj_dir();

// Creates the object "<dir>/<name>" in obj_list with the items (descriptors
// in table order), every item enabled and zero. Instance numbers are parsed
// from the name when it has a suffix ("cpu.3"). An item that does not lie
// inside the data area is left out (logged). Null when it cannot be made (it
// exists already, or creation failed); the file is not written yet.
obj_rec *agent_obj_create(const std::string &name, uint32_t data_size, const agent_item *items, size_t count);
template <size_t N>
obj_rec *agent_obj_create(const std::string &name, uint32_t data_size, const agent_item (&items)[N])
{
    return agent_obj_create(name, data_size, items, N);
}
// The same outside obj_list (a trap's temporary object): the caller writes
// it and frees it with free_obj; its file stays.
obj_rec *agent_obj_create_unlisted(const std::string &name, uint32_t data_size, const agent_item *items,
                                   size_t count);
template <size_t N>
obj_rec *agent_obj_create_unlisted(const std::string &name, uint32_t data_size, const agent_item (&items)[N])
{
    return agent_obj_create_unlisted(name, data_size, items, N);
}
// The object "<sub-directory name>/<name>" of obj_list, or null.
obj_rec *agent_obj_find(const std::string &name);
// The builders' create flag: create the object (as agent_obj_create) or find
// it (as agent_obj_find).
template <size_t N>
obj_rec *agent_obj(bool create, const std::string &name, uint32_t data_size, const agent_item (&items)[N])
{
    return create ? agent_obj_create(name, data_size, items, N) : agent_obj_find(name);
}
// The one wrapper around log_data: 0 / -1 (-1 for a null object too).
int agent_obj_write(obj_rec *obj);
// "kind.a.b..." from a kind and instance numbers.
std::string agent_obj_name(const char *kind, int a);
std::string agent_obj_name(const char *kind, int a, int b);
std::string agent_obj_name(const char *kind, int a, int b, int c);
std::string agent_obj_name(const char *kind, int a, int b, int c, int d);

// Item access by id; all of them ignore an id the object lacks (and a null
// object).
item_desc *agent_item_of(obj_rec *obj, uint16_t id);
void agent_set_int(obj_rec *obj, uint16_t id, int64_t value);      // 32-bit little-endian
int32_t agent_get_int(obj_rec *obj, uint16_t id);
// At most size - 1 characters, the rest of the value zero.
void agent_set_text(obj_rec *obj, uint16_t id, const char *text);
const char *agent_get_text(obj_rec *obj, uint16_t id);   // "" for a missing item
// At most size bytes; the item's length becomes the number copied.
void agent_set_raw(obj_rec *obj, uint16_t id, const void *bytes, size_t length);
// A fixed value (the item keeps its length): at most size bytes.
void agent_set_bytes(obj_rec *obj, uint16_t id, const void *bytes, size_t length);

// A platform command (mount, find, pkginfo, wall, reboot, init ...) through
// the platform seam: at most cap - 1 bytes of its output into out,
// NUL-terminated (out may be null). The exit status, -1 when it did not run.
int agent_command(const std::string &command, char *out, size_t cap);
// The output of a platform command as a whole, "" when it did not run.
std::string agent_command_output(const std::string &command);
// One shell word: the text in single quotes, inner quotes escaped.
std::string shell_quote(const std::string &text);
