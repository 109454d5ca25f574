// The object layer of the hardware agents: objects of the agent's registry
// sub-directory built from item tables, item values by id, and the platform
// commands the agents run.
#include "agent_obj.h"

#include <cstring>

#include "agent.h"
#include "log.h"
#include "platform.h"

namespace {

// Both strings are set together by agent_obj_set_dir, which has to run before objects are created
// or looked up: creation builds file paths from g_dir, while lookup builds keys from g_prefix.
std::string g_dir;      // "<registry root>/<sub-directory>"
std::string g_prefix;   // "<sub-directory>/": the key prefix of the objects

}  // namespace

void agent_obj_set_dir(const std::string &dir)
{
    g_dir = dir;
    // Trailing slashes go first, or the last component would come out empty: "/reg/stdeq//" gives
    // g_dir "/reg/stdeq" and g_prefix "stdeq/". The size test keeps a lone "/" intact.
    while (g_dir.size() > 1 && g_dir.back() == '/')
        g_dir.pop_back();
    const size_t slash = g_dir.rfind('/');
    g_prefix = (slash == std::string::npos ? g_dir : g_dir.substr(slash + 1)) + "/";
}

const std::string &agent_obj_dir()
{
    return g_dir;
}

namespace {

// Shared by both create functions; a null list is how the unlisted one keeps its object out of
// obj_list.
obj_rec *create_in(queue_node **list, const std::string &name, uint32_t data_size, const agent_item *items,
                   size_t count)
{
    std::string path = g_dir + "/" + name;
    // A dot in the name marks an instance suffix: "cpu.0" gives 1, "cpu" gives 0.
    const uint32_t has_instance = name.find('.') != std::string::npos ? 1 : 0;
    obj_rec *obj = create_obj(list, next_obj_number(), path.c_str(), has_instance, data_size,
                              static_cast<uint32_t>(count));
    if (obj == nullptr)
        return nullptr;
    item_desc *desc = obj_items(obj);
    uint8_t *data = obj_data(obj);
    for (size_t i = 0; i < count; ++i) {
        // The bounds sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap and
        // pass. With 64 data bytes, offset 60 and size 4 just fits, while size 8 reaches 68 and is
        // left out.
        const agent_item &it = items[i];
        // A table row that does not fit its data area is a programming
        // error; the item is left out rather than pointing past the record.
        // Its descriptor stays an empty, disabled item of size 0 at the start
        // of the value area, so that readers still accept the file.
        if (static_cast<uint64_t>(it.offset) + it.size > data_size) {
            agentlog_fprintf(stderr, "agent_obj_create: item %s of %s lies outside the data area\n", it.name,
                             name.c_str());
            // Filling the slot keeps descriptor indexes equal to table rows, and size 0 makes
            // agent_item_of pass over it.
            init_item(0, &desc[i], "", 0, ITEM_RAW, ACCESS_RD, STATUS_DISABLED, data, nullptr);
            continue;
        }
        init_item(it.id, &desc[i], it.name, it.size, it.type, it.access, STATUS_ENABLED, data + it.offset, it.hook);
    }
    return obj;
}

}  // namespace

obj_rec *agent_obj_create(const std::string &name, uint32_t data_size, const agent_item *items, size_t count)
{
    return create_in(&obj_list, name, data_size, items, count);
}

obj_rec *agent_obj_create_unlisted(const std::string &name, uint32_t data_size, const agent_item *items,
                                   size_t count)
{
    return create_in(nullptr, name, data_size, items, count);
}

obj_rec *agent_obj_find(const std::string &name)
{
    std::string key = g_prefix + name;
    return find_obj(&obj_list, 0, key.c_str());
}

int agent_obj_write(obj_rec *obj)
{
    if (obj == nullptr)
        return -1;
    return log_data(obj) == 0 ? 0 : -1;
}

std::string agent_obj_name(const char *kind, int a)
{
    // The longer forms build on this one, a number at a time: "pcifunc" with 0, 3, 1 becomes
    // "pcifunc.0.3.1".
    return std::string(kind) + "." + std::to_string(a);
}
std::string agent_obj_name(const char *kind, int a, int b)
{
    return agent_obj_name(kind, a) + "." + std::to_string(b);
}
std::string agent_obj_name(const char *kind, int a, int b, int c)
{
    return agent_obj_name(kind, a, b) + "." + std::to_string(c);
}
std::string agent_obj_name(const char *kind, int a, int b, int c, int d)
{
    return agent_obj_name(kind, a, b, c) + "." + std::to_string(d);
}

item_desc *agent_item_of(obj_rec *obj, uint16_t id)
{
    if (obj == nullptr)
        return nullptr;
    item_desc *desc = obj_items(obj);
    // The first match wins. Skipping size 0 hides left-out rows, and lets callers count on at
    // least one byte of room.
    for (uint32_t i = 0; i < obj->item_count; ++i)
        if (desc[i].id == id && desc[i].size != 0)
            return &desc[i];
    return nullptr;
}

void agent_set_int(obj_rec *obj, uint16_t id, int64_t value)
{
    item_desc *item = agent_item_of(obj, id);
    if (item == nullptr || item->size < 4)
        return;
    // Only the low 32 bits are kept: -1 is stored as four FF bytes and reads back as -1, but
    // 4294967301 reads back as 5.
    const uint32_t v = static_cast<uint32_t>(value);
    uint8_t *p = item_value(item);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t agent_get_int(obj_rec *obj, uint16_t id)
{
    item_desc *item = agent_item_of(obj, id);
    // A missing or too short item reads as 0, the same as a stored zero.
    if (item == nullptr || item->size < 4)
        return 0;
    const uint8_t *p = item_value(item);
    // The top byte is made unsigned before its shift, since a value of 0x80 or more would overflow
    // a signed int.
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void agent_set_text(obj_rec *obj, uint16_t id, const char *text)
{
    item_desc *item = agent_item_of(obj, id);
    if (item == nullptr)
        return;
    uint8_t *p = item_value(item);
    // Clearing first removes the tail of a longer old text and supplies the final NUL: an item of
    // size 8 takes 7 characters. The text must not point into this same item, as it would be wiped
    // before the copy.
    std::memset(p, 0, item->size);
    if (text != nullptr)
        std::memcpy(p, text, strnlen(text, item->size - 1u));
}

const char *agent_get_text(obj_rec *obj, uint16_t id)
{
    item_desc *item = agent_item_of(obj, id);
    if (item == nullptr)
        return "";
    // This is the item's own storage, not a copy, so a later set changes what the caller sees.
    return reinterpret_cast<const char *>(item_value(item));
}

void agent_set_raw(obj_rec *obj, uint16_t id, const void *bytes, size_t length)
{
    item_desc *item = agent_item_of(obj, id);
    if (item == nullptr)
        return;
    const size_t n = length < item->size ? length : item->size;
    uint8_t *p = item_value(item);
    std::memset(p, 0, item->size);
    // With length 0 the source is never touched, so it may be null.
    if (n != 0)
        std::memcpy(p, bytes, n);
    item->length = static_cast<uint16_t>(n);
}

void agent_set_bytes(obj_rec *obj, uint16_t id, const void *bytes, size_t length)
{
    item_desc *item = agent_item_of(obj, id);
    if (item == nullptr)
        return;
    const size_t n = length < item->size ? length : item->size;
    // Unlike agent_set_raw, nothing is cleared: 4 bytes put into an item of size 6 leave its last
    // two as they were.
    if (n != 0)
        std::memcpy(item_value(item), bytes, n);
}

int agent_command(const std::string &command, char *out, size_t cap)
{
    std::string output;
    const int status = vsx::platform().run_command(command, output);
    if (out != nullptr && cap != 0) {
        // One byte is held back for the NUL, so a cap of 16 takes at most 15 bytes; the test above
        // keeps cap - 1 from wrapping at 0.
        const size_t n = output.size() < cap - 1 ? output.size() : cap - 1;
        std::memcpy(out, output.data(), n);
        out[n] = '\0';
    }
    return status;
}

std::string agent_command_output(const std::string &command)
{
    std::string output;
    // Only a negative status drops the output; a command that ran and exited nonzero still returns
    // what it printed.
    if (vsx::platform().run_command(command, output) < 0)
        return "";
    return output;
}

std::string shell_quote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}
