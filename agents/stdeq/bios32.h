// The BIOS32 call gate and the PCI BIOS services.
//
// Callers reach the PCI BIOS the way the published standards describe it: find
// the BIOS32 Service Directory header ("_32_") in physical memory, ask the
// directory at its entry point for the "$PCI" service, then call the service's
// entry (its base plus its entry offset) with AH = 0xB1 and a function number
// in AL. Every call goes through callBios32 with a bios32_regs block.
//
// callBios32 never runs firmware code. Behind the gate sits our own BIOS32
// directory and PCI BIOS service, answering over the platform's PCI
// configuration source (Platform::pci_config_read and pci_routing_table): the
// machine profile under the simulated server, read-only sysfs configuration
// files on Linux (which has no routing table source, so 0xB10E is not
// supported there). Nothing has to be copied out of physical memory first:
// entries are the physical addresses that the header and the directory report.
//
// Services:
//   directory (at the entry point of a valid "_32_" header):
//     EAX service id ("$PCI" = 0x49435024), BL 0 -> AL 0 with EBX base,
//     ECX length, EDX entry offset; AL 0x80 unknown service; AL 0x81 BL not 0.
//   PCI BIOS (at base + offset), AH = 0xB1 and AL:
//     0x01 present: AH 0, AL 0x01 (configuration mechanism 1), BH.BL 2.10,
//          CL last bus, EDX "PCI " (0x20494350).
//     0x08/0x09/0x0A read configuration byte/word/dword: BH bus,
//          BL device << 3 | function, DI register (0..255, word reads even,
//          dword reads a multiple of 4; else AH 0x87) -> CL / CX / ECX. A
//          function that is not there reads as all one bits with AH 0.
//     0x0E routing options: EDI the address of a bios32_route_buffer. Its
//          size too small for the table: AH 0x89 and the needed size written
//          back; else the table is copied to the data area, size = bytes
//          copied, BX 0 (no IRQ reserved for PCI alone), AH 0.
//     anything else AH 0x81.
//   Any other entry: AH 0x81 and AL 0x80, nothing else changed.
// Addresses in registers and in the routing buffer are 32-bit: they must lie
// inside one live vsx::low_alloc allocation (checked with vsx::low_range_ok),
// or the call is refused with AH 0x81 and nothing is read or written there.
#pragma once

#include <cstddef>
#include <cstdint>

// The register block of the gate: fields at fixed positions, in this order.
// Callers clear the whole block before each call.
struct bios32_regs {
    uint32_t eax;  // AL its low byte, AH the next (the PCI BIOS return code)
    uint32_t ebx;  // BL, BH
    uint32_t ecx;
    uint32_t edx;
    uint32_t edi;
    uint32_t esi;
    uint16_t es;   // ES after the call (output only)
};
static_assert(offsetof(bios32_regs, eax) == 0 && offsetof(bios32_regs, ebx) == 4 &&
              offsetof(bios32_regs, ecx) == 8 && offsetof(bios32_regs, edx) == 12 &&
              offsetof(bios32_regs, edi) == 16 && offsetof(bios32_regs, esi) == 20 &&
              offsetof(bios32_regs, es) == 24 && sizeof(bios32_regs) == 28,
              "the gate reads and writes bios32_regs at fixed positions");

// The BIOS32 Service Directory header: 16 bytes on a 16-byte boundary between
// 0xE0000 and 0xFFFFF; valid with length 1 and a zero byte sum.
struct bios32_header {
    char signature[4];  // "_32_"
    uint32_t entry;     // physical address of the directory's entry point
    uint8_t revision;
    uint8_t length;     // in 16-byte paragraphs
    uint8_t checksum;
    uint8_t reserved[5];
};
static_assert(sizeof(bios32_header) == 16, "the BIOS32 directory header is 16 bytes");

// The PCI BIOS routing options buffer of function 0xB10E (8 bytes).
struct __attribute__((packed)) bios32_route_buffer {
    uint16_t size;     // in: bytes of room at data; out: bytes needed or copied
    uint32_t data;     // 32-bit address of the data area
    uint16_t segment;  // data segment selector (flat: not used)
};
static_assert(sizeof(bios32_route_buffer) == 8, "the routing options buffer is 8 bytes");

// One 16-byte entry of the PCI interrupt routing table.
struct __attribute__((packed)) pci_route_entry {
    uint8_t bus;
    uint8_t devfn;  // device number << 3
    struct __attribute__((packed)) {
        uint8_t link;      // 0: pin not connected
        uint16_t irq_map;  // IRQs the link can be routed to
    } pin[4];              // INTA# .. INTD#
    uint8_t slot;          // physical slot; 0 built into the system board
    uint8_t reserved;
};
static_assert(sizeof(pci_route_entry) == 16, "routing table entries are 16 bytes");

// Service identifiers, function codes and return codes of the standards.
constexpr uint32_t BIOS32_SERVICE_PCI = 0x49435024;  // "$PCI"
constexpr uint32_t PCI_BIOS_SIGNATURE = 0x20494350;  // "PCI " in EDX of 0xB101
constexpr uint8_t PCI_FUNCTION_ID = 0xB1;
constexpr uint8_t PCI_BIOS_PRESENT = 0x01;
constexpr uint8_t PCI_READ_CONFIG_BYTE = 0x08;
constexpr uint8_t PCI_READ_CONFIG_WORD = 0x09;
constexpr uint8_t PCI_READ_CONFIG_DWORD = 0x0A;
constexpr uint8_t PCI_GET_ROUTING_OPTIONS = 0x0E;
constexpr uint8_t BIOS32_SERVICE_UNKNOWN = 0x80;   // AL of the directory
constexpr uint8_t BIOS32_BAD_SELECTOR = 0x81;      // AL of the directory
constexpr uint8_t PCI_SUCCESSFUL = 0x00;
constexpr uint8_t PCI_FUNC_NOT_SUPPORTED = 0x81;
constexpr uint8_t PCI_BAD_REGISTER_NUMBER = 0x87;
constexpr uint8_t PCI_BUFFER_TOO_SMALL = 0x89;
// The largest routing table a 16-bit size can describe, in whole entries.
constexpr size_t PCI_ROUTING_MAX_BYTES = 0xFFF0;

// Where our PCI BIOS service says it lives (base, length, entry offset).
constexpr uint32_t PCI_SERVICE_BASE = 0x000F0000;
constexpr uint32_t PCI_SERVICE_LENGTH = 0x00010000;
constexpr uint32_t PCI_SERVICE_OFFSET = 0x0000B100;

// The gate: serves the call at entry (a physical address, as above) with the
// registers of the block, stores the results into the block (ES gets the flat
// data selector) and returns AH.
uint8_t callBios32(bios32_regs *regs, uint32_t entry);

// The first valid directory header on a 16-byte boundary of [from, to) of
// physical memory, read through the platform a 4 KiB page at a time (a page
// that cannot be read holds none). True with *out filled.
bool bios32_find_header(uint32_t from, uint32_t to, bios32_header *out);

// The PCI BIOS of the standard equipment agent (messages to the agent log).
// 0 with cfg = the first 64 bytes of configuration space of the function;
// 1 when the service is not available, a read fails or no function is there
// (cfg then all 0xFF bytes). Arguments out of range give 1.
int getRawPciCfg(int bus, int device, int function, uint32_t cfg[16]);
// Copies the routing table into table (room for *count entries; none with
// *count 0) and sets *count to the number of entries the firmware reports.
// 0 when the whole table fitted, 1 otherwise (also when too small: *count
// then tells how many to make room for).
int getIRQRoutingTbl(pci_route_entry *table, int *count);

// The steps of the two operations above; their own names, so that the storage
// agents' helpers of the same names do not clash.
namespace pci_lib {
// The directory header between 0xE0000 and 0xFFFFF, in one static buffer, or
// null (logged).
const bios32_header *PCIBiosDetect();
// 1 with out = {service base, entry offset, service length} of "$PCI", or 0.
int PCIBiosFindService(uint32_t directory_entry, uint32_t out[3]);
// AH of function 0xB101: 0 = present.
uint8_t PCIBiosPresent(uint32_t entry, bios32_regs *regs);
// Function 0xB10E: asks for the size with an empty buffer, then, when it is at
// most max, again so that the table lands in the data area (a low memory
// address with room for max bytes); regs holds the last call's registers. The
// size in bytes the service reported, or -1 when no low memory was left for
// the options buffer.
long PCIBiosGetRouting(uint32_t entry, uint32_t data_area, size_t max, bios32_regs *regs);
}  // namespace pci_lib
