// The MIB definition array: the served rows of the MIB definition table
// joined with the registry-path table and sorted by OID, and the mapping of
// request OIDs to object files and items.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "log.h"
#include "peer.h"

mibdefs_entry *mibdefsarray = nullptr;
int mibdefs_count = 0;

namespace {

// The item index of a row, found once in an object file and then kept. The
// request thread stores it and the trap code reads it: one aligned word.
int32_t load_item(const pairs_entry *p)
{
    return std::atomic_ref<const int32_t>(p->item).load(std::memory_order_relaxed);
}

void store_item(pairs_entry *p, int32_t item)
{
    std::atomic_ref<int32_t>(p->item).store(item, std::memory_order_relaxed);
}

// Compares the first n arcs as unsigned numbers: -1, 0 or 1.
int arcs_cmp(const uint32_t *a, const uint32_t *b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// The item index of the entry's row in this object: the kept one, or found by
// name and kept. An index beyond the object's items is forgotten and fails.
bool item_of(mib_def *def, const obj_rec *obj, int *item, const char *who)
{
    int32_t index = load_item(def->pairs_ptr);
    // The kept index holds for files of the layout it was found in; a file
    // written with another layout (an agent of another build, or another
    // agent writing the same object) has the item elsewhere: look it up again
    // instead of answering with whatever item sits at the old place.
    if (index >= 0 && static_cast<uint32_t>(index) < obj->item_count &&
        std::strncmp(obj_items(obj)[index].name, def->pairs_ptr->name, ITEM_NAME_MAX) != 0)
        index = -1;
    if (index < 0) {
        index = find_item(def->pairs_ptr->name, obj);
        if (index < 0)
            return false;
        store_item(def->pairs_ptr, index);
    }
    if (static_cast<uint32_t>(index) >= obj->item_count) {
        if (std::strcmp(who, "get_first_obj") == 0)
            std::printf("get_first_obj: item out of range: %d\n", index);
        else
            agentlog_fprintf(stderr, "%s: item out of range: %d\n", who, index);
        store_item(def->pairs_ptr, -1);
        return false;
    }
    *item = index;
    return true;
}

std::string file_of(const char *path)
{
    return std::string(VSX_REGISTRY_ROOT) + "/" + path;
}

// The object get_first_obj read for the entry, with its item and the
// entry's OID; null when there is none or the item is not in it.
obj_rec *first_obj_found(mib_def *def, obj_rec *obj, vdn_oid **oid_out, int *item)
{
    if (obj == nullptr)
        return nullptr;
    if (!item_of(def, obj, item, "get_first_obj")) {
        free_obj(obj);
        return nullptr;
    }
    *oid_out = vdn_copy_oid(def->oid);
    if (*oid_out == nullptr) {
        free_obj(obj);
        return nullptr;
    }
    return obj;
}

}  // namespace

pairs_entry *find_pairs_entry(const char *name)
{
    for (int i = 0; i < pairs_table_count; ++i)
        if (std::strcmp(pairs_table[i].name, name) == 0)
            return &pairs_table[i];
    return nullptr;
}

void free_mib_defs()
{
    for (int i = 0; i < mibdefs_count; ++i) {
        vdn_free_oid(mibdefsarray[i].def->oid);
        delete mibdefsarray[i].def;
    }
    std::free(mibdefsarray);
    mibdefsarray = nullptr;
    mibdefs_count = 0;
}

int get_mib_defs()
{
    int capacity = 1024;
    mibdefsarray = static_cast<mibdefs_entry *>(std::malloc(sizeof(mibdefs_entry) * static_cast<size_t>(capacity)));
    if (mibdefsarray == nullptr) {
        agentlog_fprintf(stderr, "Failed to create initial mibdefsarray\n");
        return -1;
    }
    mibdefs_count = 0;
    for (const mib_def_row *row = mib_def_table; row->name != nullptr; ++row) {
        pairs_entry *pairs = find_pairs_entry(row->name);
        if (pairs == nullptr)
            continue;   // not served
        if (mibdefs_count == capacity) {
            capacity += 128;
            auto *grown = static_cast<mibdefs_entry *>(
                std::realloc(mibdefsarray, sizeof(mibdefs_entry) * static_cast<size_t>(capacity)));
            if (grown == nullptr) {
                agentlog_fprintf(stderr, "Failed to realloc mibdefsarray to %d\n", capacity);
                free_mib_defs();
                return -1;
            }
            mibdefsarray = grown;
        }
        auto *def = new (std::nothrow) mib_def{vdn_make_oid_from_dot(row->asn_dot), pairs,
                                               vdn_mib_type_code(row->syntax), vdn_mib_access_code(row->access),
                                               vdn_mib_status_code(row->status)};
        if (def == nullptr || def->oid == nullptr) {
            if (def != nullptr)
                delete def;
            free_mib_defs();
            return -1;
        }
        mibdefsarray[mibdefs_count++] = {def, row->asn_dot};
    }
    std::stable_sort(mibdefsarray, mibdefsarray + mibdefs_count, [](const mibdefs_entry &a, const mibdefs_entry &b) {
        return vdn_compare_oid(a.def->oid, b.def->oid) < 0;
    });
    return 0;
}

int find_registry_path(const vdn_oid *request, char *path, mib_def **def)
{
    int lo = 0, hi = mibdefs_count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        mib_def *e = mibdefsarray[mid].def;
        const int index_arcs = e->pairs_ptr->kind == SCALAR ? 1 : e->pairs_ptr->index_count;
        const int need = request->count - index_arcs;
        if (need == e->oid->count && arcs_cmp(request->arcs, e->oid->arcs, need) == 0) {
            std::string file = file_of(e->pairs_ptr->path);
            if (e->pairs_ptr->kind == TABLE)
                for (int i = need; i < request->count; ++i)
                    file += "." + std::to_string(static_cast<int32_t>(request->arcs[i]));
            if (file.size() >= PEER_PATH_MAX)
                return -1;
            std::memcpy(path, file.c_str(), file.size() + 1);
            *def = e;
            return 0;
        }
        if (vdn_compare_oid(request, e->oid) < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

int get_mib_obj(const vdn_oid *request, obj_rec **obj, int *item)
{
    char path[PEER_PATH_MAX];
    mib_def *def = nullptr;
    if (find_registry_path(request, path, &def) != 0)
        return -1;
    obj_rec *found = read_obj_file(path);
    if (found == nullptr)
        return -1;
    if (!item_of(def, found, item, "get_mib_obj")) {
        free_obj(found);
        return -1;
    }
    *obj = found;
    return 0;
}

int find_def_index(const vdn_oid *request, int *after)
{
    int lo = 0, hi = mibdefs_count - 1, next = -1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const mib_def *e = mibdefsarray[mid].def;
        const int n = std::min<int>(request->count, e->oid->count);
        const int c = arcs_cmp(request->arcs, e->oid->arcs, n);
        if (c < 0) {
            next = mid;
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else if (e->oid->count > request->count) {
            next = mid;
            hi = mid - 1;
        } else if (e->pairs_ptr->kind == SCALAR && e->oid->count < request->count) {
            lo = mid + 1;
        } else {
            *after = 0;
            return mid;
        }
    }
    *after = 1;
    return next;
}

obj_rec *get_first_obj(const vdn_oid *request, int index, vdn_oid **oid_out, int *item)
{
    mib_def *def = mibdefsarray[index].def;
    std::string file = file_of(def->pairs_ptr->path);
    if (def->pairs_ptr->kind == TABLE) {
        const vdn_oid *column = def->oid;
        int32_t current[5] = {0, 0, 0, 0, 0};
        int32_t count = 0;
        if (request->count > column->count && arcs_cmp(request->arcs, column->arcs, column->count) == 0) {
            count = request->count - column->count;
            if (count > 5)
                return nullptr;   // deeper than any table index: no instance follows in this column
            for (int i = 0; i < count; ++i)
                current[i] = static_cast<int32_t>(request->arcs[column->count + i]);
        }
        // In a dense table the next instance is the current one with its
        // last arc one higher, which is what next_obj_instance looks for
        // first: that file is read at once, and the registry is asked only
        // when it cannot be read.
        obj_rec *obj = nullptr;
        if (count != 0 && current[count - 1] != INT32_MAX) {
            std::string direct = file;
            for (int i = 0; i < count; ++i)
                direct += "." + std::to_string(i == count - 1 ? current[i] + 1 : current[i]);
            obj = read_obj_file(direct.c_str());
        }
        if (obj == nullptr) {
            int32_t *next = next_obj_instance(def->pairs_ptr->path, current, &count);
            if (next == nullptr)
                return nullptr;
            for (int i = 0; i < count; ++i)
                file += "." + std::to_string(next[i]);
            obj = read_obj_file(file.c_str());
        }
        return first_obj_found(def, obj, oid_out, item);
    }
    if (def->pairs_ptr->kind != SCALAR) {
        agentlog_fprintf(stderr, "get_first_obj: unknown entry type %d\n", def->pairs_ptr->kind);
        return nullptr;
    }
    return first_obj_found(def, read_obj_file(file.c_str()), oid_out, item);
}

int getnext_mib_obj(const vdn_oid *request, obj_rec **obj, int *item, vdn_oid **next, const vdn_oid *bound)
{
    int after = 0;
    int start = find_def_index(request, &after);
    if (start < 0)
        return -1;
    // The walk may look at many table kinds of one agent's directory: the
    // registry's directory index reads each directory once until it changes.
    // A request inside a group (more than 8 arcs) is answered only from its
    // own group: the request handler refuses a next object of another one.
    // So the walk ends at the group's last entry instead of reading every
    // later group's objects for nothing.
    const bool own_group_only = request->count > 8;
    for (int i = start; i < mibdefs_count; ++i) {
        const vdn_oid *entry = mibdefsarray[i].def->oid;
        if (own_group_only && (entry->count <= 7 || entry->arcs[7] != request->arcs[7]))
            break;
        if (bound != nullptr && vdn_compare_oid(entry, bound) > 0)
            break;
        vdn_oid *base = nullptr;
        obj_rec *found = get_first_obj(request, i, &base, item);
        if (found == nullptr)
            continue;
        // The next OID: the column or scalar OID and the object's instance.
        std::string dotted = mibdefsarray[i].asn_dot;
        const char *dot = std::strchr(found->name, '.');
        dotted += dot != nullptr ? std::string(dot, strnlen(dot, OBJ_NAME_MAX)) : std::string(".0");
        vdn_free_oid(base);
        *next = vdn_make_oid_from_dot(dotted.c_str());
        if (*next == nullptr) {
            agentlog_fprintf(stderr, "getnext_mib_obj: make outoid failed\n");
            free_obj(found);
            return -1;
        }
        *obj = found;
        return 0;
    }
    return -1;
}

char *mib_dot_of_name(const char *name, uint8_t *kind)
{
    for (int i = 0; i < mibdefs_count; ++i) {
        const pairs_entry *p = mibdefsarray[i].def->pairs_ptr;
        if (std::strcmp(p->name, name) == 0) {
            if (kind != nullptr)
                *kind = p->kind;
            return strdup(mibdefsarray[i].asn_dot);
        }
    }
    return nullptr;
}
