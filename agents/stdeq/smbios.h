// SMBIOS tables and the ROM signature scan.
//
// At start-up the agent finds the firmware's SMBIOS entry point in the
// F-segment, copies the structure table it points at and keeps the copy for
// the inventory's look-ups: structures by type, by handle, their strings,
// and the processor, coprocessor, cache and memory-module records built from
// them. The scan of the option-ROM and system-ROM areas for the maker's
// signature bytes lives here too.
//
// Everything the firmware says is bounded before use: a structure whose
// formatted area or string set does not end inside the table is missing and
// ends the walk; a field past a structure's formatted length reads as absent
// (its default); a string number of 0 or past the structure's strings gives
// no text. Each kind of damage is logged once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// Published layouts (System Management BIOS Reference, version 2.x), packed
// as they lie in memory. Offsets are from the start of the entry point or of
// the structure (its header included).

#pragma pack(push, 1)

struct smbios_entry_point {
    char anchor[4];            // "_SM_"
    uint8_t checksum;          // bytes over length sum to 0
    uint8_t length;            // 0x1F
    uint8_t major;
    uint8_t minor;
    uint16_t max_structure_size;
    uint8_t revision;
    uint8_t formatted[5];
    char dmi_anchor[5];        // "_DMI_"
    uint8_t dmi_checksum;      // bytes 0x10..0x1E sum to 0
    uint16_t table_length;
    uint32_t table_address;
    uint16_t structure_count;
    uint8_t bcd_revision;
};
static_assert(sizeof(smbios_entry_point) == 0x1F);
static_assert(offsetof(smbios_entry_point, length) == 0x05);
static_assert(offsetof(smbios_entry_point, major) == 0x06);
static_assert(offsetof(smbios_entry_point, minor) == 0x07);
static_assert(offsetof(smbios_entry_point, dmi_anchor) == 0x10);
static_assert(offsetof(smbios_entry_point, table_length) == 0x16);
static_assert(offsetof(smbios_entry_point, table_address) == 0x18);
static_assert(offsetof(smbios_entry_point, structure_count) == 0x1C);
static_assert(offsetof(smbios_entry_point, bcd_revision) == 0x1E);

struct smbios_header {
    uint8_t type;
    uint8_t length;            // formatted area, header included
    uint16_t handle;
};
static_assert(sizeof(smbios_header) == 4);

// Type 0: BIOS information.
struct smbios_bios {
    smbios_header h;
    uint8_t vendor;            // string numbers
    uint8_t version;
    uint16_t start_segment;
    uint8_t release_date;
    uint8_t rom_size;
    uint64_t characteristics;  // bit 11: upgradeable (flash)
    uint8_t extension[2];      // byte 0x12 bit 1: USB legacy support
};
static_assert(offsetof(smbios_bios, release_date) == 0x08);
static_assert(offsetof(smbios_bios, characteristics) == 0x0A);
static_assert(offsetof(smbios_bios, extension) == 0x12);

// Type 1: system information.
struct smbios_system {
    smbios_header h;
    uint8_t manufacturer;
    uint8_t product;
    uint8_t version;
    uint8_t serial;
    uint8_t uuid[16];
    uint8_t wake_up;
};
static_assert(offsetof(smbios_system, uuid) == 0x08);
static_assert(sizeof(smbios_system) == 0x19);

// Type 3: system enclosure or chassis.
struct smbios_chassis {
    smbios_header h;
    uint8_t manufacturer;
    uint8_t type;              // bit 7: lock present
    uint8_t version;
    uint8_t serial;
    uint8_t asset_tag;
    uint8_t boot_state;
    uint8_t power_state;
    uint8_t thermal_state;
    uint8_t security_state;
};
static_assert(offsetof(smbios_chassis, serial) == 0x07);
static_assert(offsetof(smbios_chassis, asset_tag) == 0x08);
static_assert(sizeof(smbios_chassis) == 0x0D);

// Type 4: processor information.
struct smbios_processor {
    smbios_header h;
    uint8_t socket;            // socket designation string
    uint8_t type;              // 3: central processor
    uint8_t family;
    uint8_t manufacturer;
    uint8_t id[8];             // byte 0: stepping (and model)
    uint8_t version;
    uint8_t voltage;
    uint16_t external_clock;   // MHz
    uint16_t max_speed;
    uint16_t current_speed;
    uint8_t status;            // bit 6: populated; bits 0-2: 1 enabled, 4 idle
    uint8_t upgrade;
    uint16_t l1_handle;        // 0xFFFF: none
    uint16_t l2_handle;
    uint16_t l3_handle;
    uint8_t serial;            // 2.3
    uint8_t asset_tag;
    uint8_t part_number;
};
static_assert(offsetof(smbios_processor, family) == 0x06);
static_assert(offsetof(smbios_processor, id) == 0x08);
static_assert(offsetof(smbios_processor, external_clock) == 0x12);
static_assert(offsetof(smbios_processor, current_speed) == 0x16);
static_assert(offsetof(smbios_processor, status) == 0x18);
static_assert(offsetof(smbios_processor, l2_handle) == 0x1C);
static_assert(offsetof(smbios_processor, l3_handle) == 0x1E);
static_assert(sizeof(smbios_processor) == 0x23);

// Type 7: cache information.
struct smbios_cache {
    smbios_header h;
    uint8_t socket;
    uint16_t configuration;    // bits 0-2: level - 1; bits 8-9: mode (0 WT, 1 WB)
    uint16_t max_size;         // bit 15: 64 KB granularity, else 1 KB
    uint16_t installed_size;
    uint16_t supported_sram;
    uint16_t current_sram;
    uint8_t speed;             // ns
    uint8_t error_correction;
    uint8_t system_type;
    uint8_t associativity;
};
static_assert(offsetof(smbios_cache, configuration) == 0x05);
static_assert(offsetof(smbios_cache, installed_size) == 0x09);
static_assert(offsetof(smbios_cache, speed) == 0x0F);
static_assert(sizeof(smbios_cache) == 0x13);

// Type 8: port connector information.
struct smbios_port {
    smbios_header h;
    uint8_t internal_designator;
    uint8_t internal_type;
    uint8_t external_designator;
    uint8_t external_type;
    uint8_t port_type;         // 0x10: USB
};
static_assert(offsetof(smbios_port, port_type) == 0x08);
static_assert(sizeof(smbios_port) == 0x09);

// Type 9: system slots.
struct smbios_slot {
    smbios_header h;
    uint8_t designation;
    uint8_t slot_type;         // 6 PCI, 14 PCI 66 MHz, 18 PCI-X
    uint8_t bus_width;         // 5: 32 bit, 6: 64 bit
    uint8_t usage;
    uint8_t slot_length;
    uint16_t slot_id;          // the inventory reads its low byte
    uint8_t characteristics1;
    uint8_t characteristics2;
};
static_assert(offsetof(smbios_slot, slot_type) == 0x05);
static_assert(offsetof(smbios_slot, bus_width) == 0x06);
static_assert(offsetof(smbios_slot, slot_id) == 0x09);
static_assert(sizeof(smbios_slot) == 0x0D);

// Type 16: physical memory array.
struct smbios_memory_array {
    smbios_header h;
    uint8_t location;
    uint8_t use;               // 3: system memory
    uint8_t error_correction;
    uint32_t max_capacity_kb;
    uint16_t error_handle;
    uint16_t device_count;
};
static_assert(offsetof(smbios_memory_array, use) == 0x05);
static_assert(offsetof(smbios_memory_array, max_capacity_kb) == 0x07);
static_assert(sizeof(smbios_memory_array) == 0x0F);

// Type 17: memory device.
struct smbios_memory_device {
    smbios_header h;
    uint16_t array_handle;
    uint16_t error_handle;
    uint16_t total_width;
    uint16_t data_width;
    uint16_t size;             // bit 15 set: KB, else MB
    uint8_t form_factor;
    uint8_t device_set;
    uint8_t locator;           // device locator string
    uint8_t bank_locator;
    uint8_t memory_type;
    uint16_t type_detail;
    uint16_t speed;            // MHz (2.3)
    uint8_t manufacturer;
    uint8_t serial;
    uint8_t asset_tag;
    uint8_t part_number;
};
static_assert(offsetof(smbios_memory_device, array_handle) == 0x04);
static_assert(offsetof(smbios_memory_device, size) == 0x0C);
static_assert(offsetof(smbios_memory_device, form_factor) == 0x0E);
static_assert(offsetof(smbios_memory_device, locator) == 0x10);
static_assert(offsetof(smbios_memory_device, type_detail) == 0x13);
static_assert(offsetof(smbios_memory_device, speed) == 0x15);
static_assert(sizeof(smbios_memory_device) == 0x1B);

// The maker's structures (types 192 to 202), as far as the inventory reads them.
struct smbios_extended_slot {       // 192
    smbios_header h;
    uint8_t reserved;
    uint8_t slot_number;
    uint32_t info;
    uint16_t max_speed;             // when the structure is longer than 11 bytes
    uint16_t pcix_max_speed;        // when longer than 13 bytes
};
static_assert(offsetof(smbios_extended_slot, slot_number) == 0x05);
static_assert(offsetof(smbios_extended_slot, info) == 0x06);
static_assert(offsetof(smbios_extended_slot, max_speed) == 0x0A);
static_assert(offsetof(smbios_extended_slot, pcix_max_speed) == 0x0C);

struct smbios_redundant_rom {       // 193
    smbios_header h;
    uint8_t present;
    uint8_t date;                   // string
};
static_assert(offsetof(smbios_redundant_rom, date) == 0x05);

struct smbios_controllers {         // 194: bits 0-4 serial A, serial B, parallel, floppy, fixed disk
    smbios_header h;
    uint8_t enabled;
};
static_assert(offsetof(smbios_controllers, enabled) == 0x04);

struct smbios_server_id {           // 195
    smbios_header h;
    uint8_t id;                     // string
};
static_assert(offsetof(smbios_server_id, id) == 0x04);

struct smbios_processor_extra {     // 197
    smbios_header h;
    uint16_t processor_handle;
    uint8_t reserved[2];
    uint8_t slot;                   // 255: not given
    uint8_t socket;                 // 255: not given
};
static_assert(offsetof(smbios_processor_extra, processor_handle) == 0x04);
static_assert(offsetof(smbios_processor_extra, slot) == 0x08);
static_assert(offsetof(smbios_processor_extra, socket) == 0x09);

struct smbios_security {            // 198: byte 6 bits 0-4
    smbios_header h;
    uint8_t reserved[2];
    uint8_t settings;
};
static_assert(offsetof(smbios_security, settings) == 0x06);

struct smbios_module_location {     // 202
    smbios_header h;
    uint16_t device_handle;
    uint8_t board;
    uint8_t module;
};
static_assert(offsetof(smbios_module_location, device_handle) == 0x04);
static_assert(offsetof(smbios_module_location, board) == 0x06);
static_assert(offsetof(smbios_module_location, module) == 0x07);

#pragma pack(pop)

// ---------------------------------------------------------------------------
// State and look-ups.

// Finds the entry point, copies the table. 1 found, 0 not.
int smbios_scan();
// Drops the copy (cleanup).
void smbios_release();
int smbios_present();
// From the entry point that was taken.
uint16_t smbios_table_length();
uint16_t smbios_structure_count();
uint8_t smbios_bcd_revision();

// Structure k (from 0, in table order) of type t, or null.
const uint8_t *smbios_structure(uint8_t type, int k);
// The structure with handle h, or null.
const uint8_t *smbios_by_handle(uint16_t handle);
// String n (from 1) of a structure from the look-ups above, or null.
const char *smbios_string(const uint8_t *s, int n);

// Fields of a structure from the look-ups: past its formatted length they
// read as the given default.
uint8_t smbios_u8(const uint8_t *s, size_t offset, uint8_t absent = 0);
uint16_t smbios_u16(const uint8_t *s, size_t offset, uint16_t absent = 0);
uint32_t smbios_u32(const uint8_t *s, size_t offset, uint32_t absent = 0);
// The string numbered by the byte at offset, or null.
const char *smbios_string_at(const uint8_t *s, size_t offset);

// The number that follows keyword in text: the text (at most 255 characters)
// is split at blanks and tabs; the token after the first one that equals the
// keyword (without regard to case) is read as a decimal number from its first
// digit. 1 with *number set, or 0.
int keyword_number(const char *text, const char *keyword, int *number);

// Processor extra record (197) of a processor handle: 1 with slot and socket
// (255 = not given), else 0.
int smbios_find_processor_extra(uint16_t processor_handle, int *slot, int *socket);
// Module location (202) of a memory device handle: 1 with board and module.
int smbios_find_module_location(uint16_t device_handle, int *board, int *module);
// The system slot (9) of a slot number whose slot type is 6, 14 or 18.
const uint8_t *smbios_find_system_slot(int slot_number);
// The extended slot record (192) of a slot number.
const uint8_t *smbios_find_extended_slot(int slot_number);
// Chassis strings for the system information object: both cleared, then the
// serial number and asset tag, at most 255 characters each (buffers of at
// least 256). 1 when a chassis structure gave them, 0 without SMBIOS or one.
int smbios_chassis_strings(char *serial, char *asset_tag);

// ---------------------------------------------------------------------------
// Tables.

// Family name of an SMBIOS processor family code ("Other" when unlisted).
const char *smbios_family_name(int family);
// Chassis type (byte 5 & 0x7F) to the form factor of the system information.
int chassis_form_factor(int chassis_type);
// Memory device form factor (byte 0x0E) to the module type.
int memory_module_type(int form_factor);
// Memory type detail (uint16 at 0x13) to the module technology.
int memory_technology(int type_detail);

// ---------------------------------------------------------------------------
// Records.

struct smbios_cpu_record {
    int unit;
    int slot;
    char name[256];
    int speed;            // MHz
    int stepping;
    int status;           // 2 enabled or idle, else 1
    int designer;         // 1 other, 2 Intel, 3 AMD, 4 Cyrix, 5 TI
    int ext_speed;        // MHz
    int socket;
    int bitmap_index;     // bit in the failed/disabled processor bitmaps
    int threshold;        // 255
    uint16_t handle;      // of its structure
};

struct smbios_fpu_record {
    int unit;
    int chip;             // 0
    int slot;             // 0
    char name[256];
    int speed;
    int type;             // 2 internal
};

struct smbios_cache_record {
    int unit;
    int level;
    int size_kb;
    int speed;            // ns
    int status;           // 1
    int write_policy;     // 3 write-through, 2 write-back, 1 other
};

struct smbios_processors {
    std::vector<smbios_cpu_record> cpus;
    std::vector<smbios_fpu_record> fpus;     // one per processor record
    std::vector<smbios_cache_record> caches; // levels 2 and 3
};

// Builds the processor, coprocessor and cache records; the number of
// processor records (0 without SMBIOS or processor structures).
int smbios_processor_records(smbios_processors &out);

struct smbios_module_record {
    int board;
    int module;
    int size_kb;
    int type;
    int speed;            // ns, 0 when not given
    int technology;
};

struct smbios_modules {
    std::vector<smbios_module_record> modules;  // in table order
    std::vector<size_t> order;                  // indexes by board, then module
};

// Builds the memory-module records of the system memory arrays; the number
// of records.
int smbios_module_records(smbios_modules &out);

// ---------------------------------------------------------------------------
// The maker's signature "$" 0x58 0x8E in the option-ROM area (0xC8000, 0x27FFF
// bytes), else in the system ROM (0xF0000, 0xFFFF bytes): *found 1 and *value
// the little-endian 16 bits that follow it; else *found 0, *value untouched.
// Returns *found.
int rom_signature_scan(int *found, uint16_t *value);
