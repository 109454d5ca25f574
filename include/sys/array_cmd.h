// Array controller commands as both array drivers carry them: the command
// form array_cmd_cdb, the PCI information reply, the command codes with the
// buffer lengths the agents pass, and the reply fields the agents read.
// Multi-byte reply fields are little-endian; CDB fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// The 16-byte command form (bytes 10 to 15 always 0).
struct __attribute__((packed)) array_cmd_cdb {
    uint8_t opcode;          // ARRAY_CDB_FROM_CONTROLLER or ARRAY_CDB_TO_CONTROLLER
    uint8_t logical_drive;   // ID_LDRIVE, SENSE_LDRIVE_STAT, SENSE_CONFIG; else 0
    uint8_t block[4];        // block argument, most significant byte first
    uint8_t command;
    uint8_t length[2];       // transfer length, most significant byte first
    uint8_t zero[7];
};
static_assert(sizeof(array_cmd_cdb) == 16 && offsetof(array_cmd_cdb, command) == 6 &&
                  offsetof(array_cmd_cdb, length) == 7,
              "the array command form is 16 bytes");
constexpr uint8_t ARRAY_CDB_FROM_CONTROLLER = 0x26;
constexpr uint8_t ARRAY_CDB_TO_CONTROLLER = 0x27;
constexpr uint8_t ARRAY_CDB_LENGTH = 10;

// Reply of XRAGETPCIINFO and VRQIF_GETPCIINFO.
struct __attribute__((packed)) array_pci_info {
    uint8_t bus;
    uint8_t devfn;      // device << 3 | function
    uint16_t unused;
    uint32_t board_id;
};
static_assert(sizeof(array_pci_info) == 8 && offsetof(array_pci_info, board_id) == 4, "PCI information is 8 bytes");

// Command codes.
enum : uint8_t {
    ID_LDRIVE = 0x10,
    ID_CTLR = 0x11,
    SENSE_LDRIVE_STAT = 0x12,
    ID_PDRIVE = 0x15,
    BLINK_PDRIVE = 0x16,
    SENSE_BLINK_PDRIVE = 0x17,
    SENSE_CONFIG = 0x50,
    SENSE_BUS_PARM = 0x65,
    SENSE_SUBSYS_INFO = 0x66,
    SENSE_RED_CNTL_PARM = 0x82,
    RET_PHYS_STAT = 0xA0,
    RET_MP_THRESH = 0xA2,
    RET_THRESH_VIOL = 0xA3,
    RET_MP_CNTL = 0xA4,
    RET_ERR_LOG = 0xA6,
    START_PERF_MON = 0xA7,
    RET_PERF_INFO = 0xA8,
    STOP_PERF_MON = 0xA9,
    RET_POSTED_WRITE_STAT = 0xC1,
};

// Buffer lengths the agents pass.
constexpr uint32_t ID_LDRIVE_LEN = 512;
constexpr uint32_t ID_CTLR_LEN = 512;
constexpr uint32_t SENSE_LDRIVE_STAT_LEN = 1024;
constexpr uint32_t ID_PDRIVE_LEN = 128;
constexpr uint32_t BLINK_LEN = 512;
constexpr uint32_t SENSE_CONFIG_LEN = 512;
constexpr uint32_t SENSE_BUS_PARM_LEN = 536;
constexpr uint32_t SENSE_SUBSYS_INFO_LEN = 512;
constexpr uint32_t SENSE_RED_CNTL_PARM_LEN = 512;
constexpr uint32_t RET_PHYS_STAT_LEN = 256;
constexpr uint32_t RET_MP_THRESH_LEN = 160;
constexpr uint32_t RET_THRESH_VIOL_LEN = 256;
constexpr uint32_t RET_MP_CNTL_LEN = 212;
constexpr uint32_t RET_ERR_LOG_LEN = 1024;
constexpr uint32_t PERF_LEN = 8792;
constexpr uint32_t RET_POSTED_WRITE_STAT_LEN = 512;

// Block arguments.
constexpr uint32_t RET_PHYS_STAT_PAGE_A = 0x200;
constexpr uint32_t RET_PHYS_STAT_PAGE_B = 0x10200;
constexpr uint32_t RET_PERF_INFO_BLOCK = 0x100;
constexpr uint32_t array_drive_address(unsigned drive, bool extended)
{
    return (static_cast<uint32_t>(drive) | (extended ? 0x80u : 0u)) << 24;
}

// Most buses and drives a controller can describe.
constexpr unsigned ARRAY_MAX_BUSES = 8;
constexpr unsigned ARRAY_MAX_DRIVES_PER_BUS = 16;
constexpr unsigned ARRAY_MAX_DRIVES = 128;
constexpr unsigned ARRAY_MAX_LOGICAL_DRIVES = 32;
constexpr unsigned ARRAY_LEGACY_DRIVES = 14;
constexpr unsigned ARRAY_LEGACY_DRIVES_PER_BUS = 7;

// ID_CTLR reply.
struct __attribute__((packed)) id_ctlr_reply {
    uint8_t logical_drives;          // 0: configured logical drives
    uint8_t r1[4];
    char firmware[4];                // 5
    uint8_t r9[9];
    uint32_t drive_map;              // 18: legacy map, bit n = drive n present
    uint32_t external_map;           // 22: bit n = drive n outside the controller's enclosure
    uint32_t board_id;               // 26
    uint8_t r30[10];
    char hw_rev;                     // 40
    uint8_t map_flags;               // 41: bit 7 extended drive map
    uint8_t r42[2];
    uint8_t buses;                   // 44
    uint8_t r45[8];
    uint8_t drives_per_bus;          // 53
    uint16_t bus_map[ARRAY_MAX_BUSES];  // 54: extended map, bit t = drive t of bus b
    uint8_t r70[35];
    uint8_t redundancy;              // 105: bits 0-1 redundancy configured
    uint8_t redundancy_mode;         // 106
    uint8_t redundancy_role;         // 107: bit 2 active
    uint8_t redundancy_error;        // 108
    uint8_t r109[4];
    uint8_t daughter_board;          // 113
    uint8_t r114[2];
    uint8_t access_module[2];        // 116, 117
    uint8_t r118[394];
};
static_assert(sizeof(id_ctlr_reply) == ID_CTLR_LEN && offsetof(id_ctlr_reply, firmware) == 5 &&
                  offsetof(id_ctlr_reply, drive_map) == 18 && offsetof(id_ctlr_reply, external_map) == 22 &&
                  offsetof(id_ctlr_reply, board_id) == 26 && offsetof(id_ctlr_reply, hw_rev) == 40 &&
                  offsetof(id_ctlr_reply, map_flags) == 41 && offsetof(id_ctlr_reply, buses) == 44 &&
                  offsetof(id_ctlr_reply, drives_per_bus) == 53 && offsetof(id_ctlr_reply, bus_map) == 54 &&
                  offsetof(id_ctlr_reply, redundancy) == 105 && offsetof(id_ctlr_reply, redundancy_mode) == 106 &&
                  offsetof(id_ctlr_reply, redundancy_role) == 107 && offsetof(id_ctlr_reply, redundancy_error) == 108 &&
                  offsetof(id_ctlr_reply, daughter_board) == 113 && offsetof(id_ctlr_reply, access_module) == 116,
              "ID_CTLR reply layout");
constexpr uint8_t ID_CTLR_EXTENDED_MAP = 0x80;
constexpr uint8_t ID_CTLR_ACTIVE = 0x04;

// SENSE_CONFIG reply (one per logical drive).
struct __attribute__((packed)) sense_config_reply {
    uint8_t r0[4];
    uint16_t interface_code;         // 4 (logical drive 0)
    uint8_t r6[6];
    uint16_t fault_tolerance;        // 12
    uint8_t r14[16];
    uint16_t cylinders;              // 30
    uint8_t heads;                   // 32
    uint8_t r33[11];
    uint8_t sectors;                 // 44
    uint8_t r45;
    uint32_t drive_map;              // 46: legacy map of the members
    uint16_t blocks_per_stripe;      // 50
    uint32_t spare_map;              // 52: legacy map of the spares
    uint8_t r56[22];
    uint32_t blocks;                 // 78
    uint8_t r82[16];
    uint16_t bus_drive_map[ARRAY_MAX_BUSES];  // 98
    uint16_t bus_spare_map[ARRAY_MAX_BUSES];  // 114
    uint8_t r130[382];
};
static_assert(sizeof(sense_config_reply) == SENSE_CONFIG_LEN && offsetof(sense_config_reply, interface_code) == 4 &&
                  offsetof(sense_config_reply, fault_tolerance) == 12 && offsetof(sense_config_reply, cylinders) == 30 &&
                  offsetof(sense_config_reply, heads) == 32 && offsetof(sense_config_reply, sectors) == 44 &&
                  offsetof(sense_config_reply, drive_map) == 46 && offsetof(sense_config_reply, blocks_per_stripe) == 50 &&
                  offsetof(sense_config_reply, spare_map) == 52 && offsetof(sense_config_reply, blocks) == 78 &&
                  offsetof(sense_config_reply, bus_drive_map) == 98 && offsetof(sense_config_reply, bus_spare_map) == 114,
              "SENSE_CONFIG reply layout");

// SENSE_LDRIVE_STAT reply.
struct __attribute__((packed)) ldrive_stat_reply {
    uint8_t status;                  // 0: 0 to 12; 2 = not configured
    uint16_t failed_map;             // 1: legacy map of failed drives
    uint8_t r3[418];
    uint32_t blocks_left;            // 421
    uint8_t r425[73];
    uint8_t spare_flags;             // 498
    uint8_t replaced[32];            // 499
    uint8_t r531[8];
    uint16_t bus_failed_map[ARRAY_MAX_BUSES];  // 539
    uint8_t r555[469];
};
static_assert(sizeof(ldrive_stat_reply) == SENSE_LDRIVE_STAT_LEN && offsetof(ldrive_stat_reply, failed_map) == 1 &&
                  offsetof(ldrive_stat_reply, blocks_left) == 421 && offsetof(ldrive_stat_reply, spare_flags) == 498 &&
                  offsetof(ldrive_stat_reply, replaced) == 499 && offsetof(ldrive_stat_reply, bus_failed_map) == 539,
              "SENSE_LDRIVE_STAT reply layout");
constexpr uint8_t LDRIVE_NOT_CONFIGURED = 2;

// ID_LDRIVE reply.
struct __attribute__((packed)) id_ldrive_reply {
    uint16_t block_size;             // 0
    uint32_t blocks;                 // 2
    uint8_t r6[506];
};
static_assert(sizeof(id_ldrive_reply) == ID_LDRIVE_LEN && offsetof(id_ldrive_reply, blocks) == 2,
              "ID_LDRIVE reply layout");

// ID_PDRIVE reply.
struct __attribute__((packed)) id_pdrive_reply {
    uint8_t r0[2];
    uint16_t block_size;             // 2
    uint32_t blocks;                 // 4
    uint8_t r8[4];
    char model[40];                  // 12
    char serial[40];                 // 52
    char firmware[8];                // 92
    uint8_t r100[3];
    uint8_t transfer;                // 103
    uint8_t monitoring;              // 104: bit 0 supported, bit 1 predicted failure
    uint8_t r105[23];
};
static_assert(sizeof(id_pdrive_reply) == ID_PDRIVE_LEN && offsetof(id_pdrive_reply, block_size) == 2 &&
                  offsetof(id_pdrive_reply, blocks) == 4 && offsetof(id_pdrive_reply, model) == 12 &&
                  offsetof(id_pdrive_reply, serial) == 52 && offsetof(id_pdrive_reply, firmware) == 92 &&
                  offsetof(id_pdrive_reply, transfer) == 103 && offsetof(id_pdrive_reply, monitoring) == 104,
              "ID_PDRIVE reply layout");
constexpr uint8_t PDRIVE_MONITORING = 0x01;
constexpr uint8_t PDRIVE_PREDICTED_FAILURE = 0x02;

// SENSE_BUS_PARM reply (the storage box fields come with the box objects).
struct __attribute__((packed)) bus_parm_reply {
    uint8_t r0[36];
    uint8_t box_present;             // 36: 1 = a storage box on the bus
    uint8_t r37[499];
};
static_assert(sizeof(bus_parm_reply) == SENSE_BUS_PARM_LEN && offsetof(bus_parm_reply, box_present) == 36,
              "SENSE_BUS_PARM reply layout");

// SENSE_SUBSYS_INFO reply.
struct __attribute__((packed)) subsys_info_reply {
    uint8_t r0[44];
    char controller_serial[32];      // 44 (33 bytes read: to the board serial's first)
    char board_serial[33];           // 76
    uint8_t r109[403];
};
static_assert(sizeof(subsys_info_reply) == SENSE_SUBSYS_INFO_LEN && offsetof(subsys_info_reply, controller_serial) == 44 &&
                  offsetof(subsys_info_reply, board_serial) == 76,
              "SENSE_SUBSYS_INFO reply layout");
constexpr size_t SUBSYS_SERIAL_BYTES = 33;

// SENSE_RED_CNTL_PARM reply.
struct __attribute__((packed)) red_cntl_reply {
    uint8_t r0[120];
    uint8_t slot_a;                  // 120
    uint8_t slot_b;                  // 121
    uint8_t r122[390];
};
static_assert(sizeof(red_cntl_reply) == SENSE_RED_CNTL_PARM_LEN && offsetof(red_cntl_reply, slot_a) == 120 &&
                  offsetof(red_cntl_reply, slot_b) == 121,
              "SENSE_RED_CNTL_PARM reply layout");

// The blink buffer of BLINK_PDRIVE and SENSE_BLINK_PDRIVE.
struct __attribute__((packed)) blink_buffer {
    uint32_t time;                   // 0: blink time
    uint8_t r4[132];
    uint8_t drive[ARRAY_MAX_DRIVES]; // 136 + drive: 1 = blink that drive
    uint8_t r264[248];
};
static_assert(sizeof(blink_buffer) == BLINK_LEN && offsetof(blink_buffer, drive) == 136, "blink buffer layout");

// The per-drive buffers, read whole and kept per drive.
struct phys_stat_page { uint8_t bytes[RET_PHYS_STAT_LEN]; };
struct mp_thresh_reply { uint8_t bytes[RET_MP_THRESH_LEN]; };
struct mp_cntl_reply { uint8_t bytes[RET_MP_CNTL_LEN]; };
struct thresh_viol_reply { uint8_t drive[RET_THRESH_VIOL_LEN]; };  // bit 0: drive passed a threshold
static_assert(sizeof(phys_stat_page) == RET_PHYS_STAT_LEN && sizeof(mp_thresh_reply) == RET_MP_THRESH_LEN &&
                  sizeof(mp_cntl_reply) == RET_MP_CNTL_LEN && sizeof(thresh_viol_reply) == RET_THRESH_VIOL_LEN,
              "per-drive buffer sizes");
