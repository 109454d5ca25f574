// The BIOS32 call gate with our own directory and PCI BIOS service behind it
// (see bios32.h). No firmware byte is ever run: a 64-bit process cannot call
// 32-bit firmware, and code copied out of physical memory is not ours to run.
#include "bios32.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"

namespace {

// ES after a call: the flat data selector of a 32-bit Linux process.
constexpr uint16_t kFlatDataSelector = 0x7B;
constexpr uint32_t kPciEntry = PCI_SERVICE_BASE + PCI_SERVICE_OFFSET;
static_assert(PCI_SERVICE_OFFSET < PCI_SERVICE_LENGTH, "the entry lies inside the service");

// Where the standard puts the directory header.
constexpr uint32_t kDirectoryFrom = 0xE0000;
constexpr uint32_t kDirectoryTo = 0x100000;
constexpr uint32_t kPage = 4096;

uint8_t ah_of(const bios32_regs &r) { return static_cast<uint8_t>(r.eax >> 8); }
uint8_t al_of(const bios32_regs &r) { return static_cast<uint8_t>(r.eax); }
void set_al(bios32_regs &r, uint8_t al) { r.eax = (r.eax & ~0xFFu) | al; }
void set_ah(bios32_regs &r, uint8_t ah) { r.eax = (r.eax & ~0xFF00u) | static_cast<uint32_t>(ah) << 8; }

bool header_valid(const uint8_t *p) {
    if (std::memcmp(p, "_32_", 4) != 0 || p[9] != 1)
        return false;
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        sum = static_cast<uint8_t>(sum + p[i]);
    return sum == 0;
}

// Calls fn with each valid header on a 16-byte boundary of [from, to) until it
// returns true; true then. The range is read at once when it can be, else a
// page at a time.
bool scan_headers(uint32_t from, uint32_t to, const std::function<bool(const bios32_header &)> &fn) {
    uint64_t lo = (static_cast<uint64_t>(from) + 15) & ~uint64_t{15};
    uint64_t hi = to;
    if (lo >= hi)
        return false;
    auto scan_block = [&](const uint8_t *bytes, size_t len) {
        for (size_t off = 0; off + sizeof(bios32_header) <= len; off += 16) {
            if (!header_valid(bytes + off))
                continue;
            bios32_header h;
            std::memcpy(&h, bytes + off, sizeof h);
            if (fn(h))
                return true;
        }
        return false;
    };
    vsx::Platform &pf = vsx::platform();
    if (hi - lo <= kDirectoryTo - kDirectoryFrom) {
        std::vector<uint8_t> whole(static_cast<size_t>(hi - lo));
        if (pf.read_phys(lo, whole.data(), whole.size()) == 0)
            return scan_block(whole.data(), whole.size());
    }
    uint8_t page[kPage];
    for (uint64_t start = lo; start < hi;) {
        uint64_t end = std::min<uint64_t>((start / kPage + 1) * kPage, hi);
        size_t len = static_cast<size_t>(end - start);
        if (pf.read_phys(start, page, len) == 0 && scan_block(page, len))
            return true;
        start = end;
    }
    return false;
}

bool valid_directory_entry(uint32_t entry) {
    return scan_headers(kDirectoryFrom, kDirectoryTo, [&](const bios32_header &h) { return h.entry == entry; });
}

// A configuration source that the platform has (a function that is not there
// still means a source).
bool pci_source_present() {
    uint8_t b[2];
    if (vsx::platform().pci_config_read(0, 0, 0, 0, b, sizeof b) == 0)
        return true;
    return errno != ENOENT;
}

// len (1, 2 or 4) bytes at register reg of bus and devfn, little-endian.
uint8_t config_read(uint8_t bus, uint8_t devfn, uint32_t reg, unsigned len, uint32_t &value) {
    if (reg > 0xFF || reg % len != 0 || reg + len > 0x100)
        return PCI_BAD_REGISTER_NUMBER;
    uint8_t buf[4];
    if (vsx::platform().pci_config_read(bus, devfn >> 3, devfn & 7, static_cast<int>(reg), buf, len) != 0) {
        if (errno != ENODEV)
            return PCI_FUNC_NOT_SUPPORTED;
        std::memset(buf, 0xFF, sizeof buf);  // nothing answers: all one bits
    }
    value = 0;
    for (unsigned i = len; i-- > 0;)
        value = value << 8 | buf[i];
    return PCI_SUCCESSFUL;
}

// The highest bus the PCI-to-PCI bridges of bus 0 lead to.
uint8_t last_bus() {
    uint32_t last = 0;
    for (unsigned dev = 0; dev < 32; ++dev) {
        uint32_t type0 = 0xFF;
        if (config_read(0, static_cast<uint8_t>(dev << 3), 0x0E, 1, type0) != PCI_SUCCESSFUL || type0 == 0xFF)
            continue;
        unsigned functions = (type0 & 0x80) ? 8 : 1;
        for (unsigned fn = 0; fn < functions; ++fn) {
            uint8_t devfn = static_cast<uint8_t>(dev << 3 | fn);
            uint32_t type = type0, sub = 0;
            if (fn > 0 && (config_read(0, devfn, 0x0E, 1, type) != PCI_SUCCESSFUL || type == 0xFF))
                continue;
            if ((type & 0x7F) == 1 && config_read(0, devfn, 0x1A, 1, sub) == PCI_SUCCESSFUL && sub != 0xFF)
                last = std::max(last, sub);
        }
    }
    return static_cast<uint8_t>(last);
}

uint8_t routing_options(bios32_regs &r) {
    if (!vsx::low_range_ok(r.edi, sizeof(bios32_route_buffer)))
        return PCI_FUNC_NOT_SUPPORTED;
    auto *where = static_cast<uint8_t *>(vsx::low_ptr(r.edi));
    bios32_route_buffer buf;
    std::memcpy(&buf, where, sizeof buf);
    std::string table;
    if (vsx::platform().pci_routing_table(table) != 0)
        return PCI_FUNC_NOT_SUPPORTED;
    size_t needed = std::min(table.size() / sizeof(pci_route_entry) * sizeof(pci_route_entry), PCI_ROUTING_MAX_BYTES);
    uint8_t code = PCI_SUCCESSFUL;
    if (buf.size < needed) {
        code = PCI_BUFFER_TOO_SMALL;
    } else if (needed > 0) {
        if (!vsx::low_range_ok(buf.data, needed))
            return PCI_FUNC_NOT_SUPPORTED;
        std::memcpy(vsx::low_ptr(buf.data), table.data(), needed);
    }
    buf.size = static_cast<uint16_t>(needed);
    std::memcpy(where + offsetof(bios32_route_buffer, size), &buf.size, sizeof buf.size);
    if (code == PCI_SUCCESSFUL)
        r.ebx &= 0xFFFF0000u;  // no IRQ is kept for PCI alone
    return code;
}

uint8_t pci_bios(bios32_regs &r) {
    uint8_t bus = static_cast<uint8_t>(r.ebx >> 8), devfn = static_cast<uint8_t>(r.ebx);
    uint32_t reg = r.edi & 0xFFFF, value = 0;
    uint8_t code;
    switch (al_of(r)) {
    case PCI_BIOS_PRESENT:
        if (!pci_source_present()) {
            code = PCI_FUNC_NOT_SUPPORTED;
            break;
        }
        code = PCI_SUCCESSFUL;
        set_al(r, 0x01);  // configuration mechanism 1
        r.ebx = (r.ebx & 0xFFFF0000u) | 0x0210;
        r.ecx = (r.ecx & ~0xFFu) | last_bus();
        r.edx = PCI_BIOS_SIGNATURE;
        break;
    case PCI_READ_CONFIG_BYTE:
        if ((code = config_read(bus, devfn, reg, 1, value)) == PCI_SUCCESSFUL)
            r.ecx = (r.ecx & ~0xFFu) | value;
        break;
    case PCI_READ_CONFIG_WORD:
        if ((code = config_read(bus, devfn, reg, 2, value)) == PCI_SUCCESSFUL)
            r.ecx = (r.ecx & 0xFFFF0000u) | value;
        break;
    case PCI_READ_CONFIG_DWORD:
        if ((code = config_read(bus, devfn, reg, 4, value)) == PCI_SUCCESSFUL)
            r.ecx = value;
        break;
    case PCI_GET_ROUTING_OPTIONS:
        code = routing_options(r);
        break;
    default:
        code = PCI_FUNC_NOT_SUPPORTED;  // finds, writes and IRQ setting: not offered
    }
    return code;
}

void directory(bios32_regs &r) {
    if ((r.ebx & 0xFF) != 0) {
        set_al(r, BIOS32_BAD_SELECTOR);
    } else if (r.eax == BIOS32_SERVICE_PCI && pci_source_present()) {
        set_al(r, 0);
        r.ebx = PCI_SERVICE_BASE;
        r.ecx = PCI_SERVICE_LENGTH;
        r.edx = PCI_SERVICE_OFFSET;
    } else {
        set_al(r, BIOS32_SERVICE_UNKNOWN);
    }
}

}  // namespace

uint8_t callBios32(bios32_regs *regs, uint32_t entry) {
    if (!regs)
        return PCI_FUNC_NOT_SUPPORTED;
    bios32_regs r = *regs;
    int saved = errno;
    if (entry == kPciEntry && ah_of(r) == PCI_FUNCTION_ID) {
        set_ah(r, pci_bios(r));
    } else if (valid_directory_entry(entry)) {
        directory(r);
    } else {
        set_al(r, BIOS32_SERVICE_UNKNOWN);  // nothing of ours lives there
        set_ah(r, PCI_FUNC_NOT_SUPPORTED);
    }
    errno = saved;
    r.es = kFlatDataSelector;
    *regs = r;
    return ah_of(r);
}

bool bios32_find_header(uint32_t from, uint32_t to, bios32_header *out) {
    if (!out)
        return false;
    return scan_headers(from, to, [&](const bios32_header &h) {
        *out = h;
        return true;
    });
}
