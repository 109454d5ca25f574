// The PCI slot table of the storage agents: the PCI BIOS interrupt routing
// table, loaded once per process, as bus/device/function/slot rows, and the
// slot of a bus and device. Failures end the process (status 255) with one
// line on standard output.
#pragma once

#include <cstdint>

struct pci_slot_row {
    uint8_t bus;
    uint8_t device;    // 0-31
    uint8_t function;  // low three bits of the routing entry's device byte
    uint8_t slot;      // 0 for a device built into the system board
};
static_assert(sizeof(pci_slot_row) == 4, "slot rows are 4 bytes");

constexpr int PCI_SLOT_ROWS = 32;
constexpr uint8_t PCI_SLOT_NONE = 255;

// Loads the table through the BIOS32 gate, or ends the process.
void PCIBiosLoadSlotTable();
// The slot of the first row with bus and device; PCI_SLOT_NONE when none.
int PCIBiosSlotOf(int bus, int device);

// The table itself, for a second source (the IDE agent) and for tests.
int pci_slot_count();
const pci_slot_row *pci_slot_rows();
void pci_slot_clear();
// False when the table is full.
bool pci_slot_append(const pci_slot_row &row);
