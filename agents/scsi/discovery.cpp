// Parsing the texts the SCSI agent discovers its adapters and devices from.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "scsi.h"

namespace {

// The lines of text as a reader of cap - 1 characters at a time sees them.
std::vector<std::string> pieces(const std::string &text, size_t cap)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        // A line longer than cap - 1 characters comes out in several pieces, and its newline
        // counts towards the length. With cap 80, a line of 79 characters and a newline gives one
        // piece of 79 and then an empty one, because the newline is left over for the second
        // piece.
        for (size_t p = at; p < end; p += cap - 1) {
            std::string line = text.substr(p, std::min(cap - 1, end - p));
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            out.push_back(line);
        }
        at = end;
    }
    return out;
}

std::string skip_blanks(const std::string &s)
{
    const size_t at = s.find_first_not_of(" \t");
    return at == std::string::npos ? "" : s.substr(at);
}

// The first word after label, up to the next label (or the end), at most
// cap characters.
std::string word_after(const std::string &line, const char *label, const char *next, size_t cap)
{
    size_t at = line.find(label);
    if (at == std::string::npos)
        return "";
    at += std::strlen(label);
    // next is searched only behind the label; when it is missing, the field runs to the end of the
    // line. Only the first word of the field is kept, so "Vendor: ABC XY Model:" gives "ABC".
    size_t end = next ? line.find(next, at) : std::string::npos;
    std::string field = skip_blanks(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    const size_t blank = field.find_first_of(" \t");
    if (blank != std::string::npos)
        field.erase(blank);
    return field.substr(0, cap);
}

}  // namespace

// id is the first four bytes of PCI configuration space as a little-endian number: vendor in the
// low half, device in the high half. The bytes 00 10 01 00 make 0x00011000 and give 4. An id not
// listed gives 1.
int scsi_model_code(uint32_t id)
{
    switch (id) {
    case 0x00011000: return 4;
    case 0x00031000: return 6;
    case 0x000F1000: return 8;
    case 0x000A1000: case 0x000B1000: return 11;
    case 0x000C1000: return 10;
    case 0x10448E58: case 0x11448E58: return 2;
    case 0x30448E58: case 0x31448E58: return 5;
    case 0x00809005: case 0x00C09005: return 12;
    default: return 1;
    }
}

// An adapter is read from a line holding "SCSI" and the two lines after it, expected to be the 00:
// and 10: rows of the hex dump. If a row is absent or does not match, the adapter is still listed
// and its model or io_base keeps the initial value.
std::vector<scsi_pci_entry> parse_lspci(const std::string &text, int (*slot_of)(int, int))
{
    std::vector<scsi_pci_entry> rows;
    const std::vector<std::string> lines = pieces(text, 128);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("SCSI") == std::string::npos)
            continue;
        if (rows.size() >= SCSI_MAX_CTLRS)
            break;  // the table holds 32 adapters
        unsigned b = 0, d = 0, f = 0;
        if (std::sscanf(lines[i].c_str(), "%x:%x.%x", &b, &d, &f) != 3)
            continue;
        scsi_pci_entry e;
        e.bus = static_cast<uint8_t>(b);
        e.device = static_cast<uint8_t>(d & 0x1F);
        e.function = static_cast<uint8_t>(f & 7);
        e.slot = static_cast<uint8_t>(slot_of ? slot_of(e.bus, e.device) : 255);
        unsigned c[4] = {};
        if (i + 1 < lines.size() && std::sscanf(lines[i + 1].c_str(), "00: %x %x %x %x", &c[0], &c[1], &c[2], &c[3]) == 4)
            e.model = static_cast<uint8_t>(scsi_model_code((c[0] & 0xFF) | (c[1] & 0xFF) << 8 | (c[2] & 0xFF) << 16 |
                                                           (c[3] & 0xFF) << 24));
        unsigned b0 = 0, b1 = 0;
        // Bit 0 of the first base address register marks an I/O range; a memory range is passed
        // over. The flag is masked off and 16 bits are kept: the bytes 01 e4 give 0xE400, which
        // name_hosts later compares with the ranges in /proc/ioports.
        if (i + 2 < lines.size() && std::sscanf(lines[i + 2].c_str(), "10: %x %x", &b0, &b1) == 2 && (b0 & 1))
            e.io_base = ((b0 & 0xFE) | (b1 & 0xFF) << 8);
        rows.push_back(e);
    }
    return rows;
}

std::vector<scsi_node> parse_proc_scsi(const std::string &text)
{
    std::vector<scsi_node> list;
    int disks = 0, tapes = 0;
    for (const std::string &raw : pieces(text, 80)) {
        const std::string line = skip_blanks(raw);
        if (line.find("Host") != std::string::npos) {
            scsi_node n;
            char host[12] = {};
            int ch = 0, id = 0, lun = 0;
            // Only the host name has to be read; a number the line does not supply stays 0.
            if (std::sscanf(line.c_str(), "Host: %11s Channel: %d Id: %d Lun: %d", host, &ch, &id, &lun) < 1)
                continue;
            n.host = host;
            n.channel = ch;
            n.id = id;
            n.lun = lun;
            list.push_back(n);
        } else if (list.empty()) {
            continue;  // nothing to fill before the first Host line
        } else if (line.find("Vendor") != std::string::npos) {
            scsi_node &n = list.back();
            n.vendor = word_after(line, "Vendor:", "Model:", 8);
            n.model = word_after(line, "Model:", "Rev:", 16);
            n.rev = word_after(line, "Rev:", nullptr, 4);
        } else if (line.find("Type") != std::string::npos) {
            scsi_node &n = list.back();
            n.type = word_after(line, "Type:", "ANSI", 40);
            n.ansi = word_after(line, "revision:", nullptr, 8);
            // Nodes are named in listing order, disks and tapes counted apart: disk, tape, disk
            // become /dev/sda, /dev/st0 and /dev/sdb. Other types get no name and use up no letter
            // or number.
            if (n.type.find("Direct-Access") != std::string::npos && disks < SCSI_DISK_NODES)
                n.device = std::string("/dev/sd") + static_cast<char>('a' + disks++);
            else if (n.type.find("Sequential-Access") != std::string::npos && tapes < SCSI_TAPE_NODES)
                n.device = "/dev/st" + std::to_string(tapes++);
        }
    }
    return list;
}

// The product is tried first, as a prefix of n characters, and decides before the name is looked
// at. The name only has to contain one of the texts. Without a match the type is 1.
int32_t scsi_tape_type(const std::string &product, const char name[25])
{
    static const struct { const char *text; size_t n; int32_t type; } by_product[] = {
        {"4326XX 27871-XXX", 16, 2}, {"4586XX 28887-XXX", 16, 3}, {"Python 27871-XXX", 16, 4},
        {"SDX-500C", 8, 15}, {"SDX-400C", 8, 14},
    };
    for (const auto &r : by_product)
        if (std::strncmp(product.c_str(), r.text, r.n) == 0)
            return r.type;
    static const struct { const char *text; int32_t type; } by_name[] = {
        {"4/8GB SLR DRV", 10}, {"12/24GB DAT DRV", 11}, {"12/24GB DAT 6 AL", 12}, {"16/32GB MLR DRV", 13},
        {"AIT 35", 14}, {"AIT 50", 15}, {"20/40GB DAT DRV", 16}, {"40/80GB DLT DRV", 17},
        {"20/40GB DAT 8 AL", 18}, {"100GB SDLT DRV", 19}, {"AIT 35, LVD", 20},
    };
    // strstr needs a terminated text, so 24 bytes are copied and a terminator is added whatever
    // byte 24 of name holds.
    char text[25];
    std::memcpy(text, name, 24);
    text[24] = '\0';
    for (const auto &r : by_name)
        if (std::strstr(text, r.text) != nullptr)
            return r.type;
    return 1;
}

// The worst condition wins whatever the order: a 4 gives 4, otherwise any value other than 2 gives
// 1, and an empty list or all 2 gives 2. {2, 3} gives 1; {4, 1} stays 4, since 1 only replaces a
// 2.
int32_t scsi_rollup(const std::vector<int32_t> &conditions)
{
    int32_t c = 2;
    for (int32_t v : conditions) {
        if (v == 2)
            continue;
        if (v == 4)
            c = 4;
        else if (c == 2)
            c = 1;
    }
    return c;
}

int32_t service_hours::next(std::time_t start, std::time_t now)
{
    // Whole hours only: 7199 seconds after start count as 1, 7200 as 2.
    const int32_t elapsed = static_cast<int32_t>((now - start) / 3600);
    if (last > static_cast<uint32_t>(elapsed) + base)
        base = 0x123456;
    last = static_cast<uint32_t>(elapsed) + base;
    return static_cast<int32_t>(last);
}
