// The SCSI agent's discovery and records: host adapters from "lspci -x",
// host names from /proc/scsi, the device list of /proc/scsi/scsi, and the
// disks and tapes found behind them at start-up.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "obj.h"

constexpr int SCSI_MAX_CTLRS = 32;
constexpr int SCSI_MAX_PORTS = 30;
constexpr int SCSI_DISK_NODES = 26;
constexpr int SCSI_TAPE_NODES = 32;
constexpr int32_t SCSI_NO_ID = 9999;

struct scsi_pci_entry {
    uint8_t bus = 0, device = 0, function = 0;
    uint8_t slot = 255;
    uint8_t model = 1;
    std::string host;  // "scsi<n>" once a driver entry matched
    uint32_t io_base = 0;
};

struct scsi_node {
    std::string host;
    int32_t channel = 0, id = 0, lun = 0;
    std::string device;  // "/dev/sda", "/dev/st0" or empty
    std::string vendor, model, rev;
    std::string type, ansi;
};

struct scsi_disk {
    int32_t mark = -1;
    int32_t ctlr_index = 0, bus_index = 0;
    std::string model, rev, vendor;
    int32_t size = 0;
    int32_t scsi_id = SCSI_NO_ID;
    int32_t status = 2, condition = 2;
    int32_t prefail = 2;
    std::string serial;
    obj_rec *hd = nullptr, *id = nullptr;
};

struct scsi_tape {
    int32_t mark = -1;
    int32_t ctlr_index = 0, bus_index = 0;
    int32_t scsi_id = 0, lun = 0;
    int32_t type = 1;
    int32_t condition = 2, status = 2;
    int32_t clean_req = 1, clean_repl = 1;
    std::string serial;
    char name[25] = {};
    std::string fw_rev, vendor;
    int32_t rewrites = -1, rereads = -1, total_errors = -1, total_uncorrectable = -1, total_bytes = -1;
    obj_rec *phy = nullptr, *counter = nullptr, *id = nullptr;
};

struct scsi_ctlr {
    int32_t index = 0, bus_index = 0;
    int32_t model = 1, slot = 255;
    uint32_t io_base = 0;
    int32_t condition = 2;
    std::string host = "scsi0";
    std::vector<scsi_disk> disks;
    std::vector<scsi_tape> tapes;
    obj_rec *ha = nullptr;
};

// Model code of the identifier b0 | b1 << 8 | b2 << 16 | b3 << 24.
int scsi_model_code(uint32_t identifier);
// The SCSI-class functions of "lspci -x" output, at most 32; slot_of gives
// a function's slot.
std::vector<scsi_pci_entry> parse_lspci(const std::string &text, int (*slot_of)(int bus, int device));
// The records of /proc/scsi/scsi, with disk letters and tape numbers given
// in order (at most 26 and 32).
std::vector<scsi_node> parse_proc_scsi(const std::string &text);
// Tape type from the INQUIRY product, else the vendor page name.
int32_t scsi_tape_type(const std::string &product, const char name[25]);
// The roll-up of conditions: 4 when any is 4, else 1 when any is not 2, else 2.
int32_t scsi_rollup(const std::vector<int32_t> &conditions);

// Service hours of a disk at now: elapsed hours since start plus the base,
// which becomes 1193046 for good once the clock went back below the last
// value. One state for all disks.
struct service_hours {
    uint32_t last = 0, base = 0;
    int32_t next(std::time_t start, std::time_t now);
};

// Start-up and poll of the agent.
int scsi_start();
int scsi_poll();
// The controllers found (for tests).
std::vector<scsi_ctlr> &scsi_ctlrs();
