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

// The drive counters of the two RET_PHYS_STAT pages the agents publish: the
// counter's name (the item name without its prefix), its page (0 = page A,
// 1 = page B), offset and width.
struct array_counter_row {
    const char *name;
    uint8_t page;
    uint16_t offset;
    uint8_t width;
};
inline constexpr array_counter_row kArrayCounters[] = {
    {"FactReallocs", 0, 142, 4}, {"UsedReallocs", 0, 146, 4},   {"RefHours", 0, 68, 4},
    {"HReads", 0, 76, 4},        {"Reads", 0, 72, 4},           {"HWrites", 0, 100, 4},
    {"Writes", 0, 96, 4},        {"HSeeks", 0, 116, 4},         {"Seeks", 0, 112, 4},
    {"HardReadErrs", 0, 80, 4},  {"RecvReadErrs", 0, 84, 4},    {"HardWriteErrs", 0, 104, 4},
    {"RecvWriteErrs", 0, 108, 4}, {"HSeekErrs", 0, 124, 4},     {"SeekErrs", 0, 120, 4},
    {"SpinupTime", 1, 132, 2},   {"DrqTimeouts", 0, 150, 2},    {"OtherTimeouts", 0, 152, 2},
    {"SpinupRetries", 0, 156, 2}, {"BadRecvReads", 0, 158, 2},  {"BadRecvWrites", 0, 160, 2},
    {"FormatErrs", 0, 162, 2},   {"PostErrs", 0, 164, 2},       {"NotReadyErrs", 0, 166, 4},
    {"ReallocAborts", 0, 170, 4}, {"HotPlugs", 0, 182, 4},      {"MediaErrs", 0, 198, 2},
    {"HardwareErrs", 0, 200, 2}, {"AbortedCmds", 0, 202, 2},    {"SpinUpErrs", 0, 204, 2},
    {"BadTargetErrs", 0, 206, 2}, {"BusFaults", 0, 178, 4},     {"IrqDeglitches", 0, 174, 4},
};

// The monitored attributes of RET_MP_CNTL (control word offset and width)
// and where RET_MP_THRESH holds their threshold (offset and width; width 0
// for none). Bit 0x2000 of a control word: monitored; 0x1000: violated.
struct array_threshold_row {
    const char *name;
    uint16_t control;
    uint8_t control_width;
    uint16_t threshold;
    uint8_t threshold_width;
};
inline constexpr uint16_t MP_MONITORED = 0x2000;
inline constexpr uint16_t MP_VIOLATED = 0x1000;
inline constexpr array_threshold_row kArrayThresholds[] = {
    {"UsedReallocs", 146, 4, 0, 0},  {"RefHours", 68, 4, 2, 4},        {"HardReadErrs", 80, 4, 6, 4},
    {"RecvReadErrs", 84, 4, 10, 4},  {"HardWriteErrs", 104, 4, 22, 4}, {"RecvWriteErrs", 108, 4, 26, 4},
    {"HSeekErrs", 124, 4, 34, 4},    {"SeekErrs", 120, 4, 30, 4},      {"SpinupTime", 132, 2, 0, 0},
    {"FunctTest1", 136, 2, 0, 0},    {"FunctTest2", 138, 2, 0, 0},     {"FunctTest3", 140, 2, 0, 0},
    {"DrqTimeouts", 150, 2, 56, 2},  {"OtherTimeouts", 152, 2, 58, 2}, {"SpinupRetries", 156, 2, 62, 2},
    {"BadRecvReads", 158, 2, 64, 2}, {"BadRecvWrites", 160, 2, 66, 2}, {"FormatErrs", 162, 2, 68, 2},
    {"PostErrs", 164, 2, 70, 2},     {"NotReadyErrs", 166, 4, 72, 4},  {"ReallocAborts", 170, 4, 76, 4},
    {"HotPlugs", 182, 4, 88, 4},     {"MediaErrs", 198, 2, 96, 2},     {"HardwareErrs", 200, 2, 98, 2},
    {"AbortedCmds", 202, 2, 100, 2}, {"SpinUpErrs", 204, 2, 102, 2},   {"BadTargetErrs", 206, 2, 104, 2},
    {"BusFaults", 178, 4, 84, 4},    {"IrqDeglitches", 174, 4, 80, 4},
};

// RET_POSTED_WRITE_STAT reply fields.
enum : uint32_t {
    PW_READ_MEMORY = 4,     // uint16
    PW_MEMORY = 6,          // uint16
    PW_DISABLED = 8,        // byte: 1 = disabled
    PW_FLAGS = 32,          // uint32: bit 0 enabled, 1 temporarily, 2 permanently disabled, 3 bad data
    PW_ERROR_CODE = 36,     // uint16
    PW_TOTAL_MEMORY = 38,   // uint16
    PW_BATTERIES = 40,      // uint16
    PW_CHARGING = 42,       // uint16, bits 0-3
    PW_READ_ERRORS = 44,    // uint16
    PW_WRITE_ERRORS = 46,   // uint16
    PW_FAILED = 208,        // uint16, bits 0-3
    PW_SCALE = 217,         // byte: 0 as is, 10 kilobytes
};

// SENSE_BUS_PARM reply fields of the storage box.
enum : uint32_t {
    BOX_VENDOR = 8,          // 8 characters
    BOX_MODEL = 16,          // 16 characters
    BOX_TEXT = 25,           // 7 characters
    BOX_FIRMWARE = 32,       // 4 characters
    BOX_PRESENT = 36,
    BOX_FAILURES = 107,      // bit 0 fan, 2 side panel removed, 3 power supply
    BOX_TEMPERATURE = 108,   // bit 0 degraded, 1 failed
    BOX_SENSORS = 109,       // bit 0 fan, 1 temperature, 2 side panel, 3 redundant power supply
    BOX_FAN_DEGRADED = 131,  // bit 0
    BOX_BOARD_REVISION = 133,
    BOX_SERIAL = 268,        // 25 bytes
};

// RET_PERF_INFO reply fields (uint32 each).
enum : uint32_t {
    PERF_SAMPLES = 0,
    PERF_VERSION = 4,
    PERF_CPU_BUSY = 12,
    PERF_COMMANDS = 16,
    PERF_LATENCY = 20,
};
