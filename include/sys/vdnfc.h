// The vdnfc fibre channel host adapter driver: its requests on the
// /dev/sd<letter> nodes of the array controllers it presents, the pass-through
// request and command block, the commands only the fibre channel agent sends,
// the storage box pages and the reply offsets the agent reads.
// Multi-byte fields are little-endian unless a CDB carries them.
#pragma once

#include <cstddef>
#include <cstdint>

// Request numbers.
constexpr unsigned long FCA_REQ_5387 = 0x5387;    // 20-byte reply: the node belongs to the driver
constexpr unsigned long FCA_GETPCIINFO = 0x5390;  // array_pci_info of the host adapter
constexpr unsigned long FCA_GETDRIVVER = 0x5391;  // uint32 version: major << 16 | minor << 8 | patch
constexpr unsigned long FCA_PASSTHRU = 0x5392;    // fca_passthru_req

constexpr size_t FCA_REQ_5387_LEN = 20;
constexpr int FCA_LETTERS = 26;                   // /dev/sda to /dev/sdz

// Argument of FCA_PASSTHRU.
struct __attribute__((packed)) fca_passthru_req {
    uint32_t lc;
    uint32_t node;
    uint32_t zero8;
    uint32_t zero12;
    uint32_t block;      // 16: address of the fca_cmd_block (low memory)
};
static_assert(sizeof(fca_passthru_req) == 20 && offsetof(fca_passthru_req, block) == 16,
              "the pass-through request is 20 bytes");

// The command block, zero-filled before use.
struct __attribute__((packed)) fca_cmd_block {
    uint8_t cdb[16];     // 0: CDB; a SCSI CDB has its length in byte 15
    uint16_t bus;        // 16: storage box bus of a SCSI command, else 0
    uint16_t unit;       // 18: drive index of the command; 7 for SCSI commands
    uint32_t length;     // 20: transfer length
    uint8_t status[44];  // 24: filled by the driver
    uint32_t buffer;     // 68: address of the data buffer (low memory)
    uint8_t direction;   // 72: FCA_DIR_FROM_CONTROLLER or FCA_DIR_TO_CONTROLLER
    uint8_t zero[3];
};
static_assert(sizeof(fca_cmd_block) == 76 && offsetof(fca_cmd_block, bus) == 16 && offsetof(fca_cmd_block, unit) == 18 &&
                  offsetof(fca_cmd_block, length) == 20 && offsetof(fca_cmd_block, status) == 24 &&
                  offsetof(fca_cmd_block, buffer) == 68 && offsetof(fca_cmd_block, direction) == 72,
              "the command block is 76 bytes");
constexpr size_t FCA_SENSE_KEY = 30;   // offsets in the block
constexpr size_t FCA_SENSE_ASC = 40;
constexpr size_t FCA_SENSE_ASCQ = 41;
static_assert(FCA_SENSE_KEY >= offsetof(fca_cmd_block, status) && FCA_SENSE_ASCQ < offsetof(fca_cmd_block, buffer),
              "sense bytes lie in the status area");
constexpr uint8_t FCA_DIR_FROM_CONTROLLER = 0x26;
constexpr uint8_t FCA_DIR_TO_CONTROLLER = 0x27;
constexpr uint8_t FCA_SCSI_UNIT = 7;

// Commands of this agent only (the others are the array commands).
enum : uint8_t {
    SENSE_CHASSIS_NAME = 0x64,
    SENSE_LDRIVE_PARM = 0x70,
    READ_CTLR_EVENT = 0xD0,
};

// Transfer lengths of the fibre channel agent's commands.
constexpr uint32_t FCA_ID_LDRIVE_LEN = 512;
constexpr uint32_t FCA_ID_CTLR_LEN = 512;
constexpr uint32_t FCA_SENSE_LDRIVE_STAT_LEN = 1024;
constexpr uint32_t FCA_ID_PDRIVE_LEN = 256;
constexpr uint32_t FCA_SENSE_CONFIG_LEN = 512;
constexpr uint32_t FCA_SENSE_CHASSIS_NAME_LEN = 512;
constexpr uint32_t FCA_SENSE_BUS_PARM_LEN = 512;
constexpr uint32_t FCA_SENSE_SUBSYS_INFO_LEN = 512;
constexpr uint32_t FCA_SENSE_LDRIVE_PARM_LEN = 608;
constexpr uint32_t FCA_RET_PHYS_STAT_LEN = 256;
constexpr uint32_t FCA_RET_MP_THRESH_LEN = 160;
constexpr uint32_t FCA_RET_MP_CNTL_LEN = 128;
constexpr uint32_t FCA_RET_POSTED_WRITE_STAT_LEN = 512;
constexpr uint32_t FCA_READ_CTLR_EVENT_LEN = 512;

// Storage box pages (SCSI CDB 0x08 on the box's bus).
constexpr uint8_t FCA_SCSI_READ_PAGE = 0x08;
constexpr uint8_t FCA_PAGE_FAN = 0x83;
constexpr uint8_t FCA_PAGE_POWER = 0x84;
constexpr uint8_t FCA_PAGE_TEMPERATURE = 0x85;
constexpr uint8_t FCA_PAGE_BACKPLANE = 0x87;
constexpr uint32_t FCA_PAGE_LEN = 252;
constexpr uint8_t FCA_PAGE_CDB_LENGTH = 6;

// The blink buffer: uint32 time at 0, then one byte per bay of each box.
constexpr uint32_t FCA_BLINK_LEN = 512;
constexpr uint8_t FCA_BLINK_CDB_LENGTH = 10;
constexpr size_t FCA_BLINK_MAP = 8;

// Reply offsets. SENSE_SUBSYS_INFO:
namespace fca_subsys {
constexpr size_t position = 0, box_serial = 4, wwn = 36, ctlr_serial = 44, accel_serial = 76;
constexpr size_t system_serial = 180, system_rev = 203, power_serial = 212, power_rev = 235;
constexpr size_t scsi_serial = 244, scsi_rev = 267, fan_serial = 276, fan_rev = 299;
constexpr size_t ps_serial[2] = {308, 340}, ps_rev[2] = {331, 363}, ps_firmware[2] = {334, 366};
constexpr size_t board_serial_len = 23, text_len = 32, wwn_len = 8, rev_len = 3;
static_assert(ps_firmware[1] + 2 <= FCA_SENSE_SUBSYS_INFO_LEN && accel_serial + text_len <= system_serial,
              "subsystem information fields fit the reply");
}  // namespace fca_subsys
// SENSE_CHASSIS_NAME: the name text.
constexpr size_t FCA_CHASSIS_NAME_AT = 82;
static_assert(FCA_CHASSIS_NAME_AT + 32 <= FCA_SENSE_CHASSIS_NAME_LEN, "chassis name fits");
// ID_CTLR (beyond array_cmd.h's id_ctlr_reply): chassis time.
constexpr size_t FCA_ID_CTLR_TIME = 49;
constexpr uint32_t FCA_CTLR_BOARD = 0xE001588E;
// ID_PDRIVE: bus, bay, monitor information, failure code, transfer, monitoring.
namespace fca_pdrive {
constexpr size_t bus = 0, bay = 1, block_size = 2, blocks = 4, model = 12, serial = 52, firmware = 92;
constexpr size_t monitor = 101, failure = 102, transfer = 103, monitoring = 104;
constexpr size_t model_len = 40, serial_len = 40, firmware_len = 8;
static_assert(monitoring < FCA_ID_PDRIVE_LEN && firmware + firmware_len == 100, "ID_PDRIVE fields fit");
}  // namespace fca_pdrive
// SENSE_CONFIG, SENSE_LDRIVE_STAT, ID_LDRIVE, SENSE_LDRIVE_PARM.
namespace fca_ld {
constexpr size_t cfg_identity = 0, cfg_drives = 10, cfg_fault_tolerance = 12, cfg_drive_map = 46;
constexpr size_t cfg_stripe = 50, cfg_spare_map = 52, cfg_rebuild_blocks = 78;
constexpr size_t stat_failed = 1, stat_remaining = 421, stat_rebuilding = 425, stat_spares_used = 494;
constexpr size_t stat_state = 498, stat_replaced = 499;
constexpr size_t id_block_size = 0, id_blocks = 2, parm_reliability = 100;
static_assert(cfg_rebuild_blocks + 4 <= FCA_SENSE_CONFIG_LEN && stat_replaced + 14 <= FCA_SENSE_LDRIVE_STAT_LEN &&
                  parm_reliability + 2 <= FCA_SENSE_LDRIVE_PARM_LEN,
              "logical drive fields fit");
}  // namespace fca_ld
// RET_POSTED_WRITE_STAT.
namespace fca_accel {
constexpr size_t no_accel_map = 0, read_cache = 4, write_cache = 6, disabled = 8, status = 32, error = 36;
constexpr size_t memory = 38, batteries = 40, charged = 42, read_errors = 44, write_errors = 46, failed = 208;
static_assert(failed + 2 <= FCA_RET_POSTED_WRITE_STAT_LEN, "accelerator fields fit");
}  // namespace fca_accel
// RET_PHYS_STAT (set 0 counters, set 1 spin-up and tests), RET_MP_THRESH, RET_MP_CNTL.
namespace fca_mon {
constexpr size_t stat_reallocs = 146, stat_hours = 68, stat_spinup = 132, stat_tests = 136;
constexpr size_t stat_not_ready = 166, stat_hot_plugs = 182, stat_bus_faults = 178;
constexpr size_t thr_spinup = 42, thr_reallocs = 52, thr_tests = 46;
constexpr size_t cntl_reallocs = 41, cntl_spinup = 29, cntl_tests = 33;  // tests at 33, 35, 37
static_assert(stat_tests + 6 <= FCA_RET_PHYS_STAT_LEN && 206 + 2 <= FCA_RET_PHYS_STAT_LEN &&
                  thr_reallocs + 4 <= FCA_RET_MP_THRESH_LEN && cntl_reallocs < FCA_RET_MP_CNTL_LEN,
              "monitoring fields fit");
}  // namespace fca_mon
// SENSE_BUS_PARM: backplane firmware.
constexpr size_t FCA_BUS_FIRMWARE = 32;
// READ_CTLR_EVENT: class, subclass, detail and two detail bytes.
namespace fca_event {
constexpr size_t cls = 4, subclass = 6, detail = 8, b12 = 12, b13 = 13;
}  // namespace fca_event
// Pages: power supply flags at 2 + 2i, fan flags at 4, sensor i at 4i + 2..5,
// backplane bays at 4 and duplex flags at 6.
constexpr size_t FCA_PAGE_POWER_FLAGS = 2, FCA_PAGE_FAN_FLAGS = 4, FCA_PAGE_TEMP_FIRST = 2;
constexpr size_t FCA_PAGE_BAYS = 4, FCA_PAGE_DUPLEX = 6;
static_assert(FCA_PAGE_TEMP_FIRST + 4 * 2 + 3 < FCA_PAGE_LEN, "page fields fit");
