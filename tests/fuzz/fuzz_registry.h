// A registry for the peer manager's fuzz targets: object files written with
// the object layer for the objects of the build's registry-path table, the
// way the agents write them, so that GETs, GETNEXTs, SETs, traps and dumps
// find real objects whose items carry the MIB names the peer serves. Table
// objects get a few instances with gaps; every item is read-write and
// enabled, so a SET reaches the owning agent. Runs inside vsxns (the
// registry root is a fixed path).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "build_config.h"
#include "lib.h"
#include "mib_tables.h"
#include "obj.h"

namespace fuzz {

inline void must(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz set-up: %s failed (run inside tests/ns/vsxns)\n", what);
        std::exit(2);
    }
}

// The owner mailbox of every object written here.
inline constexpr uint32_t kOwnerMbox = 4242;
// Instances of each table object.
inline constexpr int32_t kInstances[][2] = {{1, 1}, {2, 3}, {7, 1}};

struct registry_object {
    std::string key;                  // registry-relative name: path and instance
    std::vector<std::string> items;   // item names in item order
};

// Writes the objects; returns what was written, at most max_paths kinds.
inline std::vector<registry_object> write_registry(size_t max_paths)
{
    std::map<std::string, std::vector<const pairs_entry *>> kinds;
    for (int i = 0; i < pairs_table_count; ++i)
        if (kinds.size() < max_paths || kinds.count(pairs_table[i].path) != 0)
            kinds[pairs_table[i].path].push_back(&pairs_table[i]);

    std::vector<registry_object> written;
    set_obj_mbox(kOwnerMbox);
    for (const auto &[path, rows] : kinds) {
        const bool table = rows.front()->kind == TABLE;
        const int arcs = table ? rows.front()->index_count : 0;
        const int copies = table ? 3 : 1;
        for (int c = 0; c < copies; ++c) {
            std::string file = std::string(VSX_REGISTRY_ROOT) + "/" + path;
            for (int a = 0; a < arcs; ++a)
                file += "." + std::to_string(kInstances[c][a < 2 ? a : 1]);
            const uint32_t item_size = 16;
            obj_rec *obj = create_obj(nullptr, next_obj_number(), file.c_str(), 1,
                                      item_size * static_cast<uint32_t>(rows.size()),
                                      static_cast<uint32_t>(rows.size()));
            if (obj == nullptr)
                continue;
            registry_object made{obj->name, {}};
            item_desc *items = obj_items(obj);
            uint8_t *data = obj_data(obj);
            for (size_t i = 0; i < rows.size(); ++i) {
                // The item types in turn: numbers, texts, raw bytes, OIDs, addresses.
                const uint8_t type = static_cast<uint8_t>(i % 6);
                uint8_t *value = data + item_size * i;
                init_item(static_cast<uint16_t>(i), &items[i], rows[i]->name, item_size, type, ACCESS_RDWR,
                          STATUS_ENABLED, value, nullptr);
                if (type == ITEM_STRING)
                    std::strcpy(reinterpret_cast<char *>(value), "text");
                else if (type == ITEM_OID)
                    std::strcpy(reinterpret_cast<char *>(value), "1.3.6.1.4");
                else
                    std::memset(value, static_cast<int>(i), item_size);
                made.items.push_back(rows[i]->name);
            }
            log_data(obj);
            written.push_back(made);
            free_obj(obj);
        }
    }
    return written;
}

// Reads the input a piece at a time; missing bytes read as zero.
struct input {
    const uint8_t *data;
    size_t size;
    uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
    // The next n bytes, or fewer when the input ends.
    std::vector<uint8_t> take(size_t n)
    {
        const size_t k = n < size ? n : size;
        std::vector<uint8_t> out(data, data + k);
        data += k;
        size -= k;
        return out;
    }
    std::vector<uint8_t> rest() { return take(size); }
};

}  // namespace fuzz
