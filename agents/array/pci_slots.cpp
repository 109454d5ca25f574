// The PCI slot table. Its loader reads the firmware copies through the
// platform, the way the firmware's own callers copy them, but calls the gate
// at the physical addresses the header and the directory report: nothing
// copied is ever run.
#include "pci_slots.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bios32.h"
#include "platform.h"

namespace {

pci_slot_row g_rows[PCI_SLOT_ROWS];
int g_count = 0;

constexpr uint32_t kScanFrom = 0xF0000;
constexpr uint32_t kScanBytes = 0x10000;
constexpr uint32_t kDirectoryCopy = 8192;
constexpr uint32_t kMaxServiceBytes = 1u << 20;
constexpr uint32_t kRouteEntry = 16;

[[noreturn]] void fail(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
    std::exit(-1);
}

// A refusal that means /dev/mem itself could not be opened.
bool open_error(int e)
{
    return e == ENOENT || e == EACCES || e == EPERM || e == ENODEV || e == ENXIO;
}

// The 16-byte header at or above 0xF0000 whose first four bytes are "_32_"
// (nothing else is checked), in one static buffer; null when the range
// cannot be read or holds none. A refused open ends the process.
const uint8_t *PCIBiosDetect()
{
    static uint8_t header[16];
    std::vector<uint8_t> area(kScanBytes);
    vsx::Platform &pf = vsx::platform();
    bool whole = pf.read_phys(kScanFrom, area.data(), area.size()) == 0;
    if (!whole && open_error(errno))
        fail("Unable to open /dev/mem device node \n");
    size_t readable = whole ? area.size() : 0;
    if (!whole) {  // as far as it reads, a page at a time
        for (size_t at = 0; at < area.size(); at += 4096) {
            if (pf.read_phys(kScanFrom + at, area.data() + at, 4096) != 0)
                break;
            readable = at + 4096;
        }
    }
    for (size_t at = 0; at + 16 <= readable; at += 16) {
        if (std::memcmp(area.data() + at, "_32_", 4) == 0) {
            std::memcpy(header, area.data() + at, sizeof header);
            return header;
        }
    }
    std::printf("PCIBiosDetect: Could not seek to memory address %x !\n", 0x10000);
    std::fflush(stdout);
    return nullptr;
}

// The service look-up and the presence check are those of the standard
// equipment agent's PCI BIOS.
int PCIBiosFindService(uint32_t directory_entry, uint32_t out[3])
{
    return pci_lib::PCIBiosFindService(directory_entry, out);
}

uint8_t PCIBiosPresent(uint32_t entry, bios32_regs *regs)
{
    return pci_lib::PCIBiosPresent(entry, regs);
}

// The routing table size the firmware reports; the table lands in the data
// area (room for max bytes) when it fits. -1 without low memory for the
// options buffer.
long PCIBiosGetRouting(uint32_t entry, uint32_t data_area, uint32_t max, bios32_regs *regs)
{
    auto *buf = static_cast<bios32_route_buffer *>(vsx::low_alloc(sizeof(bios32_route_buffer)));
    if (buf == nullptr)
        return -1;
    buf->size = 0;
    buf->data = data_area;
    buf->segment = regs->es;
    *regs = bios32_regs{};
    regs->eax = PCI_FUNCTION_ID << 8 | PCI_GET_ROUTING_OPTIONS;
    regs->edi = vsx::low_addr(buf);
    callBios32(regs, entry);
    const uint32_t size = buf->size;  // unsigned: a large table is no negative one
    if (size <= max) {
        *regs = bios32_regs{};
        regs->eax = PCI_FUNCTION_ID << 8 | PCI_GET_ROUTING_OPTIONS;
        regs->edi = vsx::low_addr(buf);
        callBios32(regs, entry);
    }
    vsx::low_free(buf);
    return size;
}

// Copies len bytes of physical memory at address, or ends the process.
std::vector<uint8_t> copy_firmware(uint32_t address, uint32_t len)
{
    std::vector<uint8_t> copy;
    try {
        copy.resize(len);
    } catch (const std::bad_alloc &) {
        fail("Unable to allocate memory for BiosEntry\n");
    }
    if (vsx::platform().read_phys(address, copy.data(), copy.size()) != 0)
        fail("Could not read PCI BIOS32 code \n");
    return copy;
}

}  // namespace

void PCIBiosLoadSlotTable()
{
    vsx::Platform &pf = vsx::platform();
    if (pf.iopl(3) != 0)
        fail("Unable to change the privilege level! \n");
    const uint8_t *header = PCIBiosDetect();
    if (header == nullptr)
        fail("Could not detect PCI Bios space in the memory!\n");
    uint32_t directory;
    std::memcpy(&directory, header + 4, sizeof directory);
    if (directory > UINT32_MAX - kDirectoryCopy)
        fail("Could not seek to BIOS32 Service Directory \n");
    copy_firmware(directory, kDirectoryCopy);  // read as the firmware's callers do; never run

    uint32_t service[3];  // base, entry offset, length
    if (!PCIBiosFindService(directory, service))
        fail("Could not access PCI BIOS32 service \n");
    if (service[2] > kMaxServiceBytes || service[1] >= service[2])
        fail("Could not access PCI BIOS32 service \n");
    if (service[0] > UINT32_MAX - service[2])
        fail("Could not seek to PCI BIOS32 \n");
    copy_firmware(service[0], service[2]);
    const uint32_t entry = service[0] + service[1];

    bios32_regs regs{};
    if (PCIBiosPresent(entry, &regs) != 0)
        fail("PCI Bios 32 Service not present \n");

    void *probe = vsx::low_alloc(kRouteEntry);
    if (probe == nullptr)
        fail("Unable to allocate memory for IRQ Routing table \n");
    long size = PCIBiosGetRouting(entry, vsx::low_addr(probe), kRouteEntry, &regs);
    vsx::low_free(probe);
    if (size < 0)
        fail("Unable to allocate memory for IRQ Routing table \n");
    const uint32_t entries = static_cast<uint32_t>(size) / kRouteEntry;

    g_count = 0;
    if (entries == 0)
        return;  // an empty table
    auto *table = static_cast<uint8_t *>(vsx::low_alloc(entries * kRouteEntry));
    if (table == nullptr)
        fail("Unable to allocate memory for IRQ Routing table \n");
    size = PCIBiosGetRouting(entry, vsx::low_addr(table), entries * kRouteEntry, &regs);
    if (size < 0) {
        vsx::low_free(table);
        fail("Unable to allocate memory for IRQ Routing table \n");
    }
    // The table as far as the firmware copied it, and no further than the
    // rows the slot table holds.
    const uint32_t copied = std::min<uint32_t>(static_cast<uint32_t>(size) / kRouteEntry, entries);
    for (uint32_t i = 0; i < copied && g_count < PCI_SLOT_ROWS; ++i) {
        const uint8_t *e = table + i * kRouteEntry;
        g_rows[g_count++] = {e[0], static_cast<uint8_t>(e[1] >> 3), static_cast<uint8_t>(e[1] & 7), e[14]};
    }
    vsx::low_free(table);
}

int PCIBiosSlotOf(int bus, int device)
{
    for (int i = 0; i < g_count; ++i)
        if (g_rows[i].bus == bus && g_rows[i].device == device)
            return g_rows[i].slot;
    return PCI_SLOT_NONE;
}

int pci_slot_count() { return g_count; }
const pci_slot_row *pci_slot_rows() { return g_rows; }
void pci_slot_clear() { g_count = 0; }

bool pci_slot_append(const pci_slot_row &row)
{
    if (g_count >= PCI_SLOT_ROWS)
        return false;
    g_rows[g_count++] = row;
    return true;
}
