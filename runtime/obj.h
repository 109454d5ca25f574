// MIB object records and their registry files.
//
// An object record is one MIB object (a scalar group or a table row): a
// 252-byte header, item_count 80-byte item descriptors and a value area. The
// record is kept in memory as exactly the bytes its registry file holds, so
// log_data writes the record as it stands and read_obj_file gives back the
// same bytes. All integers are little-endian (the layout is fixed for x86).
//
// The two 32-bit address fields of the header and the 32-bit hook field of a
// descriptor cannot carry a 64-bit address: the record keeps the low 32 bits
// there (a value a reader replaces or ignores), descriptor and value
// addresses are always derived from the offsets, and the set hooks live in a
// table kept beside the records, keyed by descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct queue_node;
struct obj_rec;
struct item_desc;

enum item_type : uint8_t {
    ITEM_UNSIGNED = 0,
    ITEM_SIGNED = 1,
    ITEM_STRING = 2,
    ITEM_RAW = 3,
    ITEM_OID = 4,
    ITEM_IPADDR = 5,
};

enum item_access : uint8_t {
    ACCESS_RDWR = 0,
    ACCESS_WR = 1,
    ACCESS_RD = 2,
};

enum item_status : uint8_t {
    STATUS_DISABLED = 0,
    STATUS_ENABLED = 1,
};

// SET phases carried in set_req.set_op.
enum : uint32_t {
    SET_OP_RESET = 0,
    SET_OP_CHECK = 1,
    SET_OP_COMMIT = 2,
};

// An item's set hook: -1 refuses the SET, 0 accepts it and has the skeleton
// rewrite the object's file, any other value accepts it without a rewrite.
using set_action = int (*)(uint32_t set_op, obj_rec *obj, item_desc *item, const uint8_t *value,
                           uint32_t length);

// A SET's value as the 32-bit little-endian integer the peer delivers; the
// hook has checked that length is at least 4.
inline int32_t set_value_int32(const uint8_t *value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value[0]) | static_cast<uint32_t>(value[1]) << 8 |
                                static_cast<uint32_t>(value[2]) << 16 | static_cast<uint32_t>(value[3]) << 24);
}

inline constexpr size_t OBJ_PATH_MAX = 100;   // path field; paths of at most 63 characters
inline constexpr size_t OBJ_NAME_MAX = 60;    // name field; names of at most 59 characters
inline constexpr size_t OBJ_INSTANCE_MAX = 15;
inline constexpr size_t ITEM_NAME_MAX = 60;
inline constexpr size_t OBJ_HEADER_SIZE = 252;
inline constexpr size_t ITEM_DESC_SIZE = 80;
// A registry file larger than this is not a record of this system.
inline constexpr uint32_t OBJ_FILE_MAX = 1u << 20;

struct obj_rec {
    uint32_t mbox;                      // owner mailbox id (all ones when never set)
    char path[OBJ_PATH_MAX];            // file name of the object
    char name[OBJ_NAME_MAX];            // key: agent sub-directory "/" kind and instance
    uint32_t number;                    // order key of the agent's list
    int32_t instance[OBJ_INSTANCE_MAX]; // instance arcs parsed from the name
    int32_t instance_count;
    uint32_t total_size;                // 252 + 80 x item_count + data_size
    uint32_t item_count;
    uint32_t data_size;
    uint32_t items;                     // low 32 bits of the descriptors' address
    uint32_t data;                      // low 32 bits of the value area's address
};

struct item_desc {
    char name[ITEM_NAME_MAX];  // NUL-padded, not terminated at 60 characters
    uint16_t size;             // capacity of the value
    uint16_t length;           // current length of the value
    uint8_t type;              // item_type
    uint8_t access;            // item_access
    uint8_t status;            // item_status
    uint8_t reserved0;
    uint32_t set_hook;         // low 32 bits of the hook's address, 0 without hook
    int32_t value_offset;      // value position relative to this descriptor
    uint16_t id;               // the agent's own item number
    uint8_t reserved1[2];
};

static_assert(sizeof(obj_rec) == OBJ_HEADER_SIZE);
static_assert(offsetof(obj_rec, mbox) == 0x00);
static_assert(offsetof(obj_rec, path) == 0x04);
static_assert(offsetof(obj_rec, name) == 0x68);
static_assert(offsetof(obj_rec, number) == 0xA4);
static_assert(offsetof(obj_rec, instance) == 0xA8);
static_assert(offsetof(obj_rec, instance_count) == 0xE4);
static_assert(offsetof(obj_rec, total_size) == 0xE8);
static_assert(offsetof(obj_rec, item_count) == 0xEC);
static_assert(offsetof(obj_rec, data_size) == 0xF0);
static_assert(offsetof(obj_rec, items) == 0xF4);
static_assert(offsetof(obj_rec, data) == 0xF8);

static_assert(sizeof(item_desc) == ITEM_DESC_SIZE);
static_assert(offsetof(item_desc, name) == 0x00);
static_assert(offsetof(item_desc, size) == 0x3C);
static_assert(offsetof(item_desc, length) == 0x3E);
static_assert(offsetof(item_desc, type) == 0x40);
static_assert(offsetof(item_desc, access) == 0x41);
static_assert(offsetof(item_desc, status) == 0x42);
static_assert(offsetof(item_desc, set_hook) == 0x44);
static_assert(offsetof(item_desc, value_offset) == 0x48);
static_assert(offsetof(item_desc, id) == 0x4C);

// Addresses inside a record, derived from its sizes and offsets.
inline item_desc *obj_items(obj_rec *obj)
{
    return reinterpret_cast<item_desc *>(reinterpret_cast<uint8_t *>(obj) + OBJ_HEADER_SIZE);
}
inline const item_desc *obj_items(const obj_rec *obj)
{
    return reinterpret_cast<const item_desc *>(reinterpret_cast<const uint8_t *>(obj) + OBJ_HEADER_SIZE);
}
inline uint8_t *obj_data(obj_rec *obj)
{
    return reinterpret_cast<uint8_t *>(obj) + OBJ_HEADER_SIZE + ITEM_DESC_SIZE * obj->item_count;
}
inline uint8_t *item_value(item_desc *item)
{
    return reinterpret_cast<uint8_t *>(item) + item->value_offset;
}
inline const uint8_t *item_value(const item_desc *item)
{
    return reinterpret_cast<const uint8_t *>(item) + item->value_offset;
}
// The set hook init_item gave this descriptor (null for none, and for every
// record read from a file).
set_action item_set_hook(const item_desc *item);

obj_rec *create_obj(queue_node **list, uint32_t number, const char *path, uint32_t flag,
                    uint32_t data_size, uint32_t item_count);
int init_item(uint16_t id, item_desc *item, const char *name, uint16_t size, uint8_t type,
              uint8_t access, uint8_t status, void *value, set_action hook);
obj_rec *find_obj(queue_node **list, uint32_t number, const char *name);
int delete_obj(queue_node **list, obj_rec *obj, uint32_t number);
// Frees a record made by create_obj or read_obj_file.
void free_obj(obj_rec *obj);
int log_data(obj_rec *obj);
obj_rec *read_obj_file(const char *path);
uint32_t next_obj_number();
int set_obj_mbox(uint32_t mbox);
int find_item(const char *name, const obj_rec *obj);
const char *instance_suffix(const char *name);
int parse_instance(int32_t out[], char *name, int32_t *count);
const char *obj_base_name(const char *name);
// Directories are read through an index kept per directory (its entries,
// and the sorted instances of each kind asked for), read again whenever the
// directory has changed since: the next instance of a sparse table costs a
// halving search, not a read of the directory.
int32_t *next_obj_instance(const char *name, const int32_t current[], int32_t *count);
int dump_obj(FILE *out, const obj_rec *obj, uint8_t flag);

int cmp_obj_name(const void *key, const void *data);
int cmp_obj_number(const void *key, const void *data);
int cmp_obj_order(const void *key, const void *data);

// Names that the dump prints for the item codes.
const char *item_type_name(uint8_t type);
const char *item_access_name(uint8_t access);
const char *item_status_name(uint8_t status);
