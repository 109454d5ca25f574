// The object scheme of the drive array agent's objects: an item table per
// family, values packed in item order, four bytes after them (always 0), a
// shadow copy of the values for write on change, and look-up by
// "<sub-directory>/<name>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "obj.h"

struct array_item_row {
    const char *name;
    uint16_t size;
    uint8_t type;
    uint8_t access;
    set_action hook;   // null for none
};

// The values size of a table: the item sizes and the 4 bytes after them.
uint32_t array_values_size(const array_item_row *rows, size_t count);

// Creates "<dir>/<name>" (dir a full path whose last component is the
// sub-directory) with the table's items; its first write always happens.
// Null on failure.
obj_rec *array_obj_create(const std::string &dir, const std::string &name, uint32_t flag,
                          const array_item_row *rows, size_t count);
template <size_t N>
obj_rec *array_obj_create(const std::string &dir, const std::string &name, uint32_t flag,
                          const array_item_row (&rows)[N])
{
    return array_obj_create(dir, name, flag, rows, N);
}
// The object "<sub-directory>/<name>" or null.
obj_rec *array_obj_find(const std::string &dir, const std::string &name);
// Writes the object when its values differ from the shadow copy (or it was
// never written): 1 written, 0 unchanged, -1 failure.
int array_obj_write_on_change(obj_rec *obj);
// Writes the object and refreshes its shadow copy: 0 or -1.
int array_obj_write(obj_rec *obj);
// Forgets the shadow copies (tests).
void array_obj_reset();

// Item access by item index (nothing for an index the object lacks).
void array_set(obj_rec *obj, int item, int64_t value);
int32_t array_get(obj_rec *obj, int item);
// At most min(limit, size - 1) characters of text, the rest zero.
void array_set_text(obj_rec *obj, int item, const char *text, size_t limit = SIZE_MAX);
// The n bytes (non-NUL ones up to the first NUL) as text.
std::string array_text_of(const uint8_t *bytes, size_t n);

// Little-endian fields of a reply.
uint16_t le16(const uint8_t *reply, size_t at);
uint32_t le32(const uint8_t *reply, size_t at);
