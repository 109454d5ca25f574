// The IDE agent's computations over what the kernel and the IDE RAID driver
// report: the controller rows of "lspci -x", the slot rows of /proc/vdnpci,
// the RAID driver's codes, the IDENTIFY words and the /proc/ide texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/ide_raid.h"

constexpr int IDE_MAX_CTLRS = 32;
constexpr int IDE_MAX_SERIALS = 8;
constexpr uint32_t IDE_RAID_SUBSYSTEM = 0x588E007E;

struct ide_ctlr_row {
    uint8_t bus = 0, device = 0, function = 0;
    uint8_t slot = 0;
    uint32_t id = 0;
    uint32_t subsystem = 0;
};

// One line of text as a reader of cap - 1 characters at a time takes it,
// from at (moved past it); ended tells whether it held the newline (which
// is not kept). False at the end of the text.
bool ide_next_line(const std::string &text, size_t &at, size_t cap, std::string &line, bool &ended);

// The subsystem of a "20:" line from its last 12 characters (configuration
// bytes 0x2C-0x2F): vendor << 16 | subsystem id. 0 for a shorter line.
uint32_t ide_subsystem(const std::string &line);
// The IDE functions of "lspci -x" output (with raid, the RAID ones too), at
// most 32, each with the slot slot_of gives it.
std::vector<ide_ctlr_row> ide_parse_lspci(const std::string &text, bool raid, int (*slot_of)(int bus, int device));

struct ide_vdnpci_row {
    uint8_t bus, device, function, slot;
};
// The rows of /proc/vdnpci: headings and lines too short for their slot
// left out; notes gets a line for each row whose line had no newline.
std::vector<ide_vdnpci_row> ide_parse_vdnpci(const std::string &text, std::string &notes);

// The RAID driver's codes.
int ide_drive_number(uint8_t position);                 // 1-4, 0 for no drive
int32_t ide_disk_status(uint32_t state);
int32_t ide_disk_condition(int32_t status);
int32_t ide_logdrv_status(uint32_t status, int32_t keep);
int32_t ide_logdrv_condition(int32_t status, int32_t keep);
// A driver count (at most 16) as the agent uses it.
int ide_count(uint32_t count);
// "%d.%d" of a firmware version: high byte, low byte.
std::string ide_firmware_text(uint16_t version);

// The transfer mode of IDENTIFY words 51, 53, 63, 64 and 88.
int32_t ide_transfer_mode(const uint16_t *words);
// Text of n bytes up to the first NUL.
std::string ide_text(const char *bytes, size_t n);
// A serial number as the disk serial table keeps it: cut at the first
// blank or NUL, at most 15 characters.
std::string ide_serial_key(const char *bytes, size_t n);
// The disk serial number of a /proc/ide identify text.
std::string ide_identify_serial(const std::string &text);
// The CD identity of a /proc/ide identify text: firmware revision (8
// characters) and model (16).
void ide_cd_identity(const std::string &text, std::string &firmware, std::string &model);
// Megabytes of a /proc/ide capacity text (decimal sectors); 0 when it holds
// no number.
int32_t ide_capacity_mb(const std::string &text);
