// The IDE side of the storage family: the IDE RAID driver's requests on
// /dev/mr0 with their blocks, and the IDE request that returns a drive's
// ATA IDENTIFY data. All blocks are little-endian, in the driver's layout.
#pragma once

#include <cstddef>
#include <cstdint>

// ATA IDENTIFY data of /dev/hd?: 256 words into 512 bytes.
constexpr unsigned long HDIO_GET_IDENTITY = 0x030D;
constexpr size_t IDE_IDENTITY_BYTES = 512;

// The RAID driver's requests. The size field of a request number is not the
// block's size (IOC_GET_RAID_INFO's reads 7620): the blocks below are.
constexpr unsigned long IOC_GET_CONTROLLER_INFO = 0x80D46512;
constexpr unsigned long IOC_GET_RAID_INFO = 0x9DC46502;
constexpr unsigned long IOC_GET_SPAREPOOL = 0x89C46513;

constexpr int MR_MAX_CONTROLLERS = 4;
constexpr int MR_MAX_LOGICAL = 16;
constexpr int MR_MAX_MEMBERS = 16;
constexpr int MR_MAX_SPARES = 16;

// One controller of the controller information block.
struct mr_controller_record {
    uint16_t number;     // from 0
    uint16_t reserved0;
    uint32_t present;    // non-zero: the record holds a controller
    uint8_t reserved1[20];
    uint16_t firmware;   // version: major in the high byte, minor in the low
    uint8_t reserved2[22];
};
static_assert(sizeof(mr_controller_record) == 52, "controller records are 52 bytes");
static_assert(offsetof(mr_controller_record, present) == 4);
static_assert(offsetof(mr_controller_record, firmware) == 28);

struct mr_controller_info {
    uint32_t count;  // the caller stores 4
    mr_controller_record ctlr[MR_MAX_CONTROLLERS];
};
static_assert(sizeof(mr_controller_info) == 212, "IOC_GET_CONTROLLER_INFO block");

// A member or spare drive.
struct mr_drive_entry {
    uint8_t position;       // channel in the high nibble, device in the low
    uint8_t controller;     // from 0
    char model[81];         // NUL-terminated
    char serial[41];
    char firmware[12];
    uint32_t transfer_mode;
    uint32_t state;
    uint32_t capacity;
    uint32_t reserved;
    uint8_t smart;          // non-zero: SMART enabled
    uint8_t pad[3];
};
static_assert(sizeof(mr_drive_entry) == 156, "drive entries are 156 bytes");
static_assert(offsetof(mr_drive_entry, serial) == 83);
static_assert(offsetof(mr_drive_entry, firmware) == 124);
static_assert(offsetof(mr_drive_entry, transfer_mode) == 136);
static_assert(offsetof(mr_drive_entry, state) == 140);
static_assert(offsetof(mr_drive_entry, capacity) == 144);
static_assert(offsetof(mr_drive_entry, smart) == 152);

struct mr_logical_drive {
    uint32_t level;
    uint32_t status;
    uint32_t stripe;
    uint32_t reserved;
    uint32_t members;   // count of member entries
    uint32_t capacity;
    uint32_t array_id;
    mr_drive_entry member[MR_MAX_MEMBERS];
};
static_assert(sizeof(mr_logical_drive) == 2524, "logical drive records are 2524 bytes");

struct mr_raid_info {
    uint8_t count;
    uint8_t pad[3];
    mr_logical_drive drive[MR_MAX_LOGICAL];
};
static_assert(sizeof(mr_raid_info) == 40388, "IOC_GET_RAID_INFO block");

struct mr_spare_pool {
    uint8_t count;
    uint8_t pad[3];
    mr_drive_entry spare[MR_MAX_SPARES];
};
static_assert(sizeof(mr_spare_pool) == 2500, "IOC_GET_SPAREPOOL block");
