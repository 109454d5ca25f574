/*
 * Builds objects from item tables and remembers the values last handed to log_data, so that
 * unchanged objects are not written again. array_obj_create lays out the values and starts a blank
 * shadow; setters change the values in place, and array_obj_write_on_change compares the whole
 * value area with the shadow before calling array_obj_write. The shadows live in one process-wide
 * map keyed by object address.
 */
#include "array_obj.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "agent.h"
#include "agent_obj.h"

namespace {

struct shadow {
    std::vector<uint8_t> copy;
    bool written = false;
};
std::map<const obj_rec *, shadow> g_shadows;

std::string last_component(const std::string &dir)
{
    const size_t at = dir.find_last_of('/');
    return at == std::string::npos ? dir : dir.substr(at + 1);
}

item_desc *item_at(obj_rec *obj, int item)
{
    if (obj == nullptr || item < 0 || static_cast<uint32_t>(item) >= obj->item_count)
        return nullptr;
    return &obj_items(obj)[item];
}

}  // namespace

uint32_t array_values_size(const array_item_row *rows, size_t count)
{
    uint32_t size = 4;
    for (size_t i = 0; i < count; ++i)
        size += rows[i].size;
    return size;
}

obj_rec *array_obj_create(const std::string &dir, const std::string &name, uint32_t flag,
                          const array_item_row *rows, size_t count)
{
    const std::string path = dir + "/" + name;
    const uint32_t size = array_values_size(rows, count);
    obj_rec *obj = create_obj(&obj_list, next_obj_number(), path.c_str(), flag, size, static_cast<uint32_t>(count));
    if (obj == nullptr)
        return nullptr;
    item_desc *items = obj_items(obj);
    uint8_t *value = obj_data(obj);
    for (size_t i = 0; i < count; ++i) {
        // Items of 2 and 4 bytes put their values at offsets 0 and 2, with a data size of 10; the
        // last 4 bytes belong to no item.
        init_item(static_cast<uint16_t>(i), &items[i], rows[i].name, rows[i].size, rows[i].type, rows[i].access,
                  STATUS_ENABLED, value, rows[i].hook);
        value += rows[i].size;
    }
    // An address can come back after an object is freed, so an old entry under it is reset;
    // otherwise a new object could pass as already written.
    shadow &s = g_shadows[obj];
    s.copy.assign(size, 0);
    s.written = false;
    return obj;
}

obj_rec *array_obj_find(const std::string &dir, const std::string &name)
{
    const std::string key = last_component(dir) + "/" + name;
    return find_obj(&obj_list, 0, key.c_str());
}

int array_obj_write(obj_rec *obj)
{
    if (obj == nullptr)
        return -1;
    shadow &s = g_shadows[obj];
    s.copy.assign(obj_data(obj), obj_data(obj) + obj->data_size);
    s.written = true;
    return log_data(obj) == 0 ? 0 : -1;
}

int array_obj_write_on_change(obj_rec *obj)
{
    if (obj == nullptr)
        return -1;
    shadow &s = g_shadows[obj];
    if (s.written && s.copy.size() == obj->data_size && std::memcmp(s.copy.data(), obj_data(obj), obj->data_size) == 0)
        return 0;
    return array_obj_write(obj) == 0 ? 1 : -1;
}

void array_obj_reset() { g_shadows.clear(); }

// Keeps the low 32 bits: -1 is stored as 0xFFFFFFFF and array_get gives -1 back. memcpy is used
// because packed values may be unaligned.
void array_set(obj_rec *obj, int item, int64_t value)
{
    item_desc *d = item_at(obj, item);
    if (d == nullptr || d->size < 4)
        return;
    const uint32_t v = static_cast<uint32_t>(value);
    std::memcpy(item_value(d), &v, sizeof v);
}

int32_t array_get(obj_rec *obj, int item)
{
    item_desc *d = item_at(obj, item);
    if (d == nullptr || d->size < 4)
        return 0;
    int32_t v;
    std::memcpy(&v, item_value(d), sizeof v);
    return v;
}

void array_set_text(obj_rec *obj, int item, const char *text, size_t limit)
{
    item_desc *d = item_at(obj, item);
    if (d == nullptr || d->size == 0)
        return;
    size_t n = std::strlen(text);
    n = std::min({n, limit, static_cast<size_t>(d->size - 1)});
    // Clearing the whole item first removes the tail of a longer old text, which the shadow
    // comparison would otherwise see. "controller" in an 8-byte item becomes 7 characters and a
    // NUL.
    std::memset(item_value(d), 0, d->size);
    std::memcpy(item_value(d), text, n);
}

std::string array_text_of(const uint8_t *bytes, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n && bytes[i] != 0; ++i)
        out.push_back(static_cast<char>(bytes[i]));
    return out;
}

uint16_t le16(const uint8_t *reply, size_t at)
{
    return static_cast<uint16_t>(reply[at] | reply[at + 1] << 8);
}

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t le32(const uint8_t *reply, size_t at)
{
    return static_cast<uint32_t>(reply[at]) | static_cast<uint32_t>(reply[at + 1]) << 8 |
           static_cast<uint32_t>(reply[at + 2]) << 16 | static_cast<uint32_t>(reply[at + 3]) << 24;
}
