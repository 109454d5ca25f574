// Processors, coprocessors, caches and micro-patches.
//
// Processors are found three ways: from the SMBIOS processor records, from
// the ROM information table's processor record (type 13), or from the EISA
// system board's "CPU" and "NPX" function texts. The last two ask the health
// driver's processor table first; without it they make no processors. Each
// processor is entered in the shared segment, whose marks from the health
// agent the poll hook later publishes (degraded status, trap 1001).
//
// Every length and count that comes from the firmware or the NVRAM is
// bounded by the buffer it was read into before an entry is looked at.
#include "cpu.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "agent.h"
#include "hwlib.h"
#include "log.h"
#include "misc.h"
#include "rom.h"
#include "seheshm.h"
#include "sinfo.h"
#include "smbios.h"
#include "stdeq.h"

namespace {

// The last two numbers of a row are the item's size and its offset in the data area: the name
// takes 256 bytes from offset 8, so the speed begins at 264. The listed items end at 292, where
// the bitmap byte lies; it has no row here.
constexpr agent_item CPU_ITEMS[] = {
    {CPU_UNIT_INDEX, "vdnSeCpuUnitIndex", ITEM_UNSIGNED, ACCESS_RD, 4, 0, nullptr},
    {CPU_SLOT, "vdnSeCpuSlot", ITEM_UNSIGNED, ACCESS_RD, 4, 4, nullptr},
    {CPU_NAME, "vdnSeCpuName", ITEM_STRING, ACCESS_RD, 256, 8, nullptr},
    {CPU_SPEED, "vdnSeCpuSpeed", ITEM_UNSIGNED, ACCESS_RD, 4, 264, nullptr},
    {CPU_STEP, "vdnSeCpuStep", ITEM_UNSIGNED, ACCESS_RD, 4, 268, nullptr},
    {CPU_STATUS, "vdnSeCpuStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 272, nullptr},
    {CPU_EXT_SPEED, "vdnSeCpuExtSpeed", ITEM_UNSIGNED, ACCESS_RD, 4, 276, nullptr},
    {CPU_DESIGNER, "vdnSeCpuDesigner", ITEM_UNSIGNED, ACCESS_RD, 4, 280, nullptr},
    {CPU_SOCKET_NUMBER, "vdnSeCpuSocketNumber", ITEM_UNSIGNED, ACCESS_RD, 4, 284, nullptr},
    {CPU_THRESH_PASSED, "vdnSeCpuThreshPassed", ITEM_UNSIGNED, ACCESS_RD, 4, 288, nullptr},
};

constexpr agent_item FPU_ITEMS[] = {
    {FPU_UNIT_INDEX, "vdnSeFpuUnitIndex", ITEM_UNSIGNED, ACCESS_RD, 4, 0, nullptr},
    {FPU_CHIP_INDEX, "vdnSeFpuChipIndex", ITEM_UNSIGNED, ACCESS_RD, 4, 4, nullptr},
    {FPU_SLOT, "vdnSeFpuSlot", ITEM_UNSIGNED, ACCESS_RD, 4, 8, nullptr},
    {FPU_NAME, "vdnSeFpuName", ITEM_STRING, ACCESS_RD, 256, 12, nullptr},
    {FPU_SPEED, "vdnSeFpuSpeed", ITEM_UNSIGNED, ACCESS_RD, 4, 268, nullptr},
    {FPU_TYPE, "vdnSeFpuType", ITEM_UNSIGNED, ACCESS_RD, 4, 272, nullptr},
};

constexpr agent_item CACHE_ITEMS[] = {
    {CACHE_UNIT_INDEX, "vdnSeCpuCacheUnitIndex", ITEM_UNSIGNED, ACCESS_RD, 4, 0, nullptr},
    {CACHE_LEVEL_INDEX, "vdnSeCpuCacheLevelIndex", ITEM_UNSIGNED, ACCESS_RD, 4, 4, nullptr},
    {CACHE_SIZE, "vdnSeCpuCacheSize", ITEM_UNSIGNED, ACCESS_RD, 4, 8, nullptr},
    {CACHE_SPEED, "vdnSeCpuCacheSpeed", ITEM_UNSIGNED, ACCESS_RD, 4, 12, nullptr},
    {CACHE_STATUS, "vdnSeCpuCacheStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 16, nullptr},
    {CACHE_WRITE_POLICY, "vdnSeCpuCacheWritePolicy", ITEM_UNSIGNED, ACCESS_RD, 4, 20, nullptr},
};

// Offsets run without padding: the 7-byte date at 8 pushes the 3-byte family to 15, so the area is
// 18 bytes long.
constexpr agent_item MICROPATCH_ITEMS[] = {
    {MICROPATCH_INDEX, "vdnSiProcMicroPatchIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {MICROPATCH_ID, "vdnSiProcMicroPatchId", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {MICROPATCH_DATE, "vdnSiProcMicroPatchDate", ITEM_RAW, ACCESS_RD, 7, 8, nullptr},
    {MICROPATCH_FAMILY, "vdnSiProcMicroPatchFamily", ITEM_RAW, ACCESS_RD, 3, 15, nullptr},
};

// The ROM information table's processor record: 13-byte entries, up to 8.
constexpr uint32_t ROM_CPU_RECORD_SIZE = 104;
constexpr uint32_t ROM_CPU_ENTRY_SIZE = 13;
#pragma pack(push, 1)
// Laid directly over the raw record bytes by rom_entry, so order and packing must match the
// record. The two-byte numbers are byte arrays read through le16, which needs no alignment.
struct rom_cpu_entry {
    uint8_t speed[2];      // MHz; 0 no processor, 0xFFFF present but not identified
    uint8_t ext_speed[2];
    uint8_t designer;      // low nibble 0xF: not given
    uint8_t type;          // low nibble: processor type
    uint8_t l2_flags;      // bit 0 own, bit 5 shared, bits 2-4 write policy code
    uint8_t l2_size;       // 64 KB units
    uint8_t l2_speed;      // ns
    uint8_t l3_flags;      // bit 1 own, bit 5 shared, bits 2-4 write policy code
    uint8_t l3_size;
    uint8_t l3_speed;
    uint8_t location;      // low nibble slot, high nibble socket
};
#pragma pack(pop)
static_assert(sizeof(rom_cpu_entry) == ROM_CPU_ENTRY_SIZE);
static_assert(offsetof(rom_cpu_entry, designer) == 4);
static_assert(offsetof(rom_cpu_entry, l2_flags) == 6);
static_assert(offsetof(rom_cpu_entry, l3_flags) == 9);
static_assert(offsetof(rom_cpu_entry, location) == 12);
constexpr uint16_t ROM_CPU_UNIDENTIFIED = 0xFFFF;

// Indexed by the type nibble, so the position of a name matters and the repeated "Pentium II" at 4
// and 6 must stay.
const char *const ROM_CPU_TYPE_NAMES[] = {
    "386", "486", "Pentium", "Pentium Pro", "Pentium II", "Pentium II Xeon", "Pentium II", "Pentium III",
    "Pentium III Xeon",
};
// The nibble can reach 15; types 9 to 15 get the name "Unknown" and no coprocessor object.
constexpr int ROM_CPU_KNOWN_TYPES = 9;

// VXHCPU: 3-byte records, byte 1 the stepping.
constexpr uint32_t VXHCPU_SIZE = 33;
constexpr uint32_t VXHCPU_RECORD = 3;

// The ROM's cache record (type 6).
constexpr uint32_t ROM_CACHE_RECORD_SIZE = 21;

// Micro-patch entries.
constexpr size_t MICROPATCH_ENTRY = 12;
// Room for 21 whole entries of 12 bytes; the 3 bytes left over are never decoded.
constexpr uint32_t MICROPATCH_ROM_BUFFER = 255;
constexpr uint8_t SMBIOS_MICROPATCH_TYPE = 199;
// An SMBIOS structure starts with a 4-byte header (type, length, handle); the patch entries follow
// it.
constexpr size_t SMBIOS_MICROPATCH_DATA = 4;

// Board tables: the level-2 cache of EISA system boards, in 64 KB units.
struct board_cache {
    uint32_t id;
    uint32_t units;
};
constexpr board_cache BOARD_CACHE_TABLE[] = {
    {0x601, 4}, {0x609, 4},  {0x621, 4},  {0x629, 4},  {0x641, 4},  {0x611, 4},  {0x631, 4},
    {0x639, 4}, {0x1201, 4}, {0x1301, 4}, {0x401, 0},  {0x501, 0},  {0x509, 0},  {0x519, 0},
    {0x511, 0}, {0x101, 8},  {0x109, 8},  {0x1501, 4}, {0x1519, 4}, {0x1539, 4}, {0x1509, 4},
    {0x1529, 4},
};
constexpr board_cache BOARD_CACHE_OVERRIDES[] = {
    {0x9990, 0}, {0x5000, 0}, {0x9016, 4}, {0x9017, 4}, {0x9042, 4}, {0x9043, 4}, {0x9046, 4}, {0x9047, 4},
    {0x999A, 2},
};

// Everything the module remembers between calls sits in one struct, so a single assignment can
// bring it back to the initial state. The trap sender is kept apart and survives that.
struct module_state {
    // The health driver's processor table, asked once per process.
    bool table_asked = false;
    bool table_ok = false;
    uint32_t table_count = 0;
    // The ROM processor record: looked up once, applied once.
    bool rom_record_checked = false;
    bool rom_record_present = false;
    bool rom_record_applied = false;
    uint8_t rom_record[ROM_CPU_RECORD_SIZE] = {};
    uint32_t rom_record_len = 0;
    // The EISA "CPU" texts: the unit counter, the current processor and
    // its coprocessor counter.
    int text_units = 0;
    // -1 means no processor is open, and "NPX" texts are then ignored.
    int current_unit = -1;
    int current_chip = 0;
    // Units of the cpu objects made, for the caches of the ROM and board.
    std::set<int> units;
    // The two log flags keep a message from being repeated for each unit.
    bool short_cache_record_logged = false;
    bool cache_unit_logged = false;
};
module_state g;
cpu_trap_sender g_trap_sender = nullptr;

// Low byte first: 0x2C, 0x01 gives 0x012C, which is 300.
uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The processor table's answer; false when the driver refused it.
bool processor_table_ok()
{
    if (!g.table_asked) {
        // Set before the call, so a refusal is remembered too and the driver is not asked again.
        g.table_asked = true;
        processor_table_answer answer{};
        if (read_processor_table(&answer) == 0) {
            g.table_ok = true;
            g.table_count = answer.count;
        }
    }
    return g.table_ok;
}

// Status from the failed-processor bitmap: bit = byte 292 of the object
// when non-zero, else the unit index. Without the variable: 2 for a single
// processor, else 1.
int bitmap_status(int unit, int bit_byte)
{
    uint8_t bits[4] = {};
    uint32_t length = sizeof bits;
    if (read_vxhcpf(bits, &length) == 0 && length != 0) {
        // Only the bits actually delivered count: a 1-byte answer covers positions 0 to 7, and a
        // higher position is taken as not failed.
        const uint32_t have = std::min<uint32_t>(length, sizeof bits) * 8;
        // Zero doubles as "no position stored", so a processor at position 0 is looked up by its
        // unit index instead.
        const uint32_t b = static_cast<uint32_t>(bit_byte != 0 ? bit_byte : unit);
        // Position 9 is bit 1 of byte 1.
        if (b < have && ((bits[b / 8] >> (b % 8)) & 1) != 0) {
            misc_condition(3);
            return CPU_STATUS_FAILED;
        }
        return CPU_STATUS_OK;
    }
    // Called for its side effect of filling table_count. If the driver refused, the count stays 0
    // and the status is the "other" one.
    processor_table_ok();
    return g.table_count == 1 ? CPU_STATUS_OK : CPU_STATUS_OTHER;
}

// A cache of a processor, made only when it does not exist yet.
void make_cache(int unit, int level, int size_kb, int speed, int status, int policy)
{
    obj_rec *obj = cache_object(true, unit, level);
    if (obj == nullptr)
        return;
    agent_set_int(obj, CACHE_SIZE, size_kb);
    agent_set_int(obj, CACHE_SPEED, speed);
    agent_set_int(obj, CACHE_STATUS, status);
    agent_set_int(obj, CACHE_WRITE_POLICY, policy);
    // cache_object has already written the object with default values; this second write carries
    // the real ones.
    agent_obj_write(obj);
}

// The type is 1 beside an unidentified processor, 2 in the ordinary case and 3 beside an 80386
// found in the EISA texts.
void make_fpu(int unit, int chip, int slot, const char *name, int speed, int type)
{
    obj_rec *obj = fpu_object(true, unit, chip);
    if (obj == nullptr)
        return;
    agent_set_int(obj, FPU_SLOT, slot);
    agent_set_text(obj, FPU_NAME, name);
    agent_set_int(obj, FPU_SPEED, speed);
    agent_set_int(obj, FPU_TYPE, type);
    agent_obj_write(obj);
}

// Looks the record up on the first call and keeps the answer, present or absent. The stored length
// is cut to the buffer, which is what lets the entry loop rely on it.
bool rom_processor_record()
{
    if (!g.rom_record_checked) {
        g.rom_record_checked = true;
        uint32_t length = sizeof g.rom_record;
        if (get_rom_info(ROM_INFO_PROCESSOR, g.rom_record, &length) == 0) {
            g.rom_record_present = true;
            g.rom_record_len = std::min<uint32_t>(length, sizeof g.rom_record);
        }
    }
    return g.rom_record_present;
}

// Does no range check: j must be below the number of whole entries in rom_record_len. The pointer
// leads into the module state, not to a copy.
const rom_cpu_entry *rom_entry(int j)
{
    return reinterpret_cast<const rom_cpu_entry *>(g.rom_record + ROM_CPU_ENTRY_SIZE * static_cast<uint32_t>(j));
}

// The processors, coprocessors and caches of the ROM processor record.
void apply_rom_processor_record()
{
    // The EISA step may come here for several functions, but only the first call builds objects.
    // The flag is set before the driver is asked, so a refusal is final as well.
    if (g.rom_record_applied)
        return;
    g.rom_record_applied = true;
    if (!processor_table_ok())
        return;

    uint8_t vxhcpu[VXHCPU_SIZE] = {};
    uint32_t vxhcpu_len = sizeof vxhcpu;
    uint32_t steppings = 0;
    if (ev_read("VXHCPU", vxhcpu, &vxhcpu_len) == 0)
        steppings = std::min<uint32_t>(vxhcpu_len, sizeof vxhcpu) / VXHCPU_RECORD;

    // A partial entry at the end is dropped: 30 bytes give 2 entries.
    const int entries = static_cast<int>(g.rom_record_len / ROM_CPU_ENTRY_SIZE);
    // Two counters run side by side: j is the position in the record, unit counts only the
    // processors found. With entries 0 and 2 filled, they become units 0 and 1 but keep bitmap
    // positions 0 and 2.
    int unit = 0;
    // Position of the latest entry with a cache of its own, per level; -1 until one is seen.
    // Entries marked as sharing take their cache data from it.
    int l2_owner = -1, l3_owner = -1;
    for (int j = 0; j < entries; ++j) {
        const rom_cpu_entry *e = rom_entry(j);
        const uint16_t speed = le16(e->speed);
        if (speed == 0)
            continue;
        const int i = unit++;
        const int type = e->type & 0x0F;
        const int slot = e->location & 0x0F;
        // A location of 0x21 means slot 1, socket 2. With a high nibble of 0, as in 0x01, the
        // socket is numbered from the unit, starting at 1.
        const int socket = (e->location >> 4) != 0 ? (e->location >> 4) : i + 1;
        const bool unidentified = speed == ROM_CPU_UNIDENTIFIED;

        // When the object cannot be made only this block is skipped; the coprocessor and the
        // caches are still tried.
        if (obj_rec *cpu = cpu_object(true, i); cpu != nullptr) {
            agent_set_int(cpu, CPU_SLOT, slot);
            agent_set_int(cpu, CPU_SOCKET_NUMBER, socket);
            // Keeps the record position, which can differ from the unit once empty entries were
            // skipped.
            obj_data(cpu)[CPU_BITMAP_BYTE] = static_cast<uint8_t>(j);
            agent_set_text(cpu, CPU_NAME, type < ROM_CPU_KNOWN_TYPES ? ROM_CPU_TYPE_NAMES[type] : "Unknown");
            if (unidentified) {
                // An unidentified processor is shown as disabled and is not entered in the shared
                // segment; there cpu_refresh could turn its status into ok.
                agent_set_int(cpu, CPU_STATUS, CPU_STATUS_DISABLED);
                agent_set_int(cpu, CPU_SPEED, 0);
                agent_set_int(cpu, CPU_EXT_SPEED, 0);
                agent_set_int(cpu, CPU_STEP, 0);
                agent_set_int(cpu, CPU_DESIGNER, 1);
                agent_set_int(cpu, CPU_THRESH_PASSED, THRESH_NOT_MONITORED);
                agent_obj_write(cpu);
            } else {
                agent_set_int(cpu, CPU_SPEED, speed);
                // Steppings are indexed by unit, not by record position: unit 2 reads byte 7. A
                // unit past the records delivered gets 0.
                agent_set_int(cpu, CPU_STEP,
                              static_cast<uint32_t>(i) < steppings ? vxhcpu[VXHCPU_RECORD * i + 1] : 0);
                agent_set_int(cpu, CPU_THRESH_PASSED, cmca_threshold_state());
                // Only the low nibble is tested for "not given", but the whole byte is used
                // otherwise: 0x00 becomes 2, 0x0F becomes 1.
                agent_set_int(cpu, CPU_DESIGNER, (e->designer & 0x0F) == 0x0F ? 1 : e->designer + 2);
                agent_set_int(cpu, CPU_EXT_SPEED, le16(e->ext_speed));
                const int status = bitmap_status(i, j);
                agent_set_int(cpu, CPU_STATUS, status);
                agent_obj_write(cpu);
                seheshm_register_cpu(i, slot, socket, status);
            }
        }

        if (type < ROM_CPU_KNOWN_TYPES) {
            if (unidentified)
                make_fpu(i, 0, slot, "Unknown", 0, 1);
            else
                make_fpu(i, 0, slot, type <= 1 ? "80387" : "FPU", speed, 2);
        }

        // Leaves before the cache flags are looked at, so an unidentified entry never becomes the
        // owner of a shared cache.
        if (unidentified)
            continue;
        int from = -1;
        // The own bit wins over the shared bit and makes this entry the owner for those after it.
        // A shared bit with no owner before it leaves from at -1, and no cache is made.
        if (e->l2_flags & 0x01)
            from = l2_owner = j;
        else if (e->l2_flags & 0x20)
            from = l2_owner;
        if (from >= 0) {
            const rom_cpu_entry *c = rom_entry(from);
            // Size, speed and policy come from the owner, not from the sharing entry. A size of 8
            // gives 512 KB; flags of 0x0D hold policy code 3, stored as 5.
            make_cache(i, 2, c->l2_size * 64, c->l2_speed, 1, ((c->l2_flags >> 2) & 7) + 2);
        }
        from = -1;
        // Same scheme as level 2 with its own owner, but here the own bit is bit 1, not bit 0.
        if (e->l3_flags & 0x02)
            from = l3_owner = j;
        else if (e->l3_flags & 0x20)
            from = l3_owner;
        if (from >= 0) {
            const rom_cpu_entry *c = rom_entry(from);
            make_cache(i, 3, c->l3_size * 64, c->l3_speed, 1, ((c->l3_flags >> 2) & 7) + 2);
        }
    }
}

// Fields of an EISA type text, separated by "," or ";" (empty ones kept).
std::vector<std::string> text_fields(const char *text)
{
    // One byte more than is ever copied and zeroed, so the copy ends in a terminator even when the
    // text fills all 80 bytes.
    char copy[81] = {};
    std::memcpy(copy, text, strnlen(text, 80));
    std::vector<std::string> fields;
    std::string field;
    for (const char *p = copy; *p != '\0'; ++p) {
        if (*p == ',' || *p == ';') {
            fields.push_back(field);
            field.clear();
        } else {
            field += *p;
        }
    }
    // The last field is added even when empty, so the result holds at least one: "A,,B" gives
    // three fields, an empty text one.
    fields.push_back(field);
    return fields;
}

// The number in a field from its n-th character (from 1); 0 when shorter.
int field_number(const std::vector<std::string> &fields, size_t index, size_t from)
{
    if (index >= fields.size() || fields[index].size() < from)
        return 0;
    // With from = 5, "ABCD33" gives 33 and "ABCD" gives 0. atoi stops at the first character that
    // is not a digit, so a trailing unit does no harm.
    return std::atoi(fields[index].c_str() + from - 1);
}

// Works as a small state machine over successive calls: a "CPU" text opens a processor, and the
// "NPX" texts after it attach to that one. The order in which the functions are handed over
// therefore decides which coprocessor belongs to which processor.
void cpu_from_text(int slot, const char *text)
{
    const std::vector<std::string> fields = text_fields(text);
    if (std::strncmp(text, "CPU", 3) == 0) {
        // Closed first, so that if this processor cannot be made, later "NPX" texts do not attach
        // to the one before it.
        g.current_unit = -1;
        if (!processor_table_ok())
            return;
        // The number is used up even when the object cannot be made, so a later processor does not
        // take it over.
        const int unit = g.text_units++;
        obj_rec *cpu = cpu_object(true, unit);
        if (cpu == nullptr)
            return;
        agent_set_int(cpu, CPU_SLOT, slot);
        agent_set_int(cpu, CPU_SOCKET_NUMBER, 1);
        agent_set_int(cpu, CPU_THRESH_PASSED, THRESH_NOT_PASSED);
        agent_set_int(cpu, CPU_DESIGNER, 1);
        agent_set_int(cpu, CPU_SPEED, 0);
        agent_set_int(cpu, CPU_EXT_SPEED, 0);
        const int status = bitmap_status(unit, obj_data(cpu)[CPU_BITMAP_BYTE]);
        agent_set_int(cpu, CPU_STATUS, status);
        if (fields.size() > 1)
            agent_set_text(cpu, CPU_NAME, fields[1].c_str());
        agent_set_int(cpu, CPU_SPEED, field_number(fields, 2, 5));
        agent_set_int(cpu, CPU_STEP, field_number(fields, 3, 6));
        agent_obj_write(cpu);
        seheshm_register_cpu(unit, slot, 1, status);
        g.current_unit = unit;
        g.current_chip = 0;
        return;
    }
    if (std::strncmp(text, "NPX", 3) == 0 && g.current_unit >= 0) {
        // Other coprocessor names make no object and do not use up a chip number.
        if (fields.size() < 2 || fields[1] != "80387")
            return;
        obj_rec *cpu = cpu_object(false, g.current_unit);
        const int chip = g.current_chip++;
        const bool with_386 = cpu != nullptr && std::strcmp(agent_get_text(cpu, CPU_NAME), "80386") == 0;
        const int speed = with_386 ? field_number(fields, 2, 5) : agent_get_int(cpu, CPU_SPEED);
        make_fpu(g.current_unit, chip, slot, "80387", speed, with_386 ? 3 : 2);
    }
}

// The bitmaps it serves are one byte wide; a position that is negative or above 7 counts as not
// set instead of being shifted out of range.
bool bit_set(uint8_t bits, int b)
{
    return b >= 0 && b < 8 && ((bits >> b) & 1) != 0;
}

// Returns 0 for an unknown board, which is distinct from a known board with 0 units; the caller
// makes a cache in neither case. Board 0x601 has 4 units, that is 256 KB.
int board_cache_units(uint32_t id, int *units)
{
    const board_cache *found = nullptr;
    for (const board_cache &b : BOARD_CACHE_TABLE)
        if (b.id == id)
            found = &b;
    if (found == nullptr)
        return 0;
    *units = static_cast<int>(found->units);
    for (const board_cache &b : BOARD_CACHE_OVERRIDES)
        if (b.id == id)
            *units = static_cast<int>(b.units);
    return 1;
}

}  // namespace

// Creating writes the object at once with just its unit index filled in by this function; the
// caller sets the rest and writes again. Finding goes by name, so unit must be the number used at
// creation.
obj_rec *cpu_object(bool create, int unit)
{
    const std::string name = agent_obj_name("cpu", unit);
    if (!create)
        return agent_obj_find(name);
    obj_rec *obj = agent_obj_create(name, CPU_DATA_SIZE, CPU_ITEMS);
    if (obj == nullptr)
        return nullptr;
    agent_set_int(obj, CPU_UNIT_INDEX, unit);
    agent_obj_write(obj);
    // Only units entered here are visited by collect_rom_caches.
    g.units.insert(unit);
    return obj;
}

obj_rec *fpu_object(bool create, int unit, int chip)
{
    const std::string name = agent_obj_name("fpu", unit, chip);
    if (!create)
        return agent_obj_find(name);
    obj_rec *obj = agent_obj_create(name, FPU_DATA_SIZE, FPU_ITEMS);
    if (obj == nullptr)
        return nullptr;
    agent_set_int(obj, FPU_UNIT_INDEX, unit);
    agent_set_int(obj, FPU_CHIP_INDEX, chip);
    agent_obj_write(obj);
    return obj;
}

obj_rec *cache_object(bool create, int unit, int level)
{
    const std::string name = agent_obj_name("cache", unit, level);
    if (!create)
        return agent_obj_find(name);
    obj_rec *obj = agent_obj_create(name, CACHE_DATA_SIZE, CACHE_ITEMS);
    if (obj == nullptr)
        return nullptr;
    agent_set_int(obj, CACHE_UNIT_INDEX, unit);
    agent_set_int(obj, CACHE_LEVEL_INDEX, level);
    agent_set_int(obj, CACHE_SIZE, 0);
    agent_set_int(obj, CACHE_SPEED, 0);
    // Placeholder status and zero values until make_cache sets the real ones.
    agent_set_int(obj, CACHE_STATUS, 2);
    agent_set_int(obj, CACHE_WRITE_POLICY, 0);
    agent_obj_write(obj);
    return obj;
}

int collect_smbios_processors()
{
    smbios_processors records;
    smbios_processor_records(records);
    const size_t count = records.cpus.size();

    uint8_t failed = 0, disabled = 0;
    // With a single processor neither bitmap is read and its status is ok.
    if (count != 1) {
        // Asks for one byte, the size of the variable behind it. A failed or empty read counts as
        // no bit set.
        uint32_t length = 1;
        if (read_vxhcpf(&failed, &length) != 0 || length == 0)
            failed = 0;
        length = 1;
        if (ev_read("VXHCPD", &disabled, &length) != 0 || length == 0)
            disabled = 0;
    }

    for (size_t i = 0; i < count; ++i) {
        const smbios_cpu_record &r = records.cpus[i];
        int status = CPU_STATUS_OK;
        if (count != 1) {
            // Failed is tested first, so a processor marked in both bitmaps shows as failed.
            if (bit_set(failed, r.bitmap_index))
                status = CPU_STATUS_FAILED;
            else if (bit_set(disabled, r.bitmap_index))
                status = CPU_STATUS_DISABLED;
        }
        const int unit = static_cast<int>(i);
        obj_rec *cpu = cpu_object(true, unit);
        if (cpu == nullptr)
            continue;
        // Replaces the index cpu_object has just set. The object's name keeps the list position
        // while the item shows the record's unit, and the two may differ.
        agent_set_int(cpu, CPU_UNIT_INDEX, r.unit);
        agent_set_int(cpu, CPU_SLOT, r.slot);
        agent_set_text(cpu, CPU_NAME, r.name);
        agent_set_int(cpu, CPU_SPEED, r.speed);
        agent_set_int(cpu, CPU_STEP, r.stepping);
        agent_set_int(cpu, CPU_STATUS, status);
        agent_set_int(cpu, CPU_EXT_SPEED, r.ext_speed);
        agent_set_int(cpu, CPU_DESIGNER, r.designer);
        agent_set_int(cpu, CPU_SOCKET_NUMBER, r.socket);
        obj_data(cpu)[CPU_BITMAP_BYTE] = static_cast<uint8_t>(r.bitmap_index);
        agent_set_int(cpu, CPU_THRESH_PASSED, r.threshold);
        agent_obj_write(cpu);
        // Entered in the shared segment as the ROM-table and EISA processors
        // are: without it the health agent's marks never reach an SMBIOS
        // processor and trap 1001 is lost on these machines. A disabled
        // processor stays out, as an unidentified one does on the ROM-table
        // path: it would hold the condition at degraded and be shown ok
        // once a mark cleared.
        if (status != CPU_STATUS_DISABLED)
            seheshm_register_cpu(unit, r.slot, r.socket, status);
    }

    for (size_t i = 0; i < records.fpus.size(); ++i) {
        const smbios_fpu_record &f = records.fpus[i];
        // Named by list position with chip 0, so names stay distinct; the record's own unit and
        // chip go into the items below.
        obj_rec *fpu = fpu_object(true, static_cast<int>(i), 0);
        if (fpu == nullptr)
            continue;
        agent_set_int(fpu, FPU_UNIT_INDEX, f.unit);
        agent_set_int(fpu, FPU_CHIP_INDEX, f.chip);
        agent_set_int(fpu, FPU_SLOT, f.slot);
        agent_set_text(fpu, FPU_NAME, f.name);
        agent_set_int(fpu, FPU_SPEED, f.speed);
        agent_set_int(fpu, FPU_TYPE, f.type);
        agent_obj_write(fpu);
    }

    for (const smbios_cache_record &c : records.caches)
        make_cache(c.unit, c.level, c.size_kb, c.speed, c.status, c.write_policy);
    return 0;
}

int cpu_from_eisa_function(int slot, const char *type_text)
{
    // The ROM record takes precedence over the texts for the whole machine. That holds even when
    // the driver refused its table: then no processor is made, and the texts are not used as a
    // substitute.
    if (rom_processor_record()) {
        apply_rom_processor_record();
        return 0;
    }
    if (type_text != nullptr)
        cpu_from_text(slot, type_text);
    return 0;
}

// Prefers the SMBIOS structure and falls back to the ROM table. Finding neither is not an error;
// failing to make an object is, and the objects made before it remain.
int collect_micropatches()
{
    const uint8_t *data = nullptr;
    size_t length = 0;
    uint8_t rom[MICROPATCH_ROM_BUFFER] = {};
    if (const uint8_t *s = smbios_structure(SMBIOS_MICROPATCH_TYPE, 0); s != nullptr) {
        const size_t formatted = s[1];
        data = s + SMBIOS_MICROPATCH_DATA;
        // The structure's length byte counts the header too: 28 leaves 24 bytes, or two entries.
        // The test keeps a length below 4 from wrapping round to a huge number.
        length = formatted > SMBIOS_MICROPATCH_DATA ? formatted - SMBIOS_MICROPATCH_DATA : 0;
    } else {
        uint32_t got = sizeof rom;
        if (get_rom_info(ROM_INFO_MICROPATCH, rom, &got) != 0)
            return 0;
        data = rom;
        length = std::min<size_t>(got, sizeof rom);
    }

    for (size_t i = 0; i < length / MICROPATCH_ENTRY; ++i) {
        const uint8_t *e = data + MICROPATCH_ENTRY * i;
        obj_rec *obj = agent_obj_create(agent_obj_name("cpumicropatch", static_cast<int>(i)), MICROPATCH_DATA_SIZE,
                                        MICROPATCH_ITEMS);
        if (obj == nullptr)
            return -1;
        // The item counts from 1 while the object's name counts from 0.
        agent_set_int(obj, MICROPATCH_INDEX, static_cast<int64_t>(i) + 1);
        // The top byte is widened to unsigned before its shift, as a value of 0x80 or more would
        // not fit a signed int.
        agent_set_int(obj, MICROPATCH_ID,
                      static_cast<int32_t>(e[0] | (e[1] << 8) | (e[2] << 16) | (static_cast<uint32_t>(e[3]) << 24)));
        // Bytes 6 and 7 change places, and three zeros fill the 7-byte item.
        const uint8_t date[7] = {e[4], e[5], e[7], e[6], 0, 0, 0};
        agent_set_raw(obj, MICROPATCH_DATE, date, sizeof date);
        agent_set_raw(obj, MICROPATCH_FAMILY, e + 8, 3);
        agent_obj_write(obj);
    }
    return 0;
}

// Has to run after the processors are made, since it walks their units. The source is the ROM
// cache record if there is one, else the ISA system id on a machine that is not EISA, else the
// board table.
int collect_rom_caches()
{
    const rom_info_records &rom = read_rom_info();
    const bool rom_cache = rom_info_present() != 0 && rom.cache_len != 0;
    const uint32_t cache_len = std::min<uint32_t>(rom.cache_len, sizeof rom.cache);
    bool isa_read = false;
    uint16_t isa_bx = 0;

    // A copy, so the walk does not depend on the live set staying unchanged.
    const std::set<int> units = g.units;
    for (int u : units) {
        if (rom_cache) {
            const uint8_t *r = rom.cache;
            if (cache_len < 5) {
                if (!g.short_cache_record_logged) {
                    g.short_cache_record_logged = true;
                    agentlog_fprintf(stderr, "ROM cache record of %u bytes too short, left out\n", cache_len);
                }
            } else if (r[2] & 0x02) {
                // Bit 1 says the cache exists, bit 0 that size and speed are given; without bit 0
                // it is made with zeros. A size byte of 32 gives 512 KB. Every unit gets the same
                // level-2 values.
                const bool given = (r[2] & 0x01) != 0;
                make_cache(u, 2, given ? r[3] * 16 : 0, given ? r[4] : 0, 1, 0);
            }
            if (cache_len >= ROM_CACHE_RECORD_SIZE) {
                // Four units fit the record: a nibble each in bytes 10 and
                // 11, size and speed at 13 + 2u and 14 + 2u.
                const uint32_t size_at = 13 + 2 * static_cast<uint32_t>(u);
                // Unit 3 uses bytes 19 and 20, the last of the record; unit 4 would start at 21
                // and is left out.
                if (size_at + 1 >= ROM_CACHE_RECORD_SIZE) {
                    if (!g.cache_unit_logged) {
                        g.cache_unit_logged = true;
                        agentlog_fprintf(stderr, "ROM cache record holds no level-3 cache of processor %d\n", u);
                    }
                    continue;
                }
                // Units 0 and 1 share byte 10, units 2 and 3 byte 11, the even unit in the low
                // nibble. In the nibble bit 0 means present and bit 1 given, the reverse of the
                // level-2 flags.
                const uint8_t byte = r[10 + u / 2];
                const uint8_t nibble = (u % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
                if (nibble & 0x01) {
                    const bool given = (nibble & 0x02) != 0;
                    make_cache(u, 3, given ? r[size_at] * 64 : 0, given ? r[size_at + 1] : 0, 1, 0);
                }
            }
        } else if (g_stdeq.not_eisa != 0) {
            // Read once, at the first unit that needs it, and reused for the others.
            if (!isa_read) {
                uint16_t cx = 0;
                if (read_isa_system_id(&isa_bx, &cx) != 0)
                    return -1;
                isa_read = true;
            }
            // The low nibble is masked off for the comparison but still carries a flag: 0x18 is
            // kind 0x10 with bit 3 set, giving 64 KB, while 0x10 gives a cache of size 0.
            const uint16_t kind = isa_bx & 0xFFF0;
            if (kind == 0x10 || kind == 0x30)
                make_cache(u, 2, (isa_bx & 0x08) ? 64 : 0, 0, 1, 0);
        } else {
            int units64 = 0;
            const uint32_t id = static_cast<uint32_t>(agent_get_int(sinfo_obj(), SI_SYSTEM_ID));
            if (board_cache_units(id, &units64) && units64 != 0)
                make_cache(u, 2, units64 * 64, 0, 1, 0);
        }
    }
    return 0;
}

// Compares each processor's status and mark with the values seen at the last poll and updates the
// object only on a change. The overall condition is reported at each poll that has processors.
int cpu_refresh()
{
    seheshm_area *a = seheshm();
    if (a == nullptr)
        return 0;
    // The health agent's marks are read only after its flag said so.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The count comes from shared memory, so it is capped at the array size before it is used as a
    // loop bound.
    const int used = a->cpu_count < SEHESHM_MAX_CPUS ? a->cpu_count : SEHESHM_MAX_CPUS;
    cpu_trap_sender sender = g_trap_sender != nullptr ? g_trap_sender : send_trap;

    for (int i = 0; i < used; ++i) {
        if (a->cpu_status[i] == a->cpu_last_status[i] && a->cpu_marked[i] == a->cpu_last_marked[i])
            continue;
        a->cpu_last_status[i] = a->cpu_status[i];
        a->cpu_last_marked[i] = a->cpu_marked[i];
        const bool marked = a->cpu_marked[i] != 0;
        // A failed status outranks the mark. Any other status without a mark is published as ok,
        // whatever was registered.
        const int published = a->cpu_status[i] == CPU_STATUS_FAILED ? CPU_STATUS_FAILED
                              : marked                              ? CPU_STATUS_DEGRADED
                                                                    : CPU_STATUS_OK;
        obj_rec *cpu = cpu_object(false, a->cpu_unit[i]);
        if (cpu == nullptr)
            return -1;
        // Kept in the segment because unchanged processors are skipped above, yet the overall
        // condition further down must weigh them too.
        a->cpu_mib_status[i] = static_cast<uint8_t>(published);
        agent_set_int(cpu, CPU_STATUS, published);

        const int32_t threshold = agent_get_int(cpu, CPU_THRESH_PASSED);
        // A processor that is not monitored keeps that value and never causes a trap, though its
        // status still follows the mark.
        if (threshold != THRESH_NOT_MONITORED) {
            if (marked) {
                // The trap goes out only on the change to passed; a mark that stays set does not
                // repeat it.
                if (threshold != THRESH_PASSED) {
                    static const int32_t items[] = {CPU_SLOT, CPU_SOCKET_NUMBER};
                    if (sender(cpu, items, 2, CPU_THRESHOLD_TRAP_TEXT, TRAP_CPU_THRESHOLD) != 0)
                        agentlog_fprintf(stderr, "##### send trap failed\n");
                    // Set even when sending failed, so a failed trap is logged but not sent again
                    // while the mark stays.
                    agent_set_int(cpu, CPU_THRESH_PASSED, THRESH_PASSED);
                }
            } else {
                // Clearing the mark re-arms the trap for the next time it is set.
                agent_set_int(cpu, CPU_THRESH_PASSED, THRESH_NOT_PASSED);
            }
        }
        agent_obj_write(cpu);
    }

    if (used > 0) {
        // One processor that is not ok is enough for degraded; a failed one does not raise the
        // result above that here. With no processors entered, no condition is reported.
        int overall = CPU_STATUS_OK;
        for (int i = 0; i < used; ++i)
            if (a->cpu_mib_status[i] != CPU_STATUS_OK)
                overall = CPU_STATUS_DEGRADED;
        misc_condition(overall);
    }
    return 0;
}

void cpu_reset_for_tests()
{
    g = module_state{};
}

// Passing null brings back send_trap.
void cpu_set_trap_sender_for_tests(cpu_trap_sender sender)
{
    g_trap_sender = sender;
}
