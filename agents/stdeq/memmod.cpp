// Memory modules: one object stdeq/memodule.B.M per module (B the board or
// slot, M the module on it).
//
// The modules come, in this order of preference, from the SMBIOS memory
// devices, from the ROM information table (records 129, else record 8), and
// otherwise from what each family of system board leaves for us: the serial
// slot scan chain behind ports 0xC63/0xC64, or memory-size codes in the
// extended BIOS data area. The board family is told by vdnSiSystemId. The
// step runs once, at start-up.
//
// The ROM's module lists carry their own entry counts; a count that runs past
// its record (or past the buffer the record is read into) means the entries
// beyond it are missing, logged once per process. The EBDA is only read where
// the BIOS data area places it inside conventional memory.
#include "inventory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cpu.h"
#include "eisa.h"
#include "hwlib.h"
#include "log.h"
#include "sinfo.h"
#include "smbios.h"
#include "stdeq.h"

namespace {

enum memodule_item : uint16_t {
    MEM_BOARD_INDEX = 0,
    MEM_MODULE_INDEX = 1,
    MEM_MODULE_SIZE = 2,
    MEM_MODULE_TYPE = 3,
    MEM_MODULE_SPEED = 4,
    MEM_MODULE_TECHNOLOGY = 5,
    MEM_MODULE_MANUFACTURER = 6,
    MEM_MODULE_PART_NO = 7,
    MEM_MODULE_DATE = 8,
    MEM_MODULE_SERIAL_NO = 9,
    MEM_MODULE_ECC_STATUS = 10,
};

constexpr uint32_t MEMODULE_DATA_SIZE = 804;

const agent_item kMemoduleItems[] = {
    {MEM_BOARD_INDEX, "vdnSiMemBoardIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {MEM_MODULE_INDEX, "vdnSiMemModuleIndex", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {MEM_MODULE_SIZE, "vdnSiMemModuleSize", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {MEM_MODULE_TYPE, "vdnSiMemModuleType", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {MEM_MODULE_SPEED, "vdnSiMemModuleSpeed", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
    {MEM_MODULE_TECHNOLOGY, "vdnSiMemModuleTechnology", ITEM_SIGNED, ACCESS_RD, 4, 20, nullptr},
    {MEM_MODULE_MANUFACTURER, "vdnSiMemModuleManufacturer", ITEM_STRING, ACCESS_RD, 256, 24, nullptr},
    {MEM_MODULE_PART_NO, "vdnSiMemModulePartNo", ITEM_STRING, ACCESS_RD, 256, 280, nullptr},
    {MEM_MODULE_DATE, "vdnSiMemModuleDate", ITEM_RAW, ACCESS_RD, 8, 536, nullptr},
    {MEM_MODULE_SERIAL_NO, "vdnSiMemModuleSerialNo", ITEM_STRING, ACCESS_RD, 256, 544, nullptr},
    {MEM_MODULE_ECC_STATUS, "vdnSiMemModuleECCStatus", ITEM_SIGNED, ACCESS_RD, 4, 800, nullptr},
};
static_assert(sizeof kMemoduleItems / sizeof kMemoduleItems[0] == 11);

// Module types and technologies the board methods publish.
constexpr int TYPE_PROCESSOR_BOARD = 2;
constexpr int TYPE_SINGLE = 3;
constexpr int TYPE_DOUBLE = 4;
constexpr int TYPE_BOARD_CODED = 5;
constexpr int TECH_OTHER = 1;

// ROM information records and their buffers.
constexpr size_t RECORD_129_BUFFER = 224;
constexpr size_t RECORD_129_ENTRY = 9;
constexpr size_t RECORD_8_ENTRY = 4;
constexpr size_t CACHE_BOARD_MEMORY = 6;  // 16-bit MB on the processor board

// The slot scan chain.
constexpr uint16_t SCAN_CHAIN_DATA = 0xC63;
constexpr uint16_t SCAN_CHAIN_CONTROL = 0xC64;

// The extended BIOS data area: its segment in the BIOS data area, the two
// memory codes some ROMs leave there, and the top of conventional memory it
// lies below.
constexpr uint64_t BDA_EBDA_SEGMENT = 0x40E;
constexpr uint32_t EBDA_MEMORY_BANKS = 156;
constexpr uint32_t EBDA_MEMORY_SINGLE = 164;
constexpr uint64_t CONVENTIONAL_TOP = 0xA0000;

// A product part of a slot's board id that asks for four banks.
constexpr int PROCESSOR_BOARD_4_BANKS = 0xFA1D;

// Each kind of damage is reported once per process.
enum damage : unsigned {
    DAMAGE_129_COUNT = 1u << 0,
    DAMAGE_8_COUNT = 1u << 1,
    DAMAGE_EBDA = 1u << 2,
};
unsigned g_reported = 0;

void report_once(damage kind, const char *fmt, int a, int b)
{
    if (g_reported & kind)
        return;
    g_reported |= kind;
    agentlog_fprintf(stderr, fmt, a, b);
}

int bounded_technology(int technology)
{
    return technology >= 1 && technology <= 5 ? technology : TECH_OTHER;
}

// Memory size code of the EBDA methods: 0 is 0 MB, n is 2^(n-1) MB.
int size_code_mb(uint32_t code)
{
    code &= 0xF;
    return code == 0 ? 0 : 1 << (code - 1);
}

// Creates stdeq/memodule.board.module with its six numbers and writes it;
// -1 when it cannot be created (it exists already, or no memory).
int make_module(int board, int module, int size_kb, int speed, int type, int technology)
{
    obj_rec *obj = agent_obj_create(agent_obj_name("memodule", board, module), MEMODULE_DATA_SIZE, kMemoduleItems);
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, MEM_BOARD_INDEX, board);
    agent_set_int(obj, MEM_MODULE_INDEX, module);
    agent_set_int(obj, MEM_MODULE_SIZE, size_kb);
    agent_set_int(obj, MEM_MODULE_TYPE, type);
    agent_set_int(obj, MEM_MODULE_SPEED, speed);
    agent_set_int(obj, MEM_MODULE_TECHNOLOGY, bounded_technology(technology));
    return agent_obj_write(obj);
}

// ---------------------------------------------------------------- SMBIOS

// True when the SMBIOS memory devices gave modules.
bool from_smbios()
{
    if (!smbios_present())
        return false;
    smbios_modules list;
    if (smbios_module_records(list) <= 0)
        return false;
    for (const smbios_module_record &r : list.modules)
        make_module(r.board, r.module, r.size_kb, r.speed, r.type, r.technology);
    return true;
}

// ------------------------------------------------ ROM information table

// The processor board and the memory the ROM puts on it, for the ROM
// methods; false without the cache record or the processor object.
struct processor_board {
    int slot;
    int memory_mb;
};

bool find_processor_board(const rom_info_records &rom, processor_board *out)
{
    obj_rec *cpu = agent_obj_find(agent_obj_name("cpu", 0));
    if (rom.cache_len == 0 || cpu == nullptr)
        return false;
    out->slot = agent_get_int(cpu, CPU_SLOT);
    // A cache record too short to hold the word has no board memory.
    out->memory_mb = rom.cache_len >= CACHE_BOARD_MEMORY + 2
                         ? rom.cache[CACHE_BOARD_MEMORY] | rom.cache[CACHE_BOARD_MEMORY + 1] << 8
                         : 0;
    return true;
}

// The number of entries of a list record that lie inside it: the record's
// own count, cut to the bytes held (the count byte and whole entries).
size_t entries_held(const uint8_t *record, size_t held, size_t entry_size, int type, damage kind)
{
    if (held == 0)
        return 0;
    const size_t fit = (held - 1) / entry_size;
    const size_t count = record[0];
    if (count <= fit)
        return count;
    report_once(kind, "memory modules: ROM information record %d lists more modules than it holds; only %d read\n",
                type, static_cast<int>(fit));
    return fit;
}

// Every record 129: 9-byte entries {module, board, 16-bit MB, speed, type,
// technology, 2 reserved}. 0 when at least one was found.
int from_record_129(const rom_info_records &rom)
{
    processor_board pb;
    if (!find_processor_board(rom, &pb))
        return -1;
    bool found = false;
    int counted = 0;  // processor-board entries numbered 0, 1, ... so far
    for (int occurrence = 1;; ++occurrence) {
        uint8_t record[RECORD_129_BUFFER];
        uint32_t length = sizeof record;
        if (get_rom_info_record(ROM_INFO_MEMORY_LIST, occurrence, record, &length) != 0)
            break;
        found = true;
        const size_t held = std::min<size_t>(length, sizeof record);
        const size_t count = entries_held(record, held, RECORD_129_ENTRY, ROM_INFO_MEMORY_LIST, DAMAGE_129_COUNT);
        for (size_t e = 0; e < count; ++e) {
            const uint8_t *p = record + 1 + e * RECORD_129_ENTRY;
            const int module = p[0], board = p[1];
            if (board == pb.slot && module == counted)
                ++counted;
            make_module(board, module, (p[2] | p[3] << 8) * 1024, p[4], (p[5] & 0xF) + 5, (p[6] & 0xF) + 2);
        }
        if (pb.memory_mb != 0)
            make_module(pb.slot, counted, pb.memory_mb * 1024, 0, TYPE_PROCESSOR_BOARD, TECH_OTHER);
    }
    return found ? 0 : -1;
}

// Record 8: 4-byte entries {board << 4 | module - 1, MB, speed, technology
// << 5 | type}. 0 when the record was there.
int from_record_8(const rom_info_records &rom)
{
    processor_board pb;
    if (rom.memory_len == 0 || !find_processor_board(rom, &pb))
        return -1;
    const size_t held = std::min<size_t>(rom.memory_len, sizeof rom.memory);
    const size_t count = entries_held(rom.memory, held, RECORD_8_ENTRY, ROM_INFO_MEMORY, DAMAGE_8_COUNT);
    int counted = 0;
    for (size_t e = 0; e < count; ++e) {
        const uint8_t *p = rom.memory + 1 + e * RECORD_8_ENTRY;
        const int board = p[0] >> 4, index = p[0] & 0xF;
        if (board == pb.slot && index == counted)
            ++counted;
        make_module(board, index + 1, p[1] * 1024, p[2], (p[3] & 0xF) + 5, (p[3] >> 5) + 2);
    }
    // The modules of this record count from 1: the processor board's own
    // memory follows its last one instead of taking that one's name.
    if (pb.memory_mb != 0)
        make_module(pb.slot, counted + 1, pb.memory_mb * 1024, 0, TYPE_PROCESSOR_BOARD, TECH_OTHER);
    return 0;
}

// ------------------------------------------------------- slot scan chain

int request_slot_scan_chain()
{
    uint8_t control;
    if (read_port(SCAN_CHAIN_CONTROL, &control) != 0 ||
        write_port(SCAN_CHAIN_CONTROL, static_cast<uint8_t>(control | 1)) != 0) {
        agentlog_fprintf(stderr, "request_slot_scan_chain: failed\n");
        return -1;
    }
    return 0;
}

int chain_byte(uint8_t *value)
{
    return read_port(SCAN_CHAIN_DATA, value);
}

// Decodes n module positions of a board from the chain: one nibble per
// single module, two per double module (kind and speed, then size).
int decode_scan_chain(int board, int positions)
{
    static const int double_mb[4] = {8, 32, 128, 0};
    unsigned x = 0;
    for (int p = 0; p < positions;) {
        if (p % 2 == 0) {
            uint8_t byte;
            if (chain_byte(&byte) != 0)
                return -1;
            x = byte;
        }
        const unsigned kind = x & 3, speed_bits = (x >> 2) & 3;
        const int speed = speed_bits == 0 ? 100 : speed_bits == 1 ? 80 : 0;
        x >>= 4;
        int mb = 0;
        switch (kind) {
        case 0: mb = 2; break;
        case 1: mb = 8; break;
        case 2: mb = double_mb[x & 3]; break;
        default: mb = 0; break;
        }
        const bool is_double = kind == 2;
        make_module(board, p, mb * 1024, speed, is_double ? TYPE_DOUBLE : TYPE_SINGLE, TECH_OTHER);
        p += is_double ? 2 : 1;
    }
    return 0;
}

int scan_chain_1()
{
    if (request_slot_scan_chain() != 0)
        return -1;
    uint8_t slots;
    if (chain_byte(&slots) != 0) {
        agentlog_fprintf(stderr, "GetKestranMemoryModules: Can't get slot types\n");
        return -1;
    }
    if (slots >= 0x80 && slots <= 0xBF) {
        uint8_t processor_id;
        if (chain_byte(&processor_id) != 0) {
            agentlog_fprintf(stderr, "GetKestranMemoryModules: Can't get processor id\n");
            return -1;
        }
    }
    if ((slots & 0x3) == 0 && decode_scan_chain(8, 4) != 0)
        return -1;
    if ((slots & 0xC) == 0x4 && decode_scan_chain(11, 6) != 0)
        return -1;
    if ((slots & 0x30) == 0x10) {
        if (decode_scan_chain(15, 6) != 0)
            return -1;
    } else if ((slots & 0x30) == 0x20) {
        uint8_t second_processor_id;
        if (chain_byte(&second_processor_id) != 0) {
            agentlog_fprintf(stderr, "GetKestranMemoryModules: Can't get sec proc id\n");
            return -1;
        }
    }
    return 0;
}

int scan_chain_2()
{
    if (request_slot_scan_chain() != 0)
        return -1;
    uint8_t processor_id;
    if (chain_byte(&processor_id) != 0) {
        agentlog_fprintf(stderr, "GetOrbelleLMemoryModules: Can't get processor id\n");
        return -1;
    }
    if (decode_scan_chain(9, 6) != 0) {
        agentlog_fprintf(stderr, "GetOrbelleLMemoryModules: Can't get memory\n");
        return -1;
    }
    return 0;
}

int scan_chain_3()
{
    if (request_slot_scan_chain() != 0)
        return -1;
    return decode_scan_chain(9, 6);
}

// ------------------------------------------- extended BIOS data area codes

// The 32-bit value at offset of the EBDA. An EBDA segment of 0, or one that
// would put the value outside conventional memory, means the BIOS left no
// EBDA: the method has nothing to read.
int ebda_u32(uint32_t offset, uint32_t *value)
{
    uint8_t seg[2];
    if (get_system_memory(BDA_EBDA_SEGMENT, sizeof seg, seg) != 0)
        return -1;
    const uint64_t base = static_cast<uint64_t>(seg[0] | seg[1] << 8) * 16;
    if (base == 0 || base + offset + 4 > CONVENTIONAL_TOP) {
        report_once(DAMAGE_EBDA, "memory modules: no extended BIOS data area at segment 0x%04X (offset %d)\n",
                    static_cast<int>(base / 16), static_cast<int>(offset));
        return -1;
    }
    uint8_t b[4];
    if (get_system_memory(base + offset, sizeof b, b) != 0)
        return -1;
    *value = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
    return 0;
}

// Four modules on board 0, each the sum of a pair of size codes.
int ebda_pairs()
{
    uint32_t v;
    if (ebda_u32(EBDA_MEMORY_BANKS, &v) != 0)
        return -1;
    for (int module = 1; module <= 4; ++module, v >>= 8) {
        const int mb = size_code_mb(v >> 4) + size_code_mb(v);
        make_module(0, module, mb * 1024, 0, TYPE_BOARD_CODED, TECH_OTHER);
    }
    return 0;
}

// Four alike modules on board 0, none when the code is 0xF.
int ebda_single()
{
    uint32_t v;
    if (ebda_u32(EBDA_MEMORY_SINGLE, &v) != 0)
        return -1;
    if ((v & 0xF) == 0xF)
        return 0;
    for (int module = 0; module < 4; ++module)
        make_module(0, module, size_code_mb(v) * 1024, 0, TYPE_BOARD_CODED, TECH_OTHER);
    return 0;
}

// n modules of two 2-bit banks each: from the low end of the value
// (forward) or from bit 2(2n - 1) downwards (reversed).
int ebda_2bit_banks(int board, int modules, bool reversed)
{
    static const int bank_mb[4] = {0, 1, 4, 2};
    modules = std::clamp(modules, 0, 8);  // 16 banks fill the value
    uint32_t v;
    if (ebda_u32(EBDA_MEMORY_BANKS, &v) != 0)
        return -1;
    auto bank = [&](int j) {
        const int shift = reversed ? 2 * (2 * modules - 1 - j) : 2 * j;
        return bank_mb[(v >> shift) & 3];
    };
    for (int k = 0; k < modules; ++k)
        make_module(board, k, (bank(2 * k) + bank(2 * k + 1)) * 1024, 0, TYPE_BOARD_CODED, TECH_OTHER);
    return 0;
}

// The product part of slot index i's board id (its hexadecimal characters
// 4-7), -1 when the slot object is missing or the text holds no such part.
int slot_board_product(int index)
{
    obj_rec *slot = agent_obj_find(agent_obj_name("slot", index));
    if (slot == nullptr)
        return -1;
    constexpr uint16_t SLOT_BOARD_ID = 2;  // vdnSeEisaSlotBoardId
    const char *id = agent_get_text(slot, SLOT_BOARD_ID);
    if (strnlen(id, 8) < 7)
        return -1;
    int product = 0;
    for (int c = 3; c < 7; ++c) {
        const char ch = id[c];
        const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                                   : -1;
        if (digit < 0)
            return -1;
        product = product << 4 | digit;
    }
    return product;
}

int bank_map_of_slot_9()
{
    if (slot_board_product(9) <= 0)
        return 0;
    return ebda_2bit_banks(9, 8, true);
}

// Two or four banks of four modules; the upper banks sit on the processor
// board in the slot of the given slot number. The chain tells which banks
// the codes in the EBDA value stand for.
int ebda_banks_with_slot(int slot_number)
{
    int i = eisa_map_index_of(slot_number);
    if (i < 0 || i >= EISA_MAP_ENTRIES)
        i = 0;
    const int banks = slot_board_product(i) == PROCESSOR_BOARD_4_BANKS ? 4 : 2;
    uint32_t v;
    if (ebda_u32(EBDA_MEMORY_BANKS, &v) != 0)
        return -1;
    if (request_slot_scan_chain() != 0)
        return -1;
    uint8_t first[2];
    if (chain_byte(&first[0]) != 0 || chain_byte(&first[1]) != 0)
        return -1;
    const uint8_t r = first[1];
    if (!(r & 2))
        v = (v & 0xFFFF000Fu) | ((v & 0x00000FF0u) << 4);
    for (int n = 0; n < 4; ++n) {
        uint8_t ignored;
        if (chain_byte(&ignored) != 0)
            return -1;
    }
    if ((i == 9 && !(r & 2)) || (r & 5) == 0)
        v = (v & 0x000FFFFFu) | ((v & 0x0FF00000u) << 4);
    for (int c = 0; c < banks; ++c, v >>= 8) {
        const int d = size_code_mb(v >> 4), e = size_code_mb(v);
        // A quarter of the bank per module, worked out in KB: in whole
        // megabytes a bank under 4 MB would publish its modules as 0 KB.
        const int kb = (d + e) * 1024 / 4;
        for (int m = 0; m < 4; ++m)
            make_module(c < 2 ? 0 : i, (c & 1) * 4 + m, kb, 0, TYPE_BOARD_CODED, TECH_OTHER);
    }
    return 0;
}

int system_board_id()
{
    obj_rec *sinfo = sinfo_obj();
    if (sinfo == nullptr)
        sinfo = agent_obj_find("sinfo");
    return agent_get_int(sinfo, SI_SYSTEM_ID);
}

// The methods of the board families.
int from_board_family()
{
    switch (system_board_id()) {
    case 0x101:
    case 0x109:
        return scan_chain_1();
    case 0x401:
        return scan_chain_2();
    case 0x1201:
    case 0x1301:
        return scan_chain_3();
    case 0x501:
    case 0x509:
    case 0x511:
    case 0x519:
        return bank_map_of_slot_9();
    case 0x601:
    case 0x609:
    case 0x621:
    case 0x629:
    case 0x639:
    case 0x641:
        return ebda_pairs();
    case 0x611:
    case 0x631:
        return ebda_single();
    case 0x1001:
    case 0x1009:
    case 0x1401:
    case 0x1409:
        return ebda_2bit_banks(0, 4, false);
    case 0x1501:
        return ebda_banks_with_slot(9);
    case 0x1509:
    case 0x1519:
    case 0x1529:
        return ebda_banks_with_slot(13);
    default:
        return 0;
    }
}

}  // namespace

int collect_memory_modules()
{
    if (from_smbios())
        return 0;
    const rom_info_records &rom = read_rom_info();
    if (rom_info_present()) {
        if (from_record_129(rom) == 0 || from_record_8(rom) == 0)
            return 0;
    }
    if (g_stdeq.not_eisa != 0)
        return 0;
    return from_board_family();
}

// Forgets which damage was reported (tests).
void memory_modules_reset_for_tests()
{
    g_reported = 0;
}
