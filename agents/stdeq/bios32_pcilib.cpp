// The standard equipment agent's PCI BIOS: raw configuration headers and the
// interrupt routing table through the BIOS32 gate. Each call finds the
// directory and the service afresh; nothing is kept between calls.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bios32.h"
#include "log.h"
#include "platform.h"

namespace pci_lib {

// The range end is exclusive, so the last boundary tried is 0xFFFF0. A later success overwrites
// the same buffer, so take what you need from the header before calling again.
const bios32_header *PCIBiosDetect() {
    static bios32_header header;
    if (bios32_find_header(0xE0000, 0x100000, &header))
        return &header;
    agentlog_fprintf(stderr, "PCIBiosDetect: Could not seek to memory address %x !\n", 0xE0000);
    return nullptr;
}

int PCIBiosFindService(uint32_t directory_entry, uint32_t out[3]) {
    bios32_regs regs{};
    regs.eax = BIOS32_SERVICE_PCI;
    regs.ebx = 0;
    callBios32(&regs, directory_entry);
    // AL alone tells whether the service was found. With 0x80 or 0x81 the caller's out array is
    // left as it was.
    if ((regs.eax & 0xFF) != 0)
        return 0;
    // The array order is not the register order: the offset comes from EDX and the length from
    // ECX. load_service relies on offset at 1 and length at 2 for its range check.
    out[0] = regs.ebx;
    out[1] = regs.edx;
    out[2] = regs.ecx;
    return 1;
}

uint8_t PCIBiosPresent(uint32_t entry, bios32_regs *regs) {
    *regs = bios32_regs{};
    // The function id goes to AH and the function number to AL, here 0xB101.
    regs->eax = PCI_FUNCTION_ID << 8 | PCI_BIOS_PRESENT;
    return callBios32(regs, entry);
}

long PCIBiosGetRouting(uint32_t entry, uint32_t data_area, size_t max, bios32_regs *regs) {
    // The gate takes the buffer's address in the 32-bit EDI and refuses one outside low memory, so
    // a buffer on the stack would not do.
    auto *buf = static_cast<bios32_route_buffer *>(vsx::low_alloc(sizeof(bios32_route_buffer)));
    if (!buf)
        return -1;
    // Size 0 turns the first pass into a question: the service writes back the needed size, which
    // the second pass then offers as its room. A 160-byte table with max 320 is asked for, then
    // copied; with max 80 the loop ends after the first pass, and 160 is returned with AH still
    // 0x89.
    buf->size = 0;
    buf->data = data_area;
    // Taken before the loop, whose first step clears the whole block.
    buf->segment = regs->es;
    for (int pass = 0; pass < 2; ++pass) {
        *regs = bios32_regs{};
        regs->eax = PCI_FUNCTION_ID << 8 | PCI_GET_ROUTING_OPTIONS;
        regs->edi = vsx::low_addr(buf);
        callBios32(regs, entry);
        if (buf->size > max)
            break;  // only the size: no room for the table
    }
    // Read out before the buffer that holds it is freed. If the function is not supported this is
    // still 0, so a caller must look at AH as well.
    long size = buf->size;
    vsx::low_free(buf);
    return size;
}

}  // namespace pci_lib

namespace {

// The common first half of both operations: the PCI BIOS entry, or false
// after the message of the failed step.
bool load_service(const char *who, const char *iopl_text, uint32_t &entry) {
    // The I/O privilege request comes before any firmware step, and perror follows it directly
    // because another call could change errno.
    if (vsx::platform().iopl(3) != 0) {
        std::perror(iopl_text);
        return false;
    }
    const bios32_header *header = pci_lib::PCIBiosDetect();
    if (!header) {
        agentlog_fprintf(stderr, "%s: PCI Bios 32 support is not present.\n", who);
        return false;
    }
    uint32_t service[3];  // base, entry offset, length
    if (!pci_lib::PCIBiosFindService(header->entry, service)) {
        agentlog_fprintf(stderr, "%s: Could not access PCI Bios 32 service.\n", who);
        return false;
    }
    // The entry has to lie inside the service and the sum must not wrap around 32 bits. Offset
    // 0xB100 is below length 0x10000, and base 0xF0000 then gives entry 0xFB100; a length of 0
    // fails with any offset.
    if (service[1] >= service[2] || service[0] > UINT32_MAX - service[1]) {
        agentlog_fprintf(stderr, "%s: Could not access PCI Bios 32 specific service.\n", who);
        return false;
    }
    entry = service[0] + service[1];
    bios32_regs regs{};
    if (pci_lib::PCIBiosPresent(entry, &regs) != 0) {
        agentlog_fprintf(stderr, "%s: PCI Bios 32 service is not present.\n", who);
        return false;
    }
    return true;
}

}  // namespace

int getRawPciCfg(int bus, int device, int function, uint32_t cfg[16]) {
    if (!cfg)
        return 1;
    // Filled before the first check, so each later failure return leaves the all-ones pattern of
    // an absent function.
    std::memset(cfg, 0xFF, 16 * sizeof(uint32_t));
    // These limits also keep the packed address right: device 32 would spill into the bus bits.
    if (bus < 0 || bus > 255 || device < 0 || device > 31 || function < 0 || function > 7) {
        agentlog_fprintf(stderr, "getRawPciCfg: no function can be at bus %d, device %d, function %d.\n", bus, device,
                         function);
        return 1;
    }
    uint32_t entry;
    if (!load_service("getRawPciCfg", "iopl()", entry))
        return 1;
    // Bus 2, device 5, function 1 becomes 0x200 | 0x28 | 1 = 0x229, which puts the bus in BH and
    // the rest in BL.
    uint32_t address = static_cast<uint32_t>(bus) << 8 | static_cast<uint32_t>(device) << 3 | static_cast<uint32_t>(function);
    auto failed = [&](int reg) {
        agentlog_fprintf(stderr, "getRawPciCfg: failed to read bus %d, device %d, function %d, register %d.\n", bus,
                         device, function, reg);
        return 1;
    };
    bios32_regs regs{};
    // A probe of the first word comes first, because an absent function is no error to the
    // service: only the value 0xFFFF shows it. That case returns 1 without a message.
    regs.eax = PCI_FUNCTION_ID << 8 | PCI_READ_CONFIG_WORD;
    regs.ebx = address;
    regs.edi = 0;
    if (callBios32(&regs, entry) != 0)
        return failed(0);
    if ((regs.ecx & 0xFFFF) == 0xFFFF)
        return 1;  // no function there
    // The dwords are collected here and copied only after all 16 reads worked, so a failure
    // halfway never leaves half a header in cfg.
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        // The block still holds the last call's results, so it is cleared and filled again for
        // each read.
        regs = bios32_regs{};
        regs.eax = PCI_FUNCTION_ID << 8 | PCI_READ_CONFIG_DWORD;
        regs.ebx = address;
        regs.edi = static_cast<uint32_t>(4 * i);
        if (callBios32(&regs, entry) != 0)
            return failed(i);
        words[i] = regs.ecx;
    }
    std::memcpy(cfg, words, sizeof words);
    return 0;
}

int getIRQRoutingTbl(pci_route_entry *table, int *count) {
    if (!count)
        return 1;
    // Failures up to the call of PCIBiosGetRouting and its size check leave *count as the caller
    // set it; only a reported size replaces it.
    if (*count < 0) {
        agentlog_fprintf(stderr, "getIRQRoutingTbl: negative numEntries (%d) is an invalid argument.\n", *count);
        return 1;
    }
    size_t max = static_cast<size_t>(*count) * sizeof(pci_route_entry);
    uint32_t entry;
    if (!load_service("getIRQRoutingTbl", "getIRQRoutingTbl: iopl call failed", entry))
        return 1;
    if (*count > 0 && !table) {
        agentlog_fprintf(stderr,
                         "getIRQRoutingTbl: non-zero numEntries (%d) with a NULL pRoutingTable is an invalid argument "
                         "combination.\n",
                         *count);
        return 1;
    }
    // The data area travels as a 32-bit address: low memory, no larger than
    // any table the service can describe.
    size_t room = max < PCI_ROUTING_MAX_BYTES ? max : PCI_ROUTING_MAX_BYTES;
    void *area = nullptr;
    // With *count 0 nothing is allocated and the data address stays 0; the call then just asks for
    // the size.
    if (room > 0 && !(area = vsx::low_alloc(room))) {
        agentlog_fprintf(stderr, "getIRQRoutingTbl: Could not allocate BiosEntry memory\n");
        return 1;
    }
    bios32_regs regs{};
    long size = pci_lib::PCIBiosGetRouting(entry, area ? vsx::low_addr(area) : 0, max, &regs);
    if (size < 0) {
        vsx::low_free(area);
        agentlog_fprintf(stderr, "getIRQRoutingTbl: Could not allocate BiosEntry memory\n");
        return 1;
    }
    *count = static_cast<int>(size / static_cast<long>(sizeof(pci_route_entry)));
    int result = 1;
    // Both tests are needed. A table that is too big has a size above max, while an unsupported
    // function leaves size 0, which would fit, and is told apart only by AH.
    if (static_cast<size_t>(size) <= max && ((regs.eax >> 8) & 0xFF) == PCI_SUCCESSFUL) {
        // Limited by room as well, so the copy cannot read past the end of the data area.
        size_t copy = static_cast<size_t>(size) < room ? static_cast<size_t>(size) : room;
        if (copy > 0)
            std::memcpy(table, area, copy);
        result = 0;
    }
    vsx::low_free(area);
    return result;
}
