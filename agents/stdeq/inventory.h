// The steps of the start-up inventory that are not an object module of
// their own: system information collection, the video adapter, and the
// machine-wide configuration walks. Each step logs or skips what fails and
// lets the next one run, unless its comment says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

// The machine's maker: SMBIOS BIOS vendor (any case) or the 6 ROM bytes at
// 0xFFFEA (exactly) begin with "VARDEN".
bool detect_maker_machine();

// System information collection.
void collect_service_number();
void collect_identity();          // product, machine id, system id, serial number
void collect_keyboard();
void collect_rom_versions();
void collect_quick_test_date();
void collect_flash_rom_support();
void collect_isa_cmos();
void collect_form_factor();
void collect_usb_ports();
void collect_ports();             // serial and parallel
void collect_diskettes();
void collect_fixed_disks();
void collect_server_system_id();
// The ROM date text: the SMBIOS BIOS release date, else ROM information
// record 128 as "%02d/%02d/%4d", else the 8 characters at 0xFFFF5. 0 / -1.
int rom_date_text(char *out, size_t size);
// A ROM date text ("MM/DD/YY" or "MM/DD/YYYY", blanks after it allowed) as
// the number YYYYMMDD for comparisons, -1 when the text is no such date. A
// two-digit year from ROM_DATE_CENTURY_PIVOT up is 19xx, below it 20xx, so
// a 2005 ROM ("05") is never taken for one older than 1992.
constexpr int ROM_DATE_CENTURY_PIVOT = 80;
long rom_date_number(const char *text);

// Video adapter (misc vdnSeVideoDesc). -1 when the BIOS data cannot be read.
int collect_video();

// Security and control settings, with the form factor and the USB ports.
void collect_security();

// PCI buses, slots and functions, with the bus list of the shared segment.
int collect_pci();
// The slot numbers the PCI inventory found occupied (for the EISA slot map).
bool pci_slot_occupied(int slot);
bool pci_any_slot_found();

// EISA configuration (only on EISA machines), with the board revisions.
int collect_eisa();
// The system board id (slot 0) for the start-up: 0 with the five bytes.
int read_system_board_id(uint8_t id[5]);

// Memory modules.
int collect_memory_modules();
// Forgets the step's state (tests).
void memory_modules_reset_for_tests();
