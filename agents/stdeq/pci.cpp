// PCI buses, slots and functions.
//
// The inventory asks the PCI BIOS for the interrupt routing table (which
// device sits in which physical slot; on an EISA machine without one, the
// system board's slot map and the EISA "PCI MAP" record stand in), walks
// every bus from 0 up to the highest one a bridge or the table names, and
// publishes one stdeq/pcislot.B.D per occupied or empty slot position, one
// stdeq/pcifunc.B.D.F per function and one stdeq/pcimem.B.D.F.N per address
// range. A device behind a PCI-to-PCI bridge that the table does not list
// takes the bridge's slot. On the way the bus numbers go to the shared
// segment and the occupied slot numbers to the flags the EISA step reads.
//
// Bounds: bus numbers are bytes, so the per-bus arrays hold all 256 of them;
// a function holds at most PCI_MAX_RANGES ranges and a further one is left
// out (logged once); a slot number from the table is a byte and only 0 to 16
// have an occupied flag of their own.
#include "inventory.h"
#include "pci.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bios32.h"
#include "boardid.h"
#include "eisa.h"
#include "log.h"
#include "queue.h"
#include "seheshm.h"
#include "smbios.h"
#include "stdeq.h"

namespace {

// pci_walk keeps one done flag and one inherited slot per bus, so a bus byte from a header can
// index either array without a range check.
constexpr int PCI_BUSES = 256;  // every bus number a byte can name
// Five bits of device and three of function, with the bus above them, make up the cache key in
// read_config.
constexpr int PCI_DEVICES = 32;
constexpr int PCI_FUNCTIONS = 8;

// Configuration header offsets.
constexpr size_t CFG_VENDOR = 0x00;
constexpr size_t CFG_DEVICE = 0x02;
constexpr size_t CFG_COMMAND = 0x04;
constexpr size_t CFG_REVISION = 0x08;
constexpr size_t CFG_INTERFACE = 0x09;
constexpr size_t CFG_SUB_CLASS = 0x0A;
constexpr size_t CFG_BASE_CLASS = 0x0B;
// Bit 7 says that the device has several functions; the low seven bits give the layout of the rest
// of the header. Code that wants the layout masks bit 7 off first.
constexpr size_t CFG_HEADER_TYPE = 0x0E;
constexpr size_t CFG_BAR0 = 0x10;
// The two bus numbers exist in a bridge header (layout 1); in layout 0 the same bytes belong to a
// base address register. Test is_bridge before reading them.
constexpr size_t CFG_SECONDARY_BUS = 0x19;
constexpr size_t CFG_SUBORDINATE_BUS = 0x1A;
constexpr size_t CFG_SUBSYSTEM = 0x2C;  // subsystem vendor id, then subsystem id
constexpr size_t CFG_ROM = 0x30;
constexpr size_t CFG_INT_LINE = 0x3C;

// The header is held as 16 dwords with the lowest offset in the lowest byte. Offset 0x0E, for
// example, is dword 3 shifted right by 16. The offset must stay below 64.
uint8_t cfg_u8(const uint32_t cfg[16], size_t offset)
{
    return static_cast<uint8_t>(cfg[offset / 4] >> (8 * (offset % 4)));
}
// Put together from two byte reads, low byte first: offset 0x02 gives the upper half of dword 0.
uint16_t cfg_u16(const uint32_t cfg[16], size_t offset)
{
    return static_cast<uint16_t>(cfg_u8(cfg, offset) | cfg_u8(cfg, offset + 1) << 8);
}
// The offset has to be a multiple of 4, since the division drops the remainder: 0x2C reads dword
// 11.
uint32_t cfg_u32(const uint32_t cfg[16], size_t offset)
{
    return cfg[offset / 4];
}

// Both tests are needed: a host bridge has base class 6 too, but header layout 0, and its bytes
// 0x19 and 0x1A are not bus numbers. The mask lets a multi-function bridge (0x81) pass.
bool is_bridge(const uint32_t cfg[16])
{
    return cfg_u8(cfg, CFG_BASE_CLASS) == 6 && (cfg_u8(cfg, CFG_HEADER_TYPE) & 0x7F) == 1;
}

// ---------------------------------------------------------------------------
// Class tables.

const char *const kBaseClassNames[] = {
    "Device base class unknown",
    "Mass Storage controller",
    "Network controller",
    "Display controller",
    "Multimedia controller",
    "Memory controller",
    "Bridge device",
    "Simple communication controller",
    "Base system peripheral",
    "Input device",
    "Docking station",
    "Processor",
    "Serial bus controller",
    "Wireless controllers",
    "I2O controllers",
    "Satellite communication controllers",
    "Encryption/decryption controllers",
    "Data acquisition and signal processing controllers",
};
// The table is indexed directly by base class, so its last index, 17, is also the upper limit
// tested in pci_class_description. Change both together.
static_assert(std::size(kBaseClassNames) == 18);

// Sub-class codes have gaps (0x04, then 0x80), so the rows are searched by their pair of codes and
// not indexed.
struct sub_class_name {
    uint8_t base;
    uint8_t sub;
    const char *name;
};

const sub_class_name kSubClassNames[] = {
    {0x00, 0x00, "All non-VGA devices"},
    {0x00, 0x01, "VGA compatible controller"},
    {0x01, 0x00, "SCSI bus controller"},
    {0x01, 0x01, "IDE controller"},
    {0x01, 0x02, "Floppy disk controller"},
    {0x01, 0x03, "IPI bus controller"},
    {0x01, 0x04, "RAID controller"},
    {0x01, 0x80, "Other mass storage controller"},
    {0x02, 0x00, "Ethernet controller"},
    {0x02, 0x01, "Token Ring controller"},
    {0x02, 0x02, "FDDI controller"},
    {0x02, 0x03, "ATM controller"},
    {0x02, 0x04, "ISDN controller"},
    {0x02, 0x80, "Other network controller"},
    {0x03, 0x00, "VGA compatible controller"},
    {0x03, 0x01, "XGA controller"},
    {0x03, 0x02, "3D controller"},
    {0x03, 0x80, "Other display controller"},
    {0x04, 0x00, "Multimedia Video"},
    {0x04, 0x01, "Multimedia Audio"},
    {0x04, 0x02, "Computer telephony device"},
    {0x04, 0x80, "Other multimedia device"},
    {0x05, 0x00, "RAM memory controller"},
    {0x05, 0x01, "FLASH memory controller"},
    {0x05, 0x80, "Other memory controller"},
    {0x06, 0x00, "Host/PCI bridge"},
    {0x06, 0x01, "PCI/ISA bridge"},
    {0x06, 0x02, "PCI/EISA bridge"},
    {0x06, 0x03, "PCI/MCA bridge"},
    {0x06, 0x04, "PCI/PCI bridge"},
    {0x06, 0x05, "PCI/PCMCIA bridge"},
    {0x06, 0x06, "PCI/NuBus bridge"},
    {0x06, 0x07, "PCI/CardBus bridge"},
    {0x06, 0x08, "RACEway bridge"},
    {0x06, 0x80, "Other bridge"},
    {0x07, 0x00, "Serial controller"},
    {0x07, 0x01, "Parallel port"},
    {0x07, 0x02, "Multiport serial controller"},
    {0x07, 0x03, "Modem"},
    {0x07, 0x80, "Other communications device"},
    {0x08, 0x00, "PIC controller"},
    {0x08, 0x01, "DMA controller"},
    {0x08, 0x02, "System timer"},
    {0x08, 0x03, "RTC controller"},
    {0x08, 0x04, "PCI-Hot Plug controller"},
    {0x08, 0x80, "Other system peripheral"},
    {0x09, 0x00, "Keyboard controller"},
    {0x09, 0x01, "Digitizer (pen)"},
    {0x09, 0x02, "Mouse controller"},
    {0x09, 0x03, "Scanner controller"},
    {0x09, 0x04, "Gameport controller"},
    {0x09, 0x80, "Other input controller"},
    {0x0A, 0x00, "Generic docking station"},
    {0x0A, 0x80, "Other docking station"},
    {0x0B, 0x00, "386"},
    {0x0B, 0x01, "486"},
    {0x0B, 0x02, "Pentium"},
    {0x0B, 0x10, "Alpha"},
    {0x0B, 0x20, "PowerPC"},
    {0x0B, 0x30, "386"},
    {0x0B, 0x40, "Co-processor"},
    {0x0C, 0x00, "FireWire"},
    {0x0C, 0x01, "ACCESS bus"},
    {0x0C, 0x02, "SSA"},
    {0x0C, 0x03, "USB"},
    {0x0C, 0x04, "Fibre channel"},
    {0x0C, 0x05, "SMBus"},
    {0x0D, 0x00, "iRDA controller"},
    {0x0D, 0x01, "Consumer IR controller"},
    {0x0D, 0x10, "RF controller"},
    {0x0D, 0x80, "Other type of wireless controller"},
    {0x0E, 0x00, "I2O Controller"},
    {0x0F, 0x01, "Satellite TV"},
    {0x0F, 0x02, "Satellite Audio"},
    {0x0F, 0x03, "Satellite Voice"},
    {0x0F, 0x04, "Satellite Data"},
    {0x10, 0x00, "Network and computing encryption/decryption"},
    {0x10, 0x10, "Entertainment encryption/decryption"},
    {0x10, 0x80, "Other type encryption/decryption"},
    {0x11, 0x00, "DPIO modules"},
    {0x11, 0x80, "Other Data Acquistion and signal processing device"},
};
static_assert(std::size(kSubClassNames) == 81);

// A linear search that yields a fixed string and not null for an unlisted pair, so the result can
// go straight into a format: 0x0F/0x00 has no row and gives the unknown text.
const char *sub_class_text(uint8_t base, uint8_t sub)
{
    for (const sub_class_name &row : kSubClassNames)
        if (row.base == base && row.sub == sub)
            return row.name;
    return "Unknown Sub-class";
}

// ---------------------------------------------------------------------------
// Slot table and special bridges.

struct slot_entry {
    // 0 stands for no physical slot, so an entry with 0 adds its bus to the walk without giving
    // the device a slot.
    uint32_t slot;
    uint32_t bus;
    uint32_t device;
    uint32_t function;
};

// Cards whose bridge stands for the whole board: a configuration on the
// bridge's subordinate bus with this id (in its subsystem dword or its
// vendor/device dword) takes the bridge record's place.
struct special_bridge {
    // Same layout as the first dword of a header, so it compares without unpacking: 0x168410B4 is
    // device 0x1684 of vendor 0x10B4.
    uint32_t id;         // device << 16 | vendor
    bool marks_done;     // the bridge's secondary bus is not walked
    // A value other than 0 makes pci_decode ask boardid_pci_special for the name before it tries
    // anything else.
    uint8_t flag;        // the record's special flag
};

constexpr special_bridge kSpecialBridges[] = {
    {0x168410B4, true, 0},
    {0x4030588E, true, 0}, {0x4031588E, true, 0}, {0x4032588E, true, 0}, {0x4033588E, true, 0},
    {0x4034588E, true, 0}, {0x4035588E, true, 0}, {0x4036588E, true, 0}, {0x4037588E, true, 0},
    {0x4038588E, true, 0}, {0x4039588E, true, 0}, {0x403A588E, true, 0}, {0x403B588E, true, 0},
    {0x403C588E, true, 0}, {0x403D588E, true, 0}, {0x403E588E, true, 0}, {0x403F588E, true, 0},
    {0xB0F3588E, false, 1},
};
static_assert(std::size(kSpecialBridges) == 18);

// Slot maps of system boards without a routing table: slot 0 on bus 0.
struct board_slot_map {
    // Built in eisa_slot_table with the first id byte lowest: the bytes 58 8E 05 21 compare as
    // 0x21058E58.
    uint32_t board_id;   // compressed EISA id of the system board
    uint8_t devices[2];
    // How many entries of devices count. In a row such as {12, 0} with count 1 the 0 is filler and
    // must not be read as device 0.
    uint8_t count;
};

constexpr board_slot_map kBoardSlotMaps[] = {
    {0x21058E58, {11, 12}, 2},
    {0x31058E58, {11, 12}, 2},
    {0x39058E58, {12, 0}, 1},
    {0x01088E58, {10, 11}, 2},
    {0x11088E58, {10, 0}, 1},
    {0x41058E58, {11, 12}, 2},
};

// The free-form data of an EISA function record: the length byte, then
// the data up to the end of the record.
constexpr size_t EISA_FREEFORM_MAX = EISA_FUNC_LEN - EISA_FREE_AT - 1;

// The flag belongs to the caller, one static per message, so each text is limited by itself and
// one message does not silence another.
void log_once(bool &logged, const char *text)
{
    if (logged)
        return;
    logged = true;
    agentlog_fprintf(stderr, "%s", text);
}

// The EISA stand-in for the routing table: the system board's slot map, then
// the "PCI MAP" record of EISA slot 0. 0, or -1 when a slot or function read
// failed.
int eisa_slot_table(std::vector<slot_entry> &slots)
{
    // EISA slot 0 is the system board. Its record supplies both the board id for the map lookup
    // and the number of function records to search.
    eisa_slot_record slot0;
    if (ReadSlotInfo(0, &slot0, nullptr) != 0)
        return -1;
    const uint32_t board_id = static_cast<uint32_t>(slot0.id[0]) | static_cast<uint32_t>(slot0.id[1]) << 8 |
                              static_cast<uint32_t>(slot0.id[2]) << 16 | static_cast<uint32_t>(slot0.id[3]) << 24;
    // These entries carry slot 0. They make the table non-empty, so that walk_buses goes ahead,
    // but slot_of still reports no physical slot for the devices.
    for (const board_slot_map &map : kBoardSlotMaps)
        if (map.board_id == board_id)
            for (uint8_t i = 0; i < map.count; ++i)
                slots.push_back({0, 0, map.devices[i], 0});

    uint8_t record[EISA_FUNC_LEN];
    // The search runs from the last function record down to the first and ends at the first PCI
    // map it meets. With dh 0 the loop does not run, and the board's own entries are the result.
    for (int f = slot0.dh - 1; f >= 0; --f) {
        if (ReadFunctionInfo(0, f, record) != 0)
            return -1;
        char type[EISA_TYPE_LEN + 1];
        eisa_type_text(record, type);
        // The data is read as a slot map only when the record is flagged as free-form and its type
        // text names a PCI map. Other records use the same bytes differently.
        if (!(record[offsetof(eisa_function_record, info)] & EISA_INFO_FREEFORM) || !eisa_type_is_map(type, "PCI"))
            continue;
        // The length comes from the record itself, so it is checked before the loop uses it to
        // read beyond the buffer. Entries already taken from the board map are kept, and the
        // result is still 0.
        const size_t length = record[EISA_FREE_AT];
        if (length > EISA_FREEFORM_MAX) {
            static bool logged = false;
            log_once(logged, "readPciInfo: EISA PCI slot map longer than its record, left out\n");
            return 0;
        }
        const uint8_t *data = record + EISA_FREE_AT + 1;
        // Three bytes an entry: slot, bus, and device and function packed together, where 0x58 >>
        // 3 gives device 11. The bound drops an incomplete last entry: a length of 7 yields two
        // entries and ignores the seventh byte.
        for (size_t i = 0; i + 3 <= length; i += 3)
            slots.push_back({data[i], data[i + 1], static_cast<uint32_t>(data[i + 2] >> 3), 0});
        return 0;
    }
    return 0;
}

// Which slot each bus and device sits in. 0 with the entries (none: no
// table), -1 when the EISA stand-in failed.
int build_slot_table(std::vector<slot_entry> &slots)
{
    int count = 0;
    getIRQRoutingTbl(nullptr, &count);
    if (count > 0) {
        std::vector<pci_route_entry> table(static_cast<size_t>(count));
        int room = count;
        if (getIRQRoutingTbl(table.data(), &room) == 0 && room > 0) {
            // The second call reports its own count through room. Taking the smaller number keeps
            // the loop inside the table even if the two calls disagree.
            const size_t n = std::min(static_cast<size_t>(room), table.size());
            for (size_t i = 0; i < n; ++i) {
                const pci_route_entry &e = table[i];
                // The device is the upper five bits of devfn and the function the lower three:
                // 0x7A is device 15, function 2.
                slots.push_back({e.slot, e.bus, static_cast<uint32_t>(e.devfn >> 3),
                                 static_cast<uint32_t>(e.devfn & 7)});
            }
            return 0;
        }
    }
    // On a machine that is not EISA the result is 0 with no entries, which walk_buses turns into
    // its own result 1.
    if (g_stdeq.not_eisa == 0)
        return eisa_slot_table(slots);
    return 0;
}

// ---------------------------------------------------------------------------
// The walk.

struct pci_walk {
    std::vector<slot_entry> slots;
    std::vector<pci_record> records;
    // Every header is read once per walk: bus << 8 | device << 3 | function.
    std::map<uint32_t, std::array<uint32_t, 16>> cache;
    // Set by special_bridge_step for the bus behind a card that is reported as one device. The
    // mark has an effect only if it is set before the walk gets to that bus.
    bool done[PCI_BUSES] = {};
    // Indexed by a bridge's secondary bus: the slot of that bridge, used for devices behind it
    // that the table does not list. 0 where no bridge has handed one on.
    uint32_t inherited[PCI_BUSES] = {};
};

// The pointer stays valid while other headers are read, because std::map does not move its
// elements on insertion. walk_buses relies on this: it still uses its header after
// special_bridge_step has read more. Clearing the cache ends the validity.
const uint32_t *read_config(pci_walk &w, uint32_t bus, uint32_t device, uint32_t function)
{
    // Bus 1, device 2, function 3 gives 0x113. The fields do not overlap as long as device stays
    // below 32 and function below 8.
    const uint32_t key = bus << 8 | device << 3 | function;
    auto it = w.cache.find(key);
    if (it == w.cache.end()) {
        std::array<uint32_t, 16> cfg;
        // An absent function, or one the service could not read, stays all
        // one bits: vendor 0xFFFF.
        if (getRawPciCfg(static_cast<int>(bus), static_cast<int>(device), static_cast<int>(function), cfg.data()) != 0)
            cfg.fill(0xFFFFFFFF);
        it = w.cache.emplace(key, cfg).first;
    }
    return it->second.data();
}

// The first matching entry wins, and the function is not compared, so all functions of a device
// share its slot. The result 0 covers both an unlisted device and one listed with slot 0;
// walk_buses then tries the inherited slot.
uint32_t slot_of(const pci_walk &w, uint32_t bus, uint32_t device)
{
    for (const slot_entry &e : w.slots)
        if (e.bus == bus && e.device == device)
            return e.slot;
    return 0;
}

// Turns a failed allocation into a return value, so that walk_buses can stop with -1 and the
// records gathered so far stay in the walk.
bool append(pci_walk &w, const pci_record &record)
{
    try {
        w.records.push_back(record);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// A bridge record takes the configuration of the card it stands for, when
// it is one of the special bridges; else it keeps its own.
void special_bridge_step(pci_walk &w, pci_record &record)
{
    // This points into the record itself, and the copies below overwrite what it points to. Both
    // bus numbers must therefore be taken out before any memcpy.
    const uint32_t *own = record.config;
    const uint8_t secondary = cfg_u8(own, CFG_SECONDARY_BUS);
    const uint8_t subordinate = cfg_u8(own, CFG_SUBORDINATE_BUS);
    // This pair is recognised by function 1 of the same device, not by a card on the bus behind
    // it. The step returns before the table search, so the secondary bus is not marked and is
    // walked as usual.
    if (cfg_u16(own, CFG_VENDOR) == 0x8086 && cfg_u16(own, CFG_DEVICE) == 0x0960 && record.function == 0) {
        const uint32_t *f1 = read_config(w, record.bus, record.device, 1);
        if (cfg_u16(f1, CFG_VENDOR) == 0x8086 && cfg_u16(f1, CFG_DEVICE) == 0x1960 &&
            cfg_u32(f1, CFG_SUBSYSTEM) == 0xC000588E) {
            std::memcpy(record.config, f1, sizeof record.config);
            return;
        }
    }
    // Rows are the outer loop, so an earlier row wins over a later one whatever the device
    // numbers. Repeating the 32 devices for each row costs no further configuration reads, since
    // read_config caches even absent ones.
    for (const special_bridge &row : kSpecialBridges) {
        for (uint32_t d = 0; d < PCI_DEVICES; ++d) {
            const uint32_t *c = read_config(w, subordinate, d, 0);
            // An absent device reads as all one bits and matches none of the ids, so it needs no
            // test of its own.
            if (cfg_u32(c, CFG_SUBSYSTEM) != row.id && cfg_u32(c, CFG_VENDOR) != row.id)
                continue;
            std::memcpy(record.config, c, sizeof record.config);
            record.special = row.flag;
            // With the mark set, walk_buses skips that bus when it gets there, and the devices on
            // it get no records of their own. The card then appears once, in the bridge's place.
            w.done[secondary] = row.marks_done;
            return;
        }
    }
}

// 0 with the records; 1 when there is no slot table; -1 when the EISA
// stand-in failed or no memory was left for a record.
int walk_buses(pci_walk &w)
{
    if (build_slot_table(w.slots) != 0)
        return -1;
    // Without a table there is nothing to tell slots by, so no bus is read at all. collect_pci
    // counts this as success with nothing published.
    if (w.slots.empty())
        return 1;
    // Only the starting limit. Bridges raise it during the walk: if the table names bus 0 alone
    // and a bridge there has subordinate bus 2, buses 1 and 2 are walked as well.
    uint32_t last_bus = 0;
    for (const slot_entry &e : w.slots)
        last_bus = std::max(last_bus, e.bus);  // bytes: at most 255

    // Ascending order matters: a bridge has to be visited before the bus behind it, so that the
    // inherited slot and the done mark are in place when that bus comes up.
    for (uint32_t bus = 0; bus <= last_bus && bus < PCI_BUSES; ++bus) {
        if (w.done[bus])
            continue;
        for (uint32_t device = 0; device < PCI_DEVICES; ++device) {
            for (uint32_t function = 0; function < PCI_FUNCTIONS; ++function) {
                const uint32_t *cfg = read_config(w, bus, device, function);
                // Looked up before the vendor test, because an empty position is recorded only
                // when the table gives it a slot.
                uint32_t slot = slot_of(w, bus, device);
                if (cfg_u16(cfg, CFG_VENDOR) == 0xFFFF) {
                    // Function numbers may have gaps, so a missing function 1 does not end the
                    // search for 2 to 7. A missing function 0 means that there is no device at
                    // all.
                    if (function > 0)
                        continue;
                    if (slot != 0) {
                        // has_config keeps its default of false, which is how pci_decode and
                        // collect_pci tell an empty position from a function.
                        pci_record empty;
                        empty.bus = bus;
                        empty.device = device;
                        empty.slot = slot;
                        if (!append(w, empty))
                            return -1;
                    }
                    break;
                }
                // A device the table does not list sits in the slot of the
                // bridge in front of its bus. The slot is settled before a
                // bridge hands it on, so that a bridge behind a bridge passes
                // on the card's slot and not 0.
                if (slot == 0)
                    slot = w.inherited[bus];
                const bool bridge = is_bridge(cfg);
                if (bridge) {
                    // The header gives the bus as a byte, so the index fits the array. This must
                    // come after the fallback above, or a bridge without a table entry would hand
                    // on 0.
                    w.inherited[cfg_u8(cfg, CFG_SECONDARY_BUS)] = slot;
                    last_bus = std::max<uint32_t>(last_bus, cfg_u8(cfg, CFG_SUBORDINATE_BUS));
                }
                pci_record record;
                record.bus = bus;
                record.device = device;
                record.function = function;
                record.slot = slot;
                record.has_config = true;
                // The record gets its own copy, so special_bridge_step can replace it without
                // changing the cached header, and the cache can be cleared before the records are
                // decoded.
                std::memcpy(record.config, cfg, sizeof record.config);
                if (bridge)
                    special_bridge_step(w, record);
                if (!append(w, record))
                    return -1;
                // Tested on the header as read, not on the record, which may by now hold another
                // card's configuration. Without bit 7 in function 0 the other seven are not read:
                // 0x01 ends here, 0x81 goes on.
                if (function == 0 && !(cfg_u8(cfg, CFG_HEADER_TYPE) & 0x80))
                    break;
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Objects.

constexpr agent_item kSlotItems[] = {
    {0, "vdnSePciSlotBusNumberIndex", ITEM_UNSIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSePciSlotDeviceNumberIndex", ITEM_UNSIGNED, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSePciPhysSlot", ITEM_UNSIGNED, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnSePciSlotSubSystemID", ITEM_RAW, ACCESS_RD, 7, 12, nullptr},
    {4, "vdnSePciSlotBoardName", ITEM_STRING, ACCESS_RD, 256, 19, nullptr},
    {5, "vdnSePciSlotWidth", ITEM_SIGNED, ACCESS_RD, 4, 275, nullptr},
    {6, "vdnSePciSlotSpeed", ITEM_SIGNED, ACCESS_RD, 4, 279, nullptr},
    {7, "vdnSePciSlotExtendedInfo", ITEM_SIGNED, ACCESS_RD, 4, 283, nullptr},
    {8, "vdnSePciSlotType", ITEM_SIGNED, ACCESS_RD, 4, 287, nullptr},
    {9, "vdnSePciSlotCurrentMode", ITEM_SIGNED, ACCESS_RD, 4, 291, nullptr},
    {10, "vdnSePciMaxSlotSpeed", ITEM_SIGNED, ACCESS_RD, 4, 295, nullptr},
    {11, "vdnSePciXMaxSlotSpeed", ITEM_SIGNED, ACCESS_RD, 4, 299, nullptr},
    {12, "vdnSePciCurrentSlotSpeed", ITEM_SIGNED, ACCESS_RD, 4, 303, nullptr},
};
// End of the last item: offset 303 plus 4 bytes. The offsets are packed without gaps, so a change
// to one item's length moves each later offset and this size.
constexpr uint32_t kSlotDataSize = 307;

// The description takes 81 bytes, 80 characters and the terminator, which is why the next item
// starts at 16 + 81 = 97. It has to keep up with PCI_CLASS_TEXT_MAX.
constexpr agent_item kFuncItems[] = {
    {0, "vdnSePciFunctBusNumberIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSePciFunctDeviceNumberIndex", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSePciFunctIndex", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnSePciFunctClassCode", ITEM_RAW, ACCESS_RD, 4, 12, nullptr},
    {4, "vdnSePciFunctClassDescription", ITEM_STRING, ACCESS_RD, 81, 16, nullptr},
    {5, "vdnSePciFunctDeviceID", ITEM_SIGNED, ACCESS_RD, 4, 97, nullptr},
    {6, "vdnSePciFunctVendorID", ITEM_SIGNED, ACCESS_RD, 4, 101, nullptr},
    {7, "vdnSePciFunctRevID", ITEM_SIGNED, ACCESS_RD, 4, 105, nullptr},
    {8, "vdnSePciFunctIntLine", ITEM_UNSIGNED, ACCESS_RD, 4, 109, nullptr},
    {9, "vdnSePciFunctDevStatus", ITEM_SIGNED, ACCESS_RD, 4, 113, nullptr},
};
constexpr uint32_t kFuncDataSize = 117;

constexpr agent_item kMemItems[] = {
    {0, "vdnSePciMemoryBusNumberIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSePciMemoryDeviceNumberIndex", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSePciMemoryFunctionIndex", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnSePciMemoryIndex", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {4, "vdnSePciMemoryBaseAddr", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
    {5, "vdnSePciMemoryType", ITEM_SIGNED, ACCESS_RD, 4, 20, nullptr},
    {6, "vdnSePciMemorySize", ITEM_SIGNED, ACCESS_RD, 4, 24, nullptr},
};
// Seven items of 4 bytes each. The first four repeat the numbers in the object's name: bus,
// device, function and range.
constexpr uint32_t kMemDataSize = 28;

// A new object, written once empty; null when it could not be made.
obj_rec *new_object(const std::string &name, uint32_t data_size, const agent_item *items, size_t count)
{
    // Callers fill the items afterwards and must write the object a second time. A failed first
    // write gives null as well, so they need one test for both cases.
    obj_rec *obj = agent_obj_create(name, data_size, items, count);
    if (obj == nullptr || agent_obj_write(obj) != 0)
        return nullptr;
    return obj;
}

// The slot items that come from the SMBIOS slot records.
void fill_slot_smbios(obj_rec *obj, uint32_t slot_number)
{
    // Without SMBIOS the width and speed get 2, the same value used below for a slot that has no
    // record.
    if (!smbios_present()) {
        agent_set_int(obj, 5, 2);
        agent_set_int(obj, 6, 2);
        return;  // items 7 to 12 stay 0
    }
    // The lookup goes by physical slot number, so devices that share a slot through a bridge get
    // the same values.
    const int number = static_cast<int>(slot_number);
    const uint8_t *slot = smbios_find_system_slot(number);
    const uint8_t *ext = smbios_find_extended_slot(number);
    int width = 2, speed = 2, type = 2;
    if (slot != nullptr) {
        const uint8_t bus_width = smbios_u8(slot, offsetof(smbios_slot, bus_width));
        const uint8_t slot_type = smbios_u8(slot, offsetof(smbios_slot, slot_type));
        // SMBIOS codes a 32-bit slot as 5 and a 64-bit one as 6, published here as 3 and 4. Any
        // other width becomes 1, while 2 is left for a missing record.
        width = bus_width == 5 ? 3 : bus_width == 6 ? 4 : 1;
        speed = slot_type == 6 ? 3 : slot_type == 14 ? 4 : 1;
        // Slot type 14 is published as speed 4 and type 4, whereas 18 has a type of its own, 5,
        // but speed 1. The type also decides a default further down.
        type = slot_type == 18 ? 5 : slot_type == 14 ? 4 : slot_type == 6 ? 3 : 1;
    }
    int64_t max_speed = 0, pcix_max_speed = 0;
    if (ext != nullptr) {
        // The second byte of an SMBIOS record is its length. Shorter records lack the later
        // fields, so each is read only when the length reaches it. A length of 12 gives the first
        // speed from the record and the second from the default: 0 for type 5, otherwise 0xFFFF.
        const uint8_t length = ext[1];
        if (length > 11)
            max_speed = smbios_u16(ext, offsetof(smbios_extended_slot, max_speed));
        if (length > 13)
            pcix_max_speed = smbios_u16(ext, offsetof(smbios_extended_slot, pcix_max_speed));
        else
            pcix_max_speed = type == 5 ? 0 : 0xFFFF;
    }
    agent_set_int(obj, 5, width);
    agent_set_int(obj, 6, speed);
    agent_set_int(obj, 7, ext != nullptr ? smbios_u32(ext, offsetof(smbios_extended_slot, info)) : 0);
    agent_set_int(obj, 8, type);
    agent_set_int(obj, 9, 2);
    agent_set_int(obj, 10, max_speed);
    agent_set_int(obj, 11, pcix_max_speed);
    agent_set_int(obj, 12, 0);
}

int build_slot_object(const pci_record &r)
{
    // The name has no function number, so all functions of a device share one slot object. The
    // first record on the list creates it and supplies the board name; for the others this returns
    // 0 and changes nothing.
    const std::string name = agent_obj_name("pcislot", static_cast<int>(r.bus), static_cast<int>(r.device));
    if (agent_obj_find(name) != nullptr)
        return 0;
    obj_rec *obj = new_object(name, kSlotDataSize, kSlotItems, std::size(kSlotItems));
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, 0, r.bus);
    agent_set_int(obj, 1, r.device);
    agent_set_int(obj, 2, r.slot);
    // The seven bytes go out raw and without a terminator. For an empty position they are all
    // 0xFF, and they are zero when no subsystem name was found.
    agent_set_raw(obj, 3, r.subsystem_id, sizeof r.subsystem_id);
    agent_set_text(obj, 4, r.name);
    fill_slot_smbios(obj, r.slot);
    return agent_obj_write(obj);
}

// Called only for records with a configuration header. The function object is written before its
// ranges, and a failure on a range returns -1 without taking back what was already written.
int build_function_objects(const pci_record &r)
{
    const int bus = static_cast<int>(r.bus), device = static_cast<int>(r.device),
              function = static_cast<int>(r.function);
    obj_rec *obj = new_object(agent_obj_name("pcifunc", bus, device, function), kFuncDataSize, kFuncItems,
                              std::size(kFuncItems));
    if (obj == nullptr)
        return -1;
    // Interface, sub-class, base class, then a zero to fill the 4-byte item. An Ethernet
    // controller with interface 0 is published as 00 00 02 00.
    const uint8_t class_code[4] = {r.class_bytes[0], r.class_bytes[1], r.class_bytes[2], 0};
    agent_set_int(obj, 0, bus);
    agent_set_int(obj, 1, device);
    agent_set_int(obj, 2, function);
    agent_set_raw(obj, 3, class_code, sizeof class_code);
    agent_set_text(obj, 4, r.class_text);
    agent_set_int(obj, 5, r.device_id);
    agent_set_int(obj, 6, r.vendor_id);
    agent_set_int(obj, 7, r.revision);
    agent_set_int(obj, 8, r.int_line);
    agent_set_int(obj, 9, r.state);
    if (agent_obj_write(obj) != 0)
        return -1;

    const int ranges = std::min<int>(r.range_count, PCI_MAX_RANGES);
    // n counts the ranges that were kept, not the registers: if the first register is unused and
    // the second is not, the second one becomes range 0.
    for (int n = 0; n < ranges; ++n) {
        obj_rec *mem = new_object(agent_obj_name("pcimem", bus, device, function, n), kMemDataSize, kMemItems,
                                  std::size(kMemItems));
        if (mem == nullptr)
            return -1;
        agent_set_int(mem, 0, bus);
        agent_set_int(mem, 1, device);
        agent_set_int(mem, 2, function);
        agent_set_int(mem, 3, n);
        agent_set_int(mem, 4, r.ranges[n].base);
        agent_set_int(mem, 5, r.ranges[n].type);
        agent_set_int(mem, 6, r.ranges[n].size);
        if (agent_obj_write(mem) != 0)
            return -1;
    }
    return 0;
}

// List order: the order found. Same bus and device compare equal; a record
// sorts before another only when both its bus and its device are smaller.
int compare_records(const void *key, const void *data)
{
    const auto *a = static_cast<const pci_record *>(key);
    const auto *b = static_cast<const pci_record *>(data);
    // Bus 0 device 5 against bus 1 device 2 gives 1 in either direction, because neither is
    // smaller in both numbers. This is not a strict ordering, so the function is not fit for
    // std::sort or a binary search.
    if (a->bus == b->bus && a->device == b->device)
        return 0;
    if (a->bus < b->bus && a->device < b->device)
        return -1;
    return 1;
}

void release_list(queue_node **list)
{
    // The list was given pointers into the walk's vector, which owns the records. What
    // queue_remove returns is therefore dropped and must not be freed.
    while (queue_remove(list, QUEUE_HEAD) != nullptr) {
    }
}

// State kept for the life of the process.
bool g_collected = false;
bool g_slot_flags[PCI_SLOT_FLAGS] = {};
// Kept apart from the flags because a slot number above 16 has no flag but still counts here.
bool g_any_slot = false;

void add_range(pci_record &r, uint32_t base, uint32_t type)
{
    // Tested before the write, so range_count cannot pass the size of the array. The size stored
    // below is 0, as nothing here measures a range.
    if (r.range_count >= PCI_MAX_RANGES) {
        static bool logged = false;
        log_once(logged, "decodeRawPciInfo: a function with more than six address ranges, the rest left out\n");
        return;
    }
    r.ranges[r.range_count++] = {base, type, 0};
}

void copy_text(char *out, size_t size, const char *text)
{
    // The text goes through "%s", so a percent sign in a database name is not taken as a format.
    // Longer text is cut and still terminated, provided size is not 0.
    std::snprintf(out, size, "%s", text);
}

}  // namespace

// ---------------------------------------------------------------------------

void pci_class_description(uint8_t base_class, uint8_t sub_class, char *out, size_t size)
{
    if (base_class == 0 && sub_class == 1) {
        base_class = 3;
        sub_class = 0;
    }
    char text[256];
    if (base_class >= 1 && base_class <= 17)
        std::snprintf(text, sizeof text, "%s - %s", kBaseClassNames[base_class], sub_class_text(base_class, sub_class));
    else
        copy_text(text, sizeof text, kBaseClassNames[0]);
    // The text is composed in a larger buffer and cut here. The longest pair, for 0x11/0x80, comes
    // to 50 + 3 + 50 = 103 characters and loses the last 23.
    text[PCI_CLASS_TEXT_MAX] = '\0';
    copy_text(out, size, text);
}

int pci_decode(pci_record &r)
{
    // The fields are all set, not just left at their defaults, and the function returns before the
    // zero-filled configuration can be taken for a real header.
    if (!r.has_config) {
        std::memset(r.subsystem_id, 0xFF, sizeof r.subsystem_id);
        copy_text(r.name, sizeof r.name, "(Empty)");
        r.state = 0;
        std::memset(r.class_bytes, 0, sizeof r.class_bytes);
        r.class_text[0] = '\0';
        r.device_id = r.vendor_id = 0;
        r.revision = r.int_line = r.range_count = 0;
        return 0;
    }
    const uint32_t *cfg = r.config;
    const uint16_t vendor = cfg_u16(cfg, CFG_VENDOR);
    const uint16_t device = cfg_u16(cfg, CFG_DEVICE);
    const uint8_t revision = cfg_u8(cfg, CFG_REVISION);
    const uint8_t header = cfg_u8(cfg, CFG_HEADER_TYPE) & 0x7F;
    const uint32_t subsystem = cfg_u32(cfg, CFG_SUBSYSTEM);

    // Name: the first of the database's answers that knows the device.
    char id[32];
    // Vendor in upper case and device in lower case: 0x8086 and 0x10AB give "808610ab". The
    // lookups below get the string in this form, so keep the case of both halves.
    std::snprintf(id, sizeof id, "%04X%04x", vendor, device);
    char found_name[PCI_NAME_MAX + 1];
    bool named = false;
    std::memset(r.subsystem_id, 0, sizeof r.subsystem_id);
    // From here on each source is asked only if the ones before it found nothing, so the order of
    // these blocks decides which name wins.
    if (r.special != 0)
        named = boardid_pci_special(id, found_name, sizeof found_name) == 0;
    // Other header layouts hold something else at 0x2C, and 0 means that the card gives no
    // subsystem id.
    if (!named && header == 0 && subsystem != 0) {
        const uint16_t sub_vendor = static_cast<uint16_t>(subsystem);
        char eisa_id[PCI_SUBSYSTEM_ID_LEN + 1];
        // The subsystem vendor holds three letters of five bits, where 1 is A, followed by the
        // subsystem id as four hex digits. 0x12340443 gives 1, 2, 3 and 0x1234, so "ABC1234",
        // exactly seven characters.
        std::snprintf(eisa_id, sizeof eisa_id, "%c%c%c%04X", ((sub_vendor >> 10) & 0x1F) + 0x40,
                      ((sub_vendor >> 5) & 0x1F) + 0x40, (sub_vendor & 0x1F) + 0x40,
                      static_cast<unsigned>(subsystem >> 16));
        int found = 0;
        const char *text = boardid_board_name("BOARD", eisa_id, &found);
        if (found && text != nullptr) {
            // Copied only when the database knows the id; otherwise the field keeps the zeros set
            // above. The terminator is left out because the field has no room for it.
            std::memcpy(r.subsystem_id, eisa_id, sizeof r.subsystem_id);
            copy_text(found_name, sizeof found_name, text);
            named = true;
        }
    }
    // The mask accepts revisions 0x10 to 0x1F of this one device. A subsystem name found above
    // takes precedence.
    if (!named && vendor == 0x1000 && device == 0x000F && (revision & 0xF0) == 0x10)
        named = boardid_pci_special(id, found_name, sizeof found_name) == 0;
    if (!named) {
        char key[sizeof id];
        copy_text(key, sizeof key, id);
        int found = 0;
        const char *text = boardid_board_name("PCIBOARD", key, &found);
        if (found && text != nullptr) {
            copy_text(found_name, sizeof found_name, text);
            named = true;
        }
    }
    if (!named) {
        // The last source goes by class and not by device, so it takes the three class bytes as
        // two-digit hex strings. If it fails too, the fixed name below is used.
        char base[3], sub[3], interface[3];
        std::snprintf(base, sizeof base, "%02X", cfg_u8(cfg, CFG_BASE_CLASS));
        std::snprintf(sub, sizeof sub, "%02X", cfg_u8(cfg, CFG_SUB_CLASS));
        std::snprintf(interface, sizeof interface, "%02X", cfg_u8(cfg, CFG_INTERFACE));
        named = boardid_pci_class(found_name, sizeof found_name, base, sub, interface) == 0;
    }
    copy_text(r.name, sizeof r.name, named ? found_name : "PCI DEVICE");

    // Reset before the early returns below, so a disabled function or a bridge reports no ranges,
    // and decoding a record again does not add to the old ones.
    r.range_count = 0;
    if ((cfg_u16(cfg, CFG_COMMAND) & 0x3) == 0) {
        // Neither I/O nor memory decoding: the function is disabled.
        r.state = PCI_STATE_DISABLED;
        // The name and subsystem id found above stay in the record. Only the class, ids, revision
        // and interrupt line are blanked.
        copy_text(r.class_text, sizeof r.class_text, "disabled");
        std::memset(r.class_bytes, 0, sizeof r.class_bytes);
        r.device_id = r.vendor_id = 0;
        r.revision = r.int_line = 0;
        return 0;
    }
    r.state = PCI_STATE_ENABLED;
    r.class_bytes[0] = cfg_u8(cfg, CFG_INTERFACE);
    r.class_bytes[1] = cfg_u8(cfg, CFG_SUB_CLASS);
    r.class_bytes[2] = cfg_u8(cfg, CFG_BASE_CLASS);
    pci_class_description(r.class_bytes[2], r.class_bytes[1], r.class_text, sizeof r.class_text);
    r.device_id = device;
    r.vendor_id = vendor;
    r.revision = revision;
    // Other layouts do not have six address registers at 0x10; a bridge keeps its bus numbers
    // among them. Reading on would publish those as addresses.
    if (header != 0) {
        r.int_line = 255;
        return 0;
    }
    r.int_line = cfg_u8(cfg, CFG_INT_LINE);
    // 0 is published as 255 too, so that a reader has one value for no interrupt line.
    if (r.int_line == 0)
        r.int_line = 255;
    for (size_t i = 0; i < 6; ++i) {
        const uint32_t bar = cfg_u32(cfg, CFG_BAR0 + 4 * i);
        // Bit 0 marks an I/O range, whose low two bits are flags: 0xE001 becomes base 0xE000. A
        // memory range has four flag bits: 0xFEB00008 becomes 0xFEB00000. The comparisons with 3
        // and 15 leave out registers that hold flags but no address.
        if (bar & 1) {
            if (bar > 3)
                add_range(r, bar & ~3u, PCI_RANGE_IO);
        } else if (bar > 15) {
            add_range(r, bar & ~0xFu, PCI_RANGE_MEMORY);
        }
    }
    const uint32_t rom = cfg_u32(cfg, CFG_ROM);
    // Bit 0 is the ROM's enable bit, so a ROM that is switched off is not listed. It comes after
    // the six registers, so with all six in use there is no place left for it.
    if (rom & 1)
        add_range(r, rom & ~0x3FFu, PCI_RANGE_ROM);
    return 0;
}

int collect_pci()
{
    if (g_collected)
        return 0;
    // Set before the walk, so a run that fails is not repeated: a later call returns 0 at once and
    // does no work.
    g_collected = true;

    pci_walk w;
    const int walked = walk_buses(w);
    w.cache.clear();

    std::fill(std::begin(g_slot_flags), std::end(g_slot_flags), false);
    g_any_slot = false;
    // Done before the result of the walk is looked at, so the records found before a failure still
    // count for the flags.
    for (const pci_record &r : w.records) {
        if (r.slot == 0)
            continue;
        // Slot 20, for example, has no flag and shows up only in g_any_slot.
        if (r.slot < PCI_SLOT_FLAGS)
            g_slot_flags[r.slot] = true;
        g_any_slot = true;
    }
    if (walked == 1)
        return 0;
    if (walked != 0)
        return -1;

    // All records are decoded and listed before the first object is made, so a failed insertion
    // returns 3 with nothing published.
    queue_node *list = nullptr;
    for (pci_record &r : w.records) {
        const int rc = pci_decode(r);
        if (rc != 0 && rc != 6)
            agentlog_fprintf(stderr, "readPciInfo: decodeRawPciInfo returns %d\n", rc);
        // The list holds the address of the record inside the vector. Nothing may be added to
        // w.records from here until the list is released.
        if (queue_insert_sorted(&list, &r, compare_records) == nullptr) {
            release_list(&list);
            return 3;
        }
        // Called for each record, so a bus with several devices is handed over several times.
        // Without the shared segment the step is left out and the inventory goes on.
        if (seheshm() != nullptr)
            seheshm_add_bus(static_cast<int>(r.bus));
    }

    int result = 0;
    queue_node *cursor = list;
    while (cursor != nullptr) {
        const auto *r = static_cast<const pci_record *>(queue_walk(&list, &cursor, QUEUE_WALK_NEXT));
        if (r == nullptr)
            break;
        // An empty position gets a slot object and no function objects. The first failure ends the
        // publishing, and objects made before it stay.
        if (build_slot_object(*r) != 0 || (r->has_config && build_function_objects(*r) != 0)) {
            result = -1;
            break;
        }
    }
    release_list(&list);
    return result;
}

bool pci_slot_occupied(int slot)
{
    // The range is tested before the index, so any number may be passed: negative ones and those
    // above 16 give false. Before collect_pci has run, every slot does.
    return slot >= 0 && slot < PCI_SLOT_FLAGS && g_slot_flags[slot];
}

bool pci_any_slot_found()
{
    return g_any_slot;
}

// Resets the run marker and the slot flags only. Published objects are not removed, and
// build_slot_object skips a slot whose object still exists.
void pci_reset_for_tests()
{
    g_collected = false;
    std::fill(std::begin(g_slot_flags), std::end(g_slot_flags), false);
    g_any_slot = false;
}
