// Registry object files written as an agent writes them, for end-to-end
// tests that prepare what a peer manager serves or play an object's owner.
// Compiled in each family's tests: the registry root is the family's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "build_config.h"
#include "obj.h"

// The mailbox of an object no agent owns, as create_obj leaves it.
inline constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

// One item of an object: its descriptor and its bytes (cut or zero-padded
// to size).
struct ItemInit {
    std::string name;
    uint8_t type;
    uint8_t access;
    uint8_t status;
    uint16_t size;
    std::vector<uint8_t> value;
};

inline ItemInit int_item(const std::string &name, int32_t v, uint8_t access = ACCESS_RD,
                         uint8_t status = STATUS_ENABLED, uint8_t type = ITEM_SIGNED)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &v, 4);
    return {name, type, access, status, 4, bytes};
}

inline ItemInit text_item(const std::string &name, const std::string &text, uint16_t size,
                          uint8_t access = ACCESS_RD, uint8_t type = ITEM_STRING)
{
    return {name, type, access, STATUS_ENABLED, size, std::vector<uint8_t>(text.begin(), text.end())};
}

inline ItemInit raw_item(const std::string &name, std::vector<uint8_t> bytes, uint8_t type = ITEM_RAW)
{
    const auto size = static_cast<uint16_t>(bytes.size());
    return {name, type, ACCESS_RD, STATUS_ENABLED, size, std::move(bytes)};
}

// Writes the registry file of object key (such as "stdeq/misc"; a key with
// a dot is a table row) with owner as the object's mailbox.
inline bool write_object(const std::string &key, const std::vector<ItemInit> &items, uint32_t owner)
{
    uint32_t data_size = 0;
    for (const ItemInit &i : items)
        data_size += i.size;
    const std::string path = std::string(VSX_REGISTRY_ROOT) + "/" + key;
    obj_rec *obj = create_obj(nullptr, 1, path.c_str(), key.find('.') != std::string::npos, data_size,
                              static_cast<uint32_t>(items.size()));
    if (obj == nullptr)
        return false;
    obj->mbox = owner;
    uint8_t *at = obj_data(obj);
    for (size_t n = 0; n < items.size(); ++n) {
        const ItemInit &i = items[n];
        if (!i.value.empty())
            std::memcpy(at, i.value.data(), std::min<size_t>(i.value.size(), i.size));
        init_item(static_cast<uint16_t>(n), &obj_items(obj)[n], i.name.c_str(), i.size, i.type, i.access, i.status,
                  at, nullptr);
        at += i.size;
    }
    const bool ok = log_data(obj) == 0;
    free_obj(obj);
    return ok;
}
