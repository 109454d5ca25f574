// PCI inventory: the published values of one function, worked out from its
// raw configuration header, and the class tables they come from. The walk
// itself, and the slot flags the EISA step reads, are in inventory.h.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int PCI_MAX_RANGES = 6;        // address ranges a function record holds
inline constexpr int PCI_SLOT_FLAGS = 17;       // slot numbers 0 to 16 have an occupied flag
inline constexpr size_t PCI_NAME_MAX = 80;      // characters of a record's name
inline constexpr size_t PCI_CLASS_TEXT_MAX = 80;
inline constexpr size_t PCI_SUBSYSTEM_ID_LEN = 7;

// Range types.
inline constexpr uint32_t PCI_RANGE_IO = 2;
inline constexpr uint32_t PCI_RANGE_MEMORY = 3;
inline constexpr uint32_t PCI_RANGE_ROM = 4;

// Function states.
inline constexpr uint8_t PCI_STATE_ENABLED = 2;
inline constexpr uint8_t PCI_STATE_DISABLED = 3;

struct pci_range {
    uint32_t base;
    uint32_t type;  // PCI_RANGE_IO, PCI_RANGE_MEMORY, PCI_RANGE_ROM
    uint32_t size;  // 0: not measured
};

// One function found by the walk, or one empty slot position (no
// configuration header).
struct pci_record {
    uint32_t bus = 0, device = 0, function = 0;
    uint32_t slot = 0;                  // physical slot, 0 = none
    uint8_t special = 0;                // from the special-bridge table
    bool has_config = false;
    uint32_t config[16] = {};           // the first 64 bytes of configuration space
    // Published values (pci_decode).
    uint8_t subsystem_id[PCI_SUBSYSTEM_ID_LEN] = {};  // EISA id form, 0xFF for an empty slot
    char name[PCI_NAME_MAX + 1] = "";
    uint8_t state = 0;                  // PCI_STATE_ENABLED or PCI_STATE_DISABLED
    uint8_t class_bytes[3] = {};        // programming interface, sub-class, base class
    char class_text[PCI_CLASS_TEXT_MAX + 1] = "";
    uint16_t device_id = 0, vendor_id = 0;
    uint8_t revision = 0;
    uint8_t int_line = 0;               // 255 = none
    uint8_t range_count = 0;
    pci_range ranges[PCI_MAX_RANGES] = {};
};

// Fills the record's published values from its configuration header (names
// from the board-id database). 0.
int pci_decode(pci_record &record);

// The class description of a base class, sub-class pair: "<class> - <sub-class>"
// for base classes 1 to 17 (0/1 counts as 3/0), else "Device base class
// unknown"; cut to PCI_CLASS_TEXT_MAX characters (out holds at least
// PCI_CLASS_TEXT_MAX + 1).
void pci_class_description(uint8_t base_class, uint8_t sub_class, char *out, size_t size);

// Lets the inventory run again in a test (it works only once per process).
void pci_reset_for_tests();
