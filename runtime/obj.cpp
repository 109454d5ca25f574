// Object records, their lists and their registry files.
#include "obj.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "build_config.h"
#include "lib.h"
#include "log.h"
#include "queue.h"

namespace {

uint32_t g_next_number = 1;
uint32_t g_owner_mbox = 0xFFFFFFFFu;

// Set hooks by descriptor. Only agents set hooks (single-threaded), but the
// peer managers free records from two threads, so the table is locked.
std::mutex g_hooks_lock;
std::unordered_map<const item_desc *, set_action> g_hooks;

uint32_t low32(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Fills the two address fields from the record's own layout.
void set_addresses(obj_rec *obj)
{
    obj->items = low32(obj_items(obj));
    obj->data = low32(obj_data(obj));
}

// A header and descriptors that fit the record's size: every value lies in the
// value area. Anything else is not a record this system wrote.
bool record_is_sound(const obj_rec *obj, size_t bytes)
{
    if (obj->total_size < OBJ_HEADER_SIZE || obj->total_size > OBJ_FILE_MAX || obj->total_size > bytes)
        return false;
    uint64_t body = static_cast<uint64_t>(obj->item_count) * ITEM_DESC_SIZE;
    if (OBJ_HEADER_SIZE + body + obj->data_size != obj->total_size)
        return false;
    const item_desc *items = obj_items(obj);
    const int64_t area_start = static_cast<int64_t>(OBJ_HEADER_SIZE + body);
    for (uint32_t i = 0; i < obj->item_count; ++i) {
        const int64_t at = static_cast<int64_t>(OBJ_HEADER_SIZE + ITEM_DESC_SIZE * i);
        const int64_t value = at + items[i].value_offset;
        if (value < area_start || value + items[i].size > static_cast<int64_t>(obj->total_size))
            return false;
        if (items[i].length > items[i].size)
            return false;
    }
    return true;
}

// Logs a bad record once per file for the life of the process.
void log_bad_record_once(const char *path)
{
    static std::mutex lock;
    static std::set<std::string> seen;
    std::lock_guard<std::mutex> guard(lock);
    if (seen.insert(path).second)
        agentlog_fprintf(stderr, "read_obj_file: bad record, file = %s\n", path);
}

void forget_hooks(const obj_rec *obj)
{
    std::lock_guard<std::mutex> guard(g_hooks_lock);
    if (g_hooks.empty())
        return;
    const item_desc *items = obj_items(obj);
    for (uint32_t i = 0; i < obj->item_count; ++i)
        g_hooks.erase(&items[i]);
}

bool read_all(int fd, void *buf, size_t want)
{
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd, static_cast<uint8_t *>(buf) + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Compares two instance prefixes of n arcs by the sign of the first
// difference (the arcs are compared as signed numbers).
int arcs_cmp(const int32_t *a, const int32_t *b, int n)
{
    return int_array_cmp(a, b, n);
}

}  // namespace

set_action item_set_hook(const item_desc *item)
{
    std::lock_guard<std::mutex> guard(g_hooks_lock);
    auto it = g_hooks.find(item);
    return it == g_hooks.end() ? nullptr : it->second;
}

uint32_t next_obj_number()
{
    return g_next_number++;
}

int set_obj_mbox(uint32_t mbox)
{
    g_owner_mbox = mbox;
    return 0;
}

const char *instance_suffix(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (const char *p = std::strchr(name, '.'); p != nullptr; p = std::strchr(p + 1, '.')) {
        char next = p[1];
        if ((next >= '0' && next <= '9') || next == '-')
            return p + 1;
    }
    return nullptr;
}

int parse_instance(int32_t out[], char *name, int32_t *count)
{
    char *part = const_cast<char *>(instance_suffix(name));
    if (part == nullptr)
        return -1;
    int32_t n = 0;
    for (char *piece = part; piece != nullptr;) {
        if (n == static_cast<int32_t>(OBJ_INSTANCE_MAX))
            return -1;   // more arcs than a record holds
        char *dot = std::strchr(piece, '.');
        if (dot != nullptr)
            *dot = '\0';
        out[n++] = static_cast<int32_t>(std::strtol(piece, nullptr, 10));
        piece = dot != nullptr ? dot + 1 : nullptr;
    }
    *count = n;
    return 0;
}

const char *obj_base_name(const char *name)
{
    static char base[256];
    const char *part = instance_suffix(name);
    size_t len = part != nullptr ? static_cast<size_t>(part - 1 - name) : std::strlen(name);
    if (len >= sizeof base)
        len = sizeof base - 1;
    std::memcpy(base, name, len);
    base[len] = '\0';
    return base;
}

int cmp_obj_name(const void *key, const void *data)
{
    const char *name = static_cast<const char *>(key);
    const obj_rec *obj = static_cast<const obj_rec *>(data);
    return std::strncmp(name, obj->name, OBJ_NAME_MAX) == 0 ? 0 : 1;
}

int cmp_obj_number(const void *key, const void *data)
{
    uint32_t number = *static_cast<const uint32_t *>(key);
    uint32_t other = static_cast<const obj_rec *>(data)->number;
    return number < other ? -1 : (number > other ? 1 : 0);
}

int cmp_obj_order(const void *key, const void *data)
{
    return cmp_obj_number(&static_cast<const obj_rec *>(key)->number, data);
}

obj_rec *create_obj(queue_node **list, uint32_t number, const char *path, uint32_t flag,
                    uint32_t data_size, uint32_t item_count)
{
    if (path == nullptr || std::strlen(path) >= OBJ_PATH_MAX) {
        agentlog_fprintf(stderr, "create_obj: path too long: %.100s\n", path ? path : "(null)");
        return nullptr;
    }
    uint64_t total = OBJ_HEADER_SIZE + static_cast<uint64_t>(item_count) * ITEM_DESC_SIZE + data_size;
    if (total > OBJ_FILE_MAX)
        return nullptr;

    // The key is the last two components of the path.
    char key[OBJ_PATH_MAX];
    std::strcpy(key, path);
    const char *name = path_slice(key, 1);
    if (std::strlen(name) >= OBJ_NAME_MAX) {
        agentlog_fprintf(stderr, "create_obj: name too long: %s\n", name);
        return nullptr;
    }

    auto *obj = static_cast<obj_rec *>(std::calloc(1, total));
    if (obj == nullptr)
        return nullptr;
    std::strcpy(obj->path, path);
    std::strcpy(obj->name, name);
    if (flag != 0) {
        char copy[OBJ_NAME_MAX];
        std::strcpy(copy, obj->name);
        int32_t count = 0;
        if (parse_instance(obj->instance, copy, &count) == 0)
            obj->instance_count = count;
        else
            std::memset(obj->instance, 0, sizeof obj->instance);
    }
    obj->mbox = g_owner_mbox;
    obj->number = number;
    obj->total_size = static_cast<uint32_t>(total);
    obj->data_size = data_size;
    obj->item_count = item_count;
    set_addresses(obj);

    if (list != nullptr) {
        if (find_obj(list, 0, obj->name) != nullptr) {
            std::free(obj);
            return nullptr;
        }
        if (queue_insert_sorted(list, obj, cmp_obj_order) == nullptr) {
            std::free(obj);
            return nullptr;
        }
    }
    make_path(obj->path, 0);
    return obj;
}

int init_item(uint16_t id, item_desc *item, const char *name, uint16_t size, uint8_t type,
              uint8_t access, uint8_t status, void *value, set_action hook)
{
    // NUL-padded; a 60-character name fills the field without a terminator.
    size_t len = strnlen(name, ITEM_NAME_MAX);
    std::memset(item->name, 0, ITEM_NAME_MAX);
    std::memcpy(item->name, name, len);
    item->id = id;
    item->size = size;
    item->length = size;
    item->type = type;
    item->access = access;
    item->status = status;
    item->set_hook = hook != nullptr ? low32(reinterpret_cast<const void *>(hook)) : 0;
    item->value_offset = static_cast<int32_t>(static_cast<uint8_t *>(value) - reinterpret_cast<uint8_t *>(item));
    std::lock_guard<std::mutex> guard(g_hooks_lock);
    if (hook != nullptr)
        g_hooks[item] = hook;
    else
        g_hooks.erase(item);
    return 0;
}

obj_rec *find_obj(queue_node **list, uint32_t number, const char *name)
{
    if (list == nullptr)
        return nullptr;
    if (name != nullptr)
        return static_cast<obj_rec *>(queue_find(list, name, cmp_obj_name));
    return static_cast<obj_rec *>(queue_find(list, &number, cmp_obj_number));
}

void free_obj(obj_rec *obj)
{
    if (obj == nullptr)
        return;
    forget_hooks(obj);
    std::free(obj);
}

int delete_obj(queue_node **list, obj_rec *obj, uint32_t number)
{
    if (list == nullptr) {
        if (obj == nullptr)
            return -1;
        remove_registry_entry(obj->path);
        free_obj(obj);
        return 0;
    }
    if (obj == nullptr && number == 0) {
        while (auto *each = static_cast<obj_rec *>(queue_remove(list, QUEUE_HEAD))) {
            remove_registry_entry(each->path);
            free_obj(each);
        }
        return 0;
    }
    obj_rec *gone = number != 0
                        ? static_cast<obj_rec *>(queue_remove_match(list, &number, cmp_obj_number))
                        : static_cast<obj_rec *>(queue_remove_match(list, obj, cmp_obj_order));
    if (gone == nullptr)
        return -1;
    unlink(gone->path);
    free_obj(gone);
    return 0;
}

int log_data(obj_rec *obj)
{
    int fd = open(obj->path, O_RDWR | O_CREAT | O_CLOEXEC, 02640);
    if (fd < 0) {
        agentlog_fprintf(stderr, "log_data: open failed, file = %s\n", obj->path);
        return -1;
    }
    if (fchmod(fd, 02640) != 0) {
        agentlog_fprintf(stderr, "log_data: fchmod failed, file = %s, errno = %d\n", obj->path, errno);
        close(fd);
        return -1;
    }
    ssize_t n;
    do {
        n = pwrite(fd, obj, obj->total_size, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        agentlog_fprintf(stderr, "log_data: write failed, file = %s\n", obj->path);
        close(fd);
        return -1;
    }
    // A short write is finished where it stopped: the header and the first
    // bytes are there, and the next update writes the whole record again.
    size_t done = static_cast<size_t>(n);
    while (done < obj->total_size) {
        n = pwrite(fd, reinterpret_cast<uint8_t *>(obj) + done, obj->total_size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return 0;
}

obj_rec *read_obj_file(const char *path)
{
    bool bad = false;
    for (int attempt = 0; attempt < 21; ++attempt) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        // The header and, for most records, the whole record in one read;
        // the rest of a longer one follows from where that read stopped.
        uint8_t first[4096];
        static_assert(sizeof first >= sizeof(obj_rec));
        ssize_t n;
        do {
            n = read(fd, first, sizeof first);
        } while (n < 0 && errno == EINTR);
        size_t got = n > 0 ? static_cast<size_t>(n) : 0;
        if (n < 0 || (got < sizeof(obj_rec) && !read_all(fd, first + got, sizeof(obj_rec) - got))) {
            close(fd);
            continue;
        }
        got = std::max(got, sizeof(obj_rec));
        obj_rec header;
        std::memcpy(&header, first, sizeof header);
        if (header.total_size < OBJ_HEADER_SIZE || header.total_size > OBJ_FILE_MAX) {
            bad = true;
            close(fd);
            continue;
        }
        auto *obj = static_cast<obj_rec *>(std::malloc(header.total_size));
        if (obj == nullptr) {
            close(fd);
            continue;
        }
        const size_t have = std::min<size_t>(got, header.total_size);
        std::memcpy(obj, first, have);
        if (have < header.total_size && !read_all(fd, reinterpret_cast<uint8_t *>(obj) + have, header.total_size - have)) {
            std::free(obj);
            close(fd);
            continue;
        }
        close(fd);
        if (!record_is_sound(obj, header.total_size)) {
            bad = true;
            std::free(obj);
            continue;
        }
        set_addresses(obj);
        return obj;
    }
    if (bad)
        log_bad_record_once(path);
    return nullptr;
}

int find_item(const char *name, const obj_rec *obj)
{
    if (name == nullptr || obj == nullptr || std::strlen(name) > ITEM_NAME_MAX)
        return -1;
    const item_desc *items = obj_items(obj);
    for (uint32_t i = 0; i < obj->item_count; ++i)
        if (std::strncmp(items[i].name, name, ITEM_NAME_MAX) == 0)
            return static_cast<int>(i);
    return -1;
}

namespace {

constexpr int32_t kNoInstance = 0x0FFFFFFF;
constexpr int32_t kMaxNextArcs = 5;

// The entries of a directory, "." and ".." left out; false when it cannot
// be read.
bool list_directory(const std::string &dir, std::vector<std::string> &names)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return false;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    return true;
}

// The instances of one kind in a directory, in the directory's order.
struct KindIndex {
    std::vector<std::array<int32_t, kMaxNextArcs>> arcs;
    std::vector<int32_t> counts;
    // Every instance has the same number of arcs: the next one above a
    // bound is then a halving search over sorted, which holds them ordered.
    bool uniform = true;
    std::vector<std::array<int32_t, kMaxNextArcs>> sorted;
};

// One directory as it was read, with the instances of the kinds asked for.
struct DirIndex {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    timespec ctime{};
    bool reusable = false;   // see dir_index
    std::vector<std::string> names;
    std::unordered_map<std::string, KindIndex> kinds;
};

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// How long a directory must have stayed unchanged before its listing is
// read for its listing to be reused: its time stamps come from a clock that
// advances in ticks, so a change in the same tick as the reading would
// leave them as they were.
constexpr int64_t kSettledNs = 100 * 1000 * 1000;

int64_t ns_of(const timespec &t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::mutex g_index_lock;
std::unordered_map<std::string, DirIndex> g_index;
constexpr size_t kMaxIndexedDirs = 256;

// The listing of dir, read again when the directory changed since (an entry
// added, removed or renamed changes its modification and change times);
// null when it cannot be read.
DirIndex *dir_index(const std::string &dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        g_index.erase(dir);
        return nullptr;
    }
    auto it = g_index.find(dir);
    if (it != g_index.end()) {
        DirIndex &d = it->second;
        if (d.reusable && d.dev == st.st_dev && d.ino == st.st_ino && same_time(d.mtime, st.st_mtim) &&
            same_time(d.ctime, st.st_ctim))
            return &d;
    }
    if (it == g_index.end() && g_index.size() >= kMaxIndexedDirs)
        g_index.clear();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    DirIndex fresh;
    if (!list_directory(dir, fresh.names)) {
        g_index.erase(dir);
        return nullptr;
    }
    fresh.dev = st.st_dev;
    fresh.ino = st.st_ino;
    fresh.mtime = st.st_mtim;
    fresh.ctime = st.st_ctim;
    // A directory changed just before it was read may change again within
    // the same tick of its time stamps: such a listing serves this call only.
    fresh.reusable = ns_of(now) - std::max(ns_of(st.st_mtim), ns_of(st.st_ctim)) > kSettledNs;
    DirIndex &d = g_index[dir];
    d = std::move(fresh);
    return &d;
}

bool arcs_less(const std::array<int32_t, kMaxNextArcs> &a, const std::array<int32_t, kMaxNextArcs> &b, int32_t n)
{
    return arcs_cmp(a.data(), b.data(), n) < 0;
}

// The instances of kind among the directory's entries: the entries whose
// base name is kind and whose instance part has at most five arcs.
KindIndex &kind_index(DirIndex &d, const std::string &kind)
{
    auto it = d.kinds.find(kind);
    if (it != d.kinds.end())
        return it->second;
    KindIndex &k = d.kinds[kind];
    for (const std::string &entry_name : d.names) {
        const char *e = entry_name.c_str();
        if (instance_suffix(e) == nullptr || kind != obj_base_name(e))
            continue;
        char entry[256];
        std::snprintf(entry, sizeof entry, "%s", e);
        int32_t arcs[OBJ_INSTANCE_MAX];
        int32_t n = 0;
        // Instances of more arcs than a table index carries are no instance of it.
        if (parse_instance(arcs, entry, &n) != 0 || n > kMaxNextArcs)
            continue;
        std::array<int32_t, kMaxNextArcs> a;
        a.fill(kNoInstance);
        std::memcpy(a.data(), arcs, sizeof(int32_t) * static_cast<size_t>(n));
        if (!k.counts.empty() && k.counts.front() != n)
            k.uniform = false;
        k.arcs.push_back(a);
        k.counts.push_back(n);
    }
    if (k.uniform && !k.arcs.empty()) {
        const int32_t n = k.counts.front();
        k.sorted = k.arcs;
        std::sort(k.sorted.begin(), k.sorted.end(),
                  [n](const auto &a, const auto &b) { return arcs_less(a, b, n); });
    }
    return k;
}

}  // namespace

int32_t *next_obj_instance(const char *name, const int32_t current[], int32_t *count)
{
    static int32_t result[kMaxNextArcs];
    if (name == nullptr || count == nullptr || *count < 0 || *count > kMaxNextArcs)
        return nullptr;
    const int32_t n_current = *count;

    std::string full = name[0] == '/' ? std::string(name) : std::string(VSX_REGISTRY_ROOT) + "/" + name;

    // Fast path: the next instance of a dense table is the last arc plus one.
    if (n_current != 0 && current[n_current - 1] != INT32_MAX) {
        std::string next = full;
        for (int32_t i = 0; i < n_current; ++i) {
            int32_t arc = i == n_current - 1 ? current[i] + 1 : current[i];
            next += "." + std::to_string(arc);
        }
        struct stat st;
        if (stat(next.c_str(), &st) == 0) {
            for (int32_t i = 0; i < kMaxNextArcs; ++i)
                result[i] = i < n_current ? current[i] : kNoInstance;
            result[n_current - 1] += 1;
            return result;
        }
    }

    std::array<int32_t, kMaxNextArcs> lower;
    for (int32_t i = 0; i < kMaxNextArcs; ++i) {
        result[i] = kNoInstance;
        lower[i] = i < n_current ? current[i] : -1;
    }

    size_t slash = full.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : full.substr(0, slash);
    std::string kind = slash == std::string::npos ? full : full.substr(slash + 1);
    std::lock_guard<std::mutex> guard(g_index_lock);
    DirIndex *d = dir_index(dir);
    if (d == nullptr)
        return nullptr;
    const KindIndex &k = kind_index(*d, kind);
    if (k.arcs.empty())
        return nullptr;
    if (k.uniform) {
        // The smallest instance above the lower bound (and below "none").
        const int32_t n = k.counts.front();
        auto it = std::upper_bound(k.sorted.begin(), k.sorted.end(), lower,
                                   [n](const auto &a, const auto &b) { return arcs_less(a, b, n); });
        if (it == k.sorted.end() || arcs_cmp(result, it->data(), n) <= 0)
            return nullptr;
        std::memcpy(result, it->data(), sizeof(int32_t) * static_cast<size_t>(n));
        *count = n;
        return result;
    }
    // Instances of different lengths compare over each one's own arcs: the
    // entries are taken in the directory's order, as they are listed.
    for (size_t i = 0; i < k.arcs.size(); ++i) {
        const int32_t n = k.counts[i];
        if (arcs_cmp(result, k.arcs[i].data(), n) > 0 && arcs_cmp(lower.data(), k.arcs[i].data(), n) < 0) {
            std::memcpy(result, k.arcs[i].data(), sizeof(int32_t) * static_cast<size_t>(n));
            *count = n;
        }
    }
    return result[0] == kNoInstance ? nullptr : result;
}

const char *item_type_name(uint8_t type)
{
    switch (type) {
    case ITEM_UNSIGNED: return "UNSIGNED";
    case ITEM_SIGNED: return "SIGNED";
    case ITEM_STRING: return "STRING";
    case ITEM_RAW: return "RAW";
    case ITEM_OID: return "OID";
    default: return "";
    }
}

const char *item_access_name(uint8_t access)
{
    switch (access) {
    case ACCESS_RDWR: return "RD/WR";
    case ACCESS_WR: return "WR";
    case ACCESS_RD: return "RD";
    default: return "";
    }
}

const char *item_status_name(uint8_t status)
{
    switch (status) {
    case STATUS_DISABLED: return "DISABLED";
    case STATUS_ENABLED: return "ENABLED";
    default: return "";
    }
}

int dump_obj(FILE *out, const obj_rec *obj, uint8_t flag)
{
    agentlog_fprintf(out, "\n*** %.60s - %.100s\n", obj->name, obj->path);
    if (flag == 0)
        return 0;
    const item_desc *items = obj_items(obj);
    for (uint32_t i = 0; i < obj->item_count; ++i) {
        const item_desc &item = items[i];
        const uint8_t *value = item_value(&item);
        agentlog_fprintf(out, "\"%20.60s\" %9s %7s %5s: ", item.name, item_type_name(item.type),
                         item_status_name(item.status), item_access_name(item.access));
        if (item.type == ITEM_STRING || item.type == ITEM_RAW || item.type == ITEM_OID)
            std::fputs("\n", out);
        if (item.type == ITEM_STRING || item.type == ITEM_OID) {
            int len = static_cast<int>(strnlen(reinterpret_cast<const char *>(value), item.size));
            std::fprintf(out, "%.*s\n", len, reinterpret_cast<const char *>(value));
        } else if (item.type == ITEM_RAW) {
            for (uint16_t b = 0; b < item.length; ++b)
                std::fprintf(out, "%X ", value[b]);
            std::fputs("\n", out);
        } else {
            uint32_t word = 0;
            std::memcpy(&word, value, item.size < 4 ? item.size : 4);
            if (item.type == ITEM_UNSIGNED)
                std::fprintf(out, "%u\n", word);
            else
                std::fprintf(out, "%d\n", static_cast<int32_t>(word));
        }
    }
    std::fflush(out);
    return 0;
}
