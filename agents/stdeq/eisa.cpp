// EISA configuration: slot map, slot and function reads, the slot, func,
// mem, irq, dma, port, free and init objects, the processor detection per
// function, the product name of EISA machines, and the hand-over of the
// board-revision records.
#include "eisa.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include <fcntl.h>

#include "agent.h"
#include "boardid.h"
#include "boardrev.h"
#include "cpu.h"
#include "hwlib.h"
#include "inventory.h"
#include "log.h"
#include "platform.h"
#include "rom.h"
#include "sinfo.h"
#include "stdeq.h"

namespace {

// Map type of the system board's own entry; a slot of this type that the
// PCI inventory found occupied is hidden.
constexpr uint8_t kMapSystemType = 6;
// Slot numbers the PCI inventory keeps a flag for.
constexpr int kPciSlotFlags = 16;
// Slots searched for the virtual board that names boards the database does
// not know.
constexpr int kVirtualFirst = 16, kVirtualLast = 255;

// Index-to-slot table that map_slot consults for indexes 0-15. Until read_slot_map has applied a
// map, entry 0 is the one entry not marked empty, so reads of indexes 1-15 are answered as hidden
// without asking the ROM.
eisa_slot_map g_map = eisa_initial_map();

// The virtual board: searched at most once per collection.
bool g_virtual_searched = false;
// -1 stands both for "not searched yet" and "searched, none found"; g_virtual_searched tells the
// two apart.
int g_virtual_slot = -1;

// Oddities of the ROM's answers, each logged once per process.
enum Oddity {
    kMapIndex,
    kMapShort,
    kListLong,
    kInitPast,
    kFreeLong,
    kSlotStatus,
    kOddities,
};
// Indexed by Oddity, with kOddities as the count, so a new oddity must go before kOddities.
// collect_eisa leaves these flags alone, so a second collection does not repeat a message.
bool g_logged[kOddities];

void log_once(Oddity what, const char *text)
{
    if (g_logged[what])
        return;
    g_logged[what] = true;
    // The text goes through "%s", so a percent sign in it is printed and not taken as a format.
    agentlog_fprintf(stderr, "%s", text);
}

// --- Item tables ---------------------------------------------------------------

constexpr uint8_t U = ITEM_UNSIGNED, S = ITEM_SIGNED, T = ITEM_STRING, R = ITEM_RAW;

// The enumerators are the item ids in kSlotItems and must stay in step with the first column
// there.
enum slot_item : uint16_t { SL_INDEX, SL_RAW, SL_BOARD_ID, SL_BOARD_NAME, SL_CF_REV, SL_TYPE };
// The last item's offset plus its length, 286 + 4. The items are packed without gaps, so the
// 4-byte type sits at an offset that is not a multiple of four.
constexpr uint32_t kSlotData = 290;
const agent_item kSlotItems[] = {
    {SL_INDEX, "vdnSeEisaSlotIndex", U, ACCESS_RD, 4, 0, nullptr},
    {SL_RAW, "vdnSeEisaSlotRaw", R, ACCESS_RD, 12, 4, nullptr},
    {SL_BOARD_ID, "vdnSeEisaSlotBoardId", T, ACCESS_RD, 8, 16, nullptr},
    {SL_BOARD_NAME, "vdnSeEisaSlotBoardName", T, ACCESS_RD, 256, 24, nullptr},
    {SL_CF_REV, "vdnSeEisaSlotCfRev", T, ACCESS_RD, 6, 280, nullptr},
    {SL_TYPE, "vdnSeEisaSlotType", U, ACCESS_RD, 4, 286, nullptr},
};

enum func_item : uint16_t { FN_SLOT, FN_INDEX, FN_STATUS, FN_TYPE, FN_CFG_REV, FN_SELS, FN_INFO };
// The whole function record is kept behind the last item (126 + 4 = 130). No item describes that
// area; func_object copies the record there itself.
constexpr uint32_t kFuncRecordAt = 130;
constexpr uint32_t kFuncData = kFuncRecordAt + EISA_FUNC_LEN;   // 450
const agent_item kFuncItems[] = {
    {FN_SLOT, "vdnSeEisaFunctSlotIndex", S, ACCESS_RD, 4, 0, nullptr},
    {FN_INDEX, "vdnSeEisaFunctIndex", S, ACCESS_RD, 4, 4, nullptr},
    {FN_STATUS, "vdnSeEisaFunctStatus", S, ACCESS_RD, 4, 8, nullptr},
    {FN_TYPE, "vdnSeEisaFunctType", T, ACCESS_RD, 81, 12, nullptr},
    {FN_CFG_REV, "vdnSeEisaFunctCfgRev", T, ACCESS_RD, 6, 93, nullptr},
    {FN_SELS, "vdnSeEisaFunctSels", R, ACCESS_RD, 27, 99, nullptr},
    {FN_INFO, "vdnSeEisaFunctInfo", U, ACCESS_RD, 4, 126, nullptr},
};
constexpr int32_t kFuncEnabled = 3, kFuncDisabled = 2;

// This table and the irq, dma, port and init tables share a layout that resource_object depends
// on: ids count up from 0, each item has 4 bytes at offset 4 * id, and the first three are slot,
// function and entry number. An item of another width, or out of order, would break the size and
// the filling there.
const agent_item kMemItems[] = {
    {0, "vdnSeEisaMemSlotIndex", S, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeEisaMemFunctIndex", S, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSeEisaMemAllocIndex", S, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnSeEisaMemStartAddr", U, ACCESS_RD, 4, 12, nullptr},
    {4, "vdnSeEisaMemSize", U, ACCESS_RD, 4, 16, nullptr},
    {5, "vdnSeEisaMemShare", S, ACCESS_RD, 4, 20, nullptr},
    {6, "vdnSeEisaMemType", S, ACCESS_RD, 4, 24, nullptr},
    {7, "vdnSeEisaMemCache", S, ACCESS_RD, 4, 28, nullptr},
    {8, "vdnSeEisaMemAccess", S, ACCESS_RD, 4, 32, nullptr},
    {9, "vdnSeEisaMemDecode", S, ACCESS_RD, 4, 36, nullptr},
    {10, "vdnSeEisaMemDataSize", S, ACCESS_RD, 4, 40, nullptr},
};
const agent_item kIrqItems[] = {
    {0, "vdnSeEisaIntSlotIndex", S, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeEisaIntFunctIndex", S, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSeEisaIntAllocIndex", S, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnSeEisaIntNum", S, ACCESS_RD, 4, 12, nullptr},
    {4, "vdnSeEisaIntShare", S, ACCESS_RD, 4, 16, nullptr},
    {5, "vdnSeEisaIntTrigger", S, ACCESS_RD, 4, 20, nullptr},
};
const agent_item kDmaItems[] = {
    {0, "vdnSeEisaDmaSlotIndex", S, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeEisaDmaFunctIndex", S, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSeEisaDmaAllocIndex", S, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnSeEisaDmaChannel", S, ACCESS_RD, 4, 12, nullptr},
    {4, "vdnSeEisaDmaShare", S, ACCESS_RD, 4, 16, nullptr},
    {5, "vdnSeEisaDmaTiming", S, ACCESS_RD, 4, 20, nullptr},
    {6, "vdnSeEisaDmaXfer", S, ACCESS_RD, 4, 24, nullptr},
    {7, "vdnSeEisaDmaXferCount", S, ACCESS_RD, 4, 28, nullptr},
};
const agent_item kPortItems[] = {
    {0, "vdnSeEisaPortSlotIndex", S, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeEisaPortFunctIndex", S, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSeEisaPortAllocIndex", S, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnSeEisaPortAddr", S, ACCESS_RD, 4, 12, nullptr},
    {4, "vdnSeEisaPortShare", S, ACCESS_RD, 4, 16, nullptr},
    {5, "vdnSeEisaPortSize", S, ACCESS_RD, 4, 20, nullptr},
};
enum free_item : uint16_t { FR_SLOT, FR_FUNC, FR_VALUE };
const agent_item kFreeItems[] = {
    {FR_SLOT, "vdnSeEisaFreeFormSlotIndex", S, ACCESS_RD, 4, 0, nullptr},
    {FR_FUNC, "vdnSeEisaFreeFormFunctIndex", S, ACCESS_RD, 4, 4, nullptr},
    {FR_VALUE, "vdnSeEisaFreeFormValue", R, ACCESS_RD, EISA_FREE_VALUE_MAX, 8, nullptr},
};
const agent_item kInitItems[] = {
    {0, "vdnSeEisaInitSlotIndex", S, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeEisaInitFunctIndex", S, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSeEisaInitAllocIndex", S, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnSeEisaInitUseMask", S, ACCESS_RD, 4, 12, nullptr},
    {4, "vdnSeEisaInitAccess", S, ACCESS_RD, 4, 16, nullptr},
    {5, "vdnSeEisaInitAddr", S, ACCESS_RD, 4, 20, nullptr},
    {6, "vdnSeEisaInitValue", S, ACCESS_RD, 4, 24, nullptr},
    {7, "vdnSeEisaInitMask", U, ACCESS_RD, 4, 28, nullptr},
};

uint16_t word_at(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Little-endian read of width bytes, starting with the highest: bytes 34 12 with width 2 give
// 0x12, then 0x1234. A width above 4 would shift the upper bytes out.
uint32_t value_at(const uint8_t *p, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// --- Builders --------------------------------------------------------------------

// Creates (and writes) or finds (and rewrites) an object, filling its
// values in between. Null when it cannot be made or is not there.
template <size_t N, class Fill>
obj_rec *build(bool create, const std::string &name, uint32_t data_size, const agent_item (&items)[N], Fill fill)
{
    obj_rec *obj = agent_obj(create, name, data_size, items);
    if (obj == nullptr) {
        agentlog_fprintf(stderr, "EISA configuration: cannot %s object %s\n", create ? "create" : "find",
                         name.c_str());
        return nullptr;
    }
    fill(obj);
    agent_obj_write(obj);
    return obj;
}

// What collect_eisa gathers about one slot. It is kept for the whole pass over the slot because
// slot_object is called with it twice, to create the object and later to rewrite it.
struct slot_values {
    int index;
    eisa_slot_record raw;
    char id[8];
    std::string name;
    char rev[6];
    int type;
};

obj_rec *slot_object(bool create, const slot_values &v)
{
    return build(create, agent_obj_name("slot", v.index), kSlotData, kSlotItems, [&](obj_rec *o) {
        agent_set_int(o, SL_INDEX, v.index);
        // The record goes in as it lies in memory, so eisa_slot_record has to match the 12 bytes
        // the table gives this item.
        agent_set_raw(o, SL_RAW, &v.raw, sizeof v.raw);
        agent_set_text(o, SL_BOARD_ID, v.id);
        agent_set_text(o, SL_BOARD_NAME, v.name.c_str());
        agent_set_text(o, SL_CF_REV, v.rev);
        agent_set_int(o, SL_TYPE, v.type);
    });
}

// The record must be EISA_FUNC_LEN bytes long: it is read through the packed structure for the
// single items and also copied whole behind them.
obj_rec *func_object(bool create, int slot, int function, const uint8_t *record, const char *type_text)
{
    const auto &r = *reinterpret_cast<const eisa_function_record *>(record);
    return build(create, agent_obj_name("func", slot, function), kFuncData, kFuncItems, [&](obj_rec *o) {
        // Bytes above 99 make more than five characters; the item keeps the
        // first five and its terminator (agent_set_text), never more.
        char rev[16];
        std::snprintf(rev, sizeof rev, "%02d.%02d", r.cfg_rev_major, r.cfg_rev_minor);
        agent_set_int(o, FN_SLOT, slot);
        agent_set_int(o, FN_INDEX, function);
        // The info bit says "disabled", so a clear bit gives 3 (enabled) and a set bit gives 2.
        agent_set_int(o, FN_STATUS, (r.info & EISA_INFO_DISABLED) ? kFuncDisabled : kFuncEnabled);
        agent_set_text(o, FN_TYPE, type_text);
        agent_set_text(o, FN_CFG_REV, rev);
        agent_set_raw(o, FN_SELS, r.selections, sizeof r.selections);
        agent_set_int(o, FN_INFO, r.info);
        std::memcpy(obj_data(o) + kFuncRecordAt, record, EISA_FUNC_LEN);
    });
}

obj_rec *free_object(bool create, int slot, int function, const uint8_t *value, size_t count)
{
    // 214 bytes are the two 4-byte numbers and 206 bytes of value area from offset 8.
    return build(create, agent_obj_name("free", slot, function), 214, kFreeItems, [&](obj_rec *o) {
        agent_set_int(o, FR_SLOT, slot);
        agent_set_int(o, FR_FUNC, function);
        agent_set_raw(o, FR_VALUE, value, count);   // the current length is the count
    });
}

// A resource entry (mem, irq, dma, port, init): the slot, function and entry
// numbers, then the entry's values, all 32-bit items in table order.
template <size_t N>
obj_rec *resource_object(bool create, const char *kind, int s, int f, int a, const agent_item (&items)[N],
                         std::initializer_list<int64_t> values)
{
    static_assert(N >= 3);
    // The size follows from the table: 11 memory items make 44 bytes, 6 interrupt items 24.
    return build(create, agent_obj_name(kind, s, f, a), static_cast<uint32_t>(4 * N), items, [&](obj_rec *o) {
        agent_set_int(o, 0, s);
        agent_set_int(o, 1, f);
        agent_set_int(o, 2, a);
        // Ids 0-2 are the three numbers set above, so the entry's own values start at 3.
        uint16_t id = 3;
        for (int64_t v : values)
            agent_set_int(o, id++, v);
    });
}

obj_rec *mem_object(bool create, int s, int f, int a, const eisa_mem &m)
{
    return resource_object(create, "mem", s, f, a, kMemItems,
                           {m.start_kb, m.size_bytes, m.share, m.type, m.cache, m.access, m.decode, m.data_size});
}

obj_rec *irq_object(bool create, int s, int f, int a, const eisa_irq &q)
{
    return resource_object(create, "irq", s, f, a, kIrqItems, {q.number, q.share, q.trigger});
}

obj_rec *dma_object(bool create, int s, int f, int a, const eisa_dma &d)
{
    return resource_object(create, "dma", s, f, a, kDmaItems, {d.channel, d.share, d.timing, d.xfer, d.xfer_count});
}

obj_rec *port_object(bool create, int s, int f, int a, const eisa_port &p)
{
    return resource_object(create, "port", s, f, a, kPortItems, {p.addr, p.share, p.size});
}

obj_rec *init_object(bool create, int s, int f, int a, const eisa_init &e)
{
    return resource_object(create, "init", s, f, a, kInitItems, {e.use_mask, e.access, e.addr, e.value, e.mask});
}

// --- Slot map and reads ----------------------------------------------------------

// The slot number and map type of an index; false for an index no slot
// call can name.
bool map_slot(int index, int *number, int *type)
{
    if (index < 0 || index > kVirtualLast)
        return false;
    // Indexes 0-15 are looked up in the map and may lead to a different slot number. 16-255 stand
    // for themselves with type 0, which lets the virtual board search reach them whatever the map
    // says.
    if (index < EISA_MAP_ENTRIES) {
        *number = g_map.entry[index].slot;
        *type = g_map.entry[index].type;
    } else {
        *number = index;
        *type = 0;
    }
    return true;
}

bool hidden_by_map(int number, int type)
{
    if (type == EISA_MAP_EMPTY)
        return true;
    return type == kMapSystemType && number <= kPciSlotFlags && pci_any_slot_found() && pci_slot_occupied(number);
}

// Lists with a continuation bit: calls each(k, entry) for the entries
// there, at most max of them.
template <class Each>
void walk_list(const uint8_t *record, size_t at, size_t length, size_t max, Each each)
{
    for (size_t k = 0; k < max; ++k) {
        const uint8_t *e = record + at + k * length;
        if (!each(static_cast<int>(k), e))
            return;
        if ((e[0] & 0x80) == 0)
            return;
    }
    // Reached when the last entry that fits still has its continuation bit set.
    log_once(kListLong, "EISA configuration: a resource list says more entries follow than it holds; "
                        "the rest left out\n");
}

// Declared ahead of its definition because the virtual board search needs the unreachable flag,
// which ReadSlotInfo drops.
int read_slot(int index, eisa_slot_record *record, int *type, bool *unreachable);

// The virtual board among slots 16-255 whose compressed vendor id is 0 and
// whose product bytes are FE 00; -1 when there is none.
int virtual_board_slot()
{
    if (g_virtual_searched)
        return g_virtual_slot;
    // Set before the search, so a search that finds nothing or breaks off is not repeated for the
    // next unknown board.
    g_virtual_searched = true;
    for (int n = kVirtualFirst; n <= kVirtualLast; ++n) {
        eisa_slot_record r;
        bool unreachable = false;
        if (read_slot(n, &r, nullptr, &unreachable) != 0) {
            if (unreachable)   // no use asking the remaining slots
                break;
            continue;
        }
        if (r.id[0] == 0 && r.id[1] == 0 && r.id[2] == 0xFE && r.id[3] == 0x00) {
            g_virtual_slot = n;
            break;
        }
    }
    return g_virtual_slot;
}

// The name the virtual board gives the board in slot number: the text after
// "->" of its function of that number. Empty when there is none.
std::string virtual_board_name(int number)
{
    const int vslot = virtual_board_slot();
    if (vslot < 0)
        return "";
    eisa_slot_record r;
    // Function numbers run from 0 to dh - 1, so a slot number of dh or more has no function on the
    // virtual board to name it.
    if (ReadSlotInfo(vslot, &r, nullptr) != 0 || number >= r.dh)
        return "";
    uint8_t record[EISA_FUNC_LEN];
    if (ReadFunctionInfo(vslot, number, record) != 0)
        return "";
    char text[EISA_TYPE_LEN + 1];
    eisa_type_text(record, text);
    const char *arrow = std::strstr(text, "->");
    // A type text of "X->Some board" gives "Some board"; a text without the arrow gives an empty
    // name, and the caller then keeps what it had.
    return arrow != nullptr ? std::string(arrow + 2) : "";
}

// Step 2: the slot map from the last "ISA...MAP" function of slot 0.
void read_slot_map()
{
    // Starting again from the initial map drops what an earlier collection found and keeps slot 0
    // readable for the reads below. On any early return this map stays in force, and the slots
    // 1-15 are then hidden.
    g_map = eisa_initial_map();
    eisa_slot_record s0;
    if (ReadSlotInfo(0, &s0, nullptr) != 0)
        return;
    uint8_t record[EISA_FUNC_LEN];
    // Counting down makes the last matching function win. A read failure ends the search instead
    // of moving on to an older map.
    for (int f = s0.dh - 1; f >= 0; --f) {
        if (ReadFunctionInfo(0, f, record) != 0)
            return;
        char text[EISA_TYPE_LEN + 1];
        eisa_type_text(record, text);
        // Byte 34 is the record's info byte. The free-form bit is tested along with the text
        // because the map bytes are taken from the free-form area.
        if ((record[34] & EISA_INFO_FREEFORM) && eisa_type_is_map(text, "ISA")) {
            eisa_apply_isa_map(g_map, record + EISA_FREE_AT, eisa_freeform_count(record));
            return;
        }
    }
}

// The resources of one function record.
void collect_resources(int s, int f, const uint8_t *record, const char *type_text, boardrev_record *current,
                       boardrev_record *previous)
{
    const uint8_t info = record[34];
    // A free-form record uses its area for one block of data in place of the resource lists, so
    // this branch returns without looking at the other info bits.
    if (info & EISA_INFO_FREEFORM) {
        const size_t count = eisa_freeform_count(record);
        if (free_object(true, s, f, record + EISA_FREE_AT, count) == nullptr)
            return;
        boardrev_record *mark = nullptr;
        if (std::strncmp(type_text, "OTH,CURREV", 10) == 0)
            mark = current;
        else if (std::strncmp(type_text, "OTH,PREREV", 10) == 0)
            mark = previous;
        if (mark != nullptr) {
            // The count includes the length byte and so is at least 1, which is how collect_eisa
            // later tells a record that was found from one that was not. A later function with the
            // same text replaces the earlier one.
            std::memcpy(mark->bytes, record + EISA_FREE_AT, count);
            mark->count = count;
        }
        return;
    }
    if (info & EISA_INFO_MEM)
        walk_list(record, EISA_MEM_AT, EISA_MEM_LEN, EISA_MEM_MAX, [&](int a, const uint8_t *e) {
            return mem_object(true, s, f, a, eisa_decode_mem(e)) != nullptr;
        });
    if (info & EISA_INFO_IRQ)
        walk_list(record, EISA_IRQ_AT, EISA_IRQ_LEN, EISA_IRQ_MAX, [&](int a, const uint8_t *e) {
            return irq_object(true, s, f, a, eisa_decode_irq(e)) != nullptr;
        });
    if (info & EISA_INFO_DMA)
        walk_list(record, EISA_DMA_AT, EISA_DMA_LEN, EISA_DMA_MAX, [&](int a, const uint8_t *e) {
            return dma_object(true, s, f, a, eisa_decode_dma(e)) != nullptr;
        });
    if (info & EISA_INFO_PORT)
        walk_list(record, EISA_PORT_AT, EISA_PORT_LEN, EISA_PORT_MAX, [&](int a, const uint8_t *e) {
            return port_object(true, s, f, a, eisa_decode_port(e)) != nullptr;
        });
    if (info & EISA_INFO_INIT) {
        // These entries differ in length, so walk_list with its fixed step cannot be used; the
        // offset moves on by what eisa_decode_init returns.
        size_t at = EISA_INIT_AT;
        for (int a = 0;; ++a) {
            eisa_init e;
            // The offset is compared first so that EISA_FUNC_LEN - at cannot wrap around when the
            // previous entry ended exactly at the record's end.
            const int n = at < EISA_FUNC_LEN ? eisa_decode_init(record + at, EISA_FUNC_LEN - at, &e) : -1;
            if (n < 0)
                log_once(kInitPast, "EISA configuration: an initialisation entry runs past its record; "
                                    "the rest left out\n");
            // The order matters: n <= 0 is tested first because e is then not filled in and at may
            // already lie outside the record. 0 means a width code without a value, which ends the
            // list quietly.
            if (n <= 0 || init_object(true, s, f, a, e) == nullptr || (record[at] & 0x80) == 0)
                break;
            at += static_cast<size_t>(n);
        }
    }
}

// Step 4: the product name of an EISA machine.
int product_name()
{
    obj_rec *sinfo = sinfo_obj();
    uint8_t rec16[256];
    uint32_t len = sizeof rec16;
    const bool have16 = get_rom_info(ROM_INFO_PRODUCT, rec16, &len) == 0;
    if (have16) {
        // One byte longer than the ROM buffer and zeroed, so the text is terminated even when the
        // record fills the buffer. The copy is limited in case the returned length exceeds it.
        char name[sizeof rec16 + 1] = {};
        std::memcpy(name, rec16, len < sizeof rec16 ? len : sizeof rec16);
        agent_set_text(sinfo, SI_PRODUCT_NAME, name);
    }
    obj_rec *cpu0 = cpu_object(false, 0);
    if (cpu0 == nullptr)
        return -1;
    obj_rec *slot0 = agent_obj_find("slot.0");
    obj_rec *cpu_slot = agent_obj_find(agent_obj_name("slot", agent_get_int(cpu0, CPU_SLOT)));
    if (slot0 == nullptr || cpu_slot == nullptr)
        return -1;
    if (!have16) {
        const std::string system_id = agent_get_text(slot0, SL_BOARD_ID);
        const std::string cpu_id = agent_get_text(cpu_slot, SL_BOARD_ID);
        const char *name = boardid_machine_name(system_id.c_str(), cpu_id.c_str());
        // No name from the lookup, or one that begins with "VDN", is replaced by the generic
        // product name.
        if (name == nullptr || std::strncmp(name, "VDN", 3) == 0)
            name = "Varden Personal Computer";
        agent_set_text(sinfo, SI_PRODUCT_NAME, name);
    }
    return build_sinfo(false);
}

}  // namespace

// --- Decodes -----------------------------------------------------------------------

void eisa_type_text(const uint8_t record[EISA_FUNC_LEN], char out[EISA_TYPE_LEN + 1])
{
    const auto &r = *reinterpret_cast<const eisa_function_record *>(record);
    std::memset(out, 0, EISA_TYPE_LEN + 1);
    if (r.info & EISA_INFO_TYPE)
        std::memcpy(out, r.type, strnlen(r.type, EISA_TYPE_LEN));
}

// Looks for kind, at most one separator (, = or ;), then MAP followed by the end, a comma or a
// semicolon. With kind "ISA", "ISA,MAP" and "ISAMAP;1" match, while "ISA,MAPPER" does not. After a
// miss the search goes on one character further, so an earlier "ISA" that leads nowhere does not
// hide a later match.
bool eisa_type_is_map(const char *type_text, const char *kind)
{
    const size_t klen = std::strlen(kind);
    for (const char *p = std::strstr(type_text, kind); p != nullptr; p = std::strstr(p + 1, kind)) {
        const char *q = p + klen;
        if (*q == ',' || *q == '=' || *q == ';')
            ++q;
        if (std::strncmp(q, "MAP", 3) == 0 && (q[3] == '\0' || q[3] == ',' || q[3] == ';'))
            return true;
    }
    return false;
}

size_t eisa_freeform_count(const uint8_t record[EISA_FUNC_LEN])
{
    // The first byte gives the number of data bytes after it, and the count covers both: a length
    // byte of 15 gives 16, one of 0 gives 1.
    size_t count = static_cast<size_t>(record[EISA_FREE_AT]) + 1;
    if (count > EISA_FREE_RECORD_MAX) {
        log_once(kFreeLong, "EISA configuration: a free-form length runs past its record; cut to the record\n");
        count = EISA_FREE_RECORD_MAX;
    }
    return count;
}

// Entry 0 is slot 0 with the system board's type; the others carry their own number but are marked
// empty until a map fills them.
eisa_slot_map eisa_initial_map()
{
    eisa_slot_map m;
    m.entry[0] = {0, kMapSystemType};
    for (int i = 1; i < EISA_MAP_ENTRIES; ++i)
        m.entry[i] = {static_cast<uint8_t>(i), EISA_MAP_EMPTY};
    return m;
}

// Changes just the entries the value names, so the others keep what the map held before. In each
// byte the top three bits give the type and the low five the index. When two bytes name the same
// index, the later one stays.
void eisa_apply_isa_map(eisa_slot_map &map, const uint8_t *value, size_t count)
{
    // value[0] is the length byte; data bytes 1-15 stand for slots 1-15.
    const size_t last = count == 0 ? 0 : value[0] < count - 1 ? value[0] : count - 1;
    if (last < EISA_MAP_ENTRIES - 1)
        log_once(kMapShort, "EISA configuration: the slot map holds fewer than 15 slots\n");
    for (size_t i = 1; i < EISA_MAP_ENTRIES && i <= last; ++i) {
        const uint8_t b = value[i];
        // All three type bits set means nothing is entered for this slot.
        if ((b & 0xE0) == 0xE0)
            continue;
        // Low bits of 0 stand for the slot's own number. As i starts at 1, the index is never 0
        // and entry 0 stays slot 0, which read_system_board_id and the slot 0 reads depend on.
        const int index = (b & 0x1F) != 0 ? (b & 0x1F) : static_cast<int>(i);
        if (index >= EISA_MAP_ENTRIES) {
            log_once(kMapIndex, "EISA configuration: a slot map entry names an index beyond 15; left out\n");
            continue;
        }
        // Byte 3 with value 0x25 has index 5 and type bits 1, so entry 5 becomes slot 3 with type
        // 1 + 2 = 3. The types run from 2 to 8; 0x80 gives 4 + 2 = 6, the system board's type.
        map.entry[index] = {static_cast<uint8_t>(i), static_cast<uint8_t>(((b >> 5) & 7) + 2)};
    }
}

const eisa_slot_map &eisa_current_map()
{
    return g_map;
}

int eisa_map_index_of(int number)
{
    if (number > EISA_MAP_ENTRIES)
        return number;
    for (int i = 0; i < EISA_MAP_ENTRIES; ++i)
        if (g_map.entry[i].slot == number)
            return i;
    return 0;
}

// Three letters are packed in five bits each, 1 for A, across the first two bytes; the second
// letter has its upper two bits in c[0] and its lower three in c[1]. 04 43 gives 1, 2, 3, which is
// "ABC". The last two bytes are passed on unchanged.
void eisa_decode_board_id(const uint8_t c[4], uint8_t out[5])
{
    out[0] = static_cast<uint8_t>(((c[0] >> 2) & 0x1F) + 0x40);
    out[1] = static_cast<uint8_t>((((c[0] << 3) & 0x1F) | (c[1] >> 5)) + 0x40);
    out[2] = static_cast<uint8_t>((c[1] & 0x1F) + 0x40);
    out[3] = c[2];
    out[4] = c[3];
}

void eisa_board_id_text(const uint8_t compressed[4], char out[8])
{
    uint8_t id[5];
    eisa_decode_board_id(compressed, id);
    // Three letters, four hex digits and the terminator fill the 8 bytes exactly: 04 43 12 34
    // becomes "ABC1234".
    std::snprintf(out, 8, "%c%c%c%02X%02X", id[0], id[1], id[2], id[3], id[4]);
}

void eisa_cfg_revision(uint16_t bx, char text[6])
{
    // Values outside 256-511 leave the text as it was, so the caller has to pass a terminated
    // string.
    if (bx < 256 || bx >= 512)
        return;
    // Two codings share the range. From 288 up, 88 is taken off and the rest read as decimal
    // hundredths: 288 gives "2.00", 300 gives "2.12", 511 gives "4.23". Below that the two bytes
    // are printed as hex digits: 0x0115 gives "1.15".
    if (bx >= 288)
        std::snprintf(text, 6, "%d.%02d", (bx - 88) / 100, (bx - 88) % 100);
    else
        std::snprintf(text, 6, "%x.%02x", bx >> 8, bx & 0xFF);
}

eisa_mem eisa_decode_mem(const uint8_t e[EISA_MEM_LEN])
{
    eisa_mem m;
    const uint32_t start = static_cast<uint32_t>(e[2] | e[3] << 8 | e[4] << 16);   // 256-byte units
    // Four units of 256 bytes make one KB: bytes 00 10 00 are 0x1000 = 4096 units, so 1024 KB. The
    // size, unlike the start, comes in KB and leaves in bytes; even 65535 KB fits in 32 bits.
    m.start_kb = start / 4;
    m.size_bytes = static_cast<uint32_t>(word_at(e + 5)) * 1024u;
    // Yes/no flags become 2 for a set bit and 1 for a clear one. Type and access are raised by one
    // so that they start at 1, while decode and data size keep their raw values 0-3.
    m.share = (e[0] & 0x20) ? 2 : 1;
    m.type = ((e[0] >> 3) & 3) + 1;
    m.cache = (e[0] & 0x02) ? 2 : 1;
    m.access = (e[0] & 0x01) + 1;
    m.decode = (e[1] >> 2) & 3;
    m.data_size = e[1] & 3;
    return m;
}

eisa_irq eisa_decode_irq(const uint8_t e[EISA_IRQ_LEN])
{
    // 0x4B gives interrupt 11 with the share bit set (2) and the trigger bit clear (1).
    return {e[0] & 0x0F, (e[0] & 0x40) ? 2 : 1, (e[0] & 0x20) ? 2 : 1};
}

eisa_dma eisa_decode_dma(const uint8_t e[EISA_DMA_LEN])
{
    // The two-bit width code is used twice, as a number of bits (8 for 0, 16 for 1, 32 for 2 and
    // 3) and as code + 1. Bytes 45 14 give channel 5, shared, timing 2, 16 bits and 2.
    const int width = (e[1] >> 2) & 3;
    return {e[0] & 0x07, (e[0] & 0x40) ? 2 : 1, ((e[1] >> 4) & 3) + 1, width == 0 ? 8 : width == 1 ? 16 : 32,
            width + 1};
}

eisa_port eisa_decode_port(const uint8_t e[EISA_PORT_LEN])
{
    return {word_at(e + 1), (e[0] & 0x40) ? 2 : 1, e[0] & 0x1F};
}

// Returns the entry's length so that the caller can step to the next one, 0 for width code 3, or
// -1 when the entry does not fit in avail. *out is filled in for a positive result only.
int eisa_decode_init(const uint8_t *e, size_t avail, eisa_init *out)
{
    if (avail < 1)
        return -1;
    const int code = e[0] & 3;
    if (code == 3)
        return 0;
    const int width = 1 << code;   // 1, 2, 4 bytes
    const bool masked = (e[0] & 0x04) != 0;
    // One flag byte, two address bytes, the value and, when masked, a mask of the same width. A
    // first byte of 0x05 means two-byte width with a mask, so 3 + 2 * 2 = 7 bytes.
    const size_t length = 3 + static_cast<size_t>(width) * (masked ? 2 : 1);
    if (length > avail)
        return -1;
    out->use_mask = masked ? 2 : 1;
    out->access = code + 1;
    out->addr = word_at(e + 1);
    // A four-byte value with its top bit set turns negative here, as the item is signed; the mask
    // stays unsigned.
    out->value = static_cast<int32_t>(value_at(e + 3, width));
    out->mask = masked ? value_at(e + 3 + width, width) : 0;
    return static_cast<int>(length);
}

// --- ROM reads ---------------------------------------------------------------------

namespace {

// ReadSlotInfo, telling in *unreachable whether the device or the call
// failed (as against an answer of the ROM).
int read_slot(int index, eisa_slot_record *record, int *type, bool *unreachable)
{
    *unreachable = false;
    int number = 0, map_type = 0;
    if (record == nullptr || !map_slot(index, &number, &map_type))
        return -1;
    // Cleared before any of the later returns, so a failed read leaves no values of an earlier
    // slot behind. The map type is handed out even when the slot then turns out to be hidden.
    std::memset(record, 0, sizeof *record);
    if (type != nullptr)
        *type = map_type;
    if (hidden_by_map(number, map_type))
        return -3;
    int fd = -1;
    if (open_file(CROM_DEVICE, O_RDWR, &fd) != 0) {
        agentlog_fprintf(stderr, "ReadSlotInfo: cannot open device %s\n", CROM_DEVICE);
        *unreachable = true;
        return -1;
    }
    rom_regs regs;
    const int rc = read_slot_config(fd, number, &regs);
    // Closed before the result is looked at, so the failing path does not leak the descriptor.
    vsx::platform().close(fd);
    if (rc != 0) {
        agentlog_fprintf(stderr, "ReadSlotInfo: get EISA Slot %d config info ROM call failed!\n", number);
        *unreachable = true;
        return -1;
    }
    record->ah = rom_ah(regs);
    record->al = rom_low(regs.eax);
    record->bx = rom_word(regs.ebx);
    record->cx = rom_word(regs.ecx);
    record->dh = rom_high(regs.edx);
    record->dl = rom_low(regs.edx);
    // The compressed board id comes in DI and SI with the low byte first; DI = 0x4304 gives id
    // bytes 04 43.
    const uint16_t di = rom_word(regs.edi), si = rom_word(regs.esi);
    record->id[0] = static_cast<uint8_t>(di);
    record->id[1] = static_cast<uint8_t>(di >> 8);
    record->id[2] = static_cast<uint8_t>(si);
    record->id[3] = static_cast<uint8_t>(si >> 8);
    switch (record->ah) {
    case ROM_RC_OK:
        return 0;
    case ROM_RC_EMPTY_SLOT:
        return -2;
    case ROM_RC_HIDDEN_SLOT:
        return -3;
    default:
        // Refusals beyond the map are expected while the virtual board search tries 16-255;
        // logging them would use up the one message.
        if (index < EISA_MAP_ENTRIES)
            log_once(kSlotStatus, "ReadSlotInfo: the ROM refused a slot of the map\n");
        return -1;
    }
}

}  // namespace

int ReadSlotInfo(int index, eisa_slot_record *record, int *type)
{
    bool unreachable;
    return read_slot(index, record, type, &unreachable);
}

// Returns 0 with the record in buffer, -3 for a slot hidden by the map, or -1. Once the arguments
// are accepted, the buffer is all zero on every failure, so no half-read record is left in it.
int ReadFunctionInfo(int index, int function, uint8_t buffer[EISA_FUNC_LEN])
{
    int number = 0, map_type = 0;
    if (buffer == nullptr || function < 0 || function > 255 || !map_slot(index, &number, &map_type))
        return -1;
    std::memset(buffer, 0, EISA_FUNC_LEN);
    if (hidden_by_map(number, map_type))
        return -3;
    // The read opens the device itself; opening it here first tells a
    // missing device apart from a failed call.
    int fd = -1;
    if (open_file(CROM_DEVICE, O_RDWR, &fd) != 0) {
        agentlog_fprintf(stderr, "ReadFunctionInfo: cannot open device %s\n", CROM_DEVICE);
        return -1;
    }
    vsx::platform().close(fd);
    uint8_t ah = 0;
    if (read_function_config(number, function, buffer, &ah) != 0) {
        std::memset(buffer, 0, EISA_FUNC_LEN);
        agentlog_fprintf(stderr, "ReadFunctionInfo: get EISA Slot %d, Function %d Config info ROM call failed!\n",
                         number, function);
        return -1;
    }
    // The call itself worked, but the ROM answered with an error status.
    if (ah != 0) {
        std::memset(buffer, 0, EISA_FUNC_LEN);
        agentlog_fprintf(stderr,
                         "ReadFunctionInfo: get EISA Slot %d, Function %d Config info failed! Return code: %d\n",
                         number, function, ah);
        return -1;
    }
    return 0;
}

void eisa_reset_for_tests()
{
    g_map = eisa_initial_map();
    g_virtual_searched = false;
    g_virtual_slot = -1;
    std::memset(g_logged, 0, sizeof g_logged);
}

// --- The inventory step --------------------------------------------------------------

int read_system_board_id(uint8_t id[5])
{
    eisa_slot_record r;
    // Works before the slot map has been read, because entry 0 of the initial map already leads to
    // slot 0. On failure id is left untouched.
    if (ReadSlotInfo(0, &r, nullptr) != 0)
        return -1;
    eisa_decode_board_id(r.id, id);
    return 0;
}

// Order matters throughout: the map decides which slots can be read, the function loop has the
// processor objects made from the type texts, and product_name needs those and the slot objects at
// the end.
int collect_eisa()
{
    if (g_stdeq.not_eisa != 0) {
        agentlog_fprintf(stderr, "%s: this utility cannot be run on a non-eisa machine\n", agentlog_prog_name());
        return -1;
    }
    char cfg_rev[6] = "";
    // The virtual board is looked for afresh in each collection, and then only if some board is
    // unknown to the database.
    g_virtual_searched = false;
    g_virtual_slot = -1;

    read_slot_map();

    boardrev_record current{}, previous{};
    int result = 0;
    for (int s = 0; s < EISA_MAP_ENTRIES; ++s) {
        slot_values v{};
        v.index = s;
        const int rc = ReadSlotInfo(s, &v.raw, &v.type);
        // A failed read ends the loop but is not yet an error; the result then depends on whether
        // product_name finds the objects it needs.
        if (rc == -1)
            break;
        // Hidden slots and the virtual board itself get no object, so the indexes of the slot
        // objects can have gaps.
        if (rc == -3 || (rc == 0 && eisa_slot_kind(v.raw) == EISA_KIND_VIRTUAL))
            continue;
        if (rc == -2) {
            // An empty slot still gets an object. With the raw record cleared, dh is 0 and the
            // function loop below does nothing for it.
            std::memset(&v.raw, 0, sizeof v.raw);
            v.raw.ah = 0xFE;
            v.raw.al = 0;
            v.name = "(Empty)";
            std::strcpy(v.rev, "0.00");
        } else {
            eisa_board_id_text(v.raw.id, v.id);
            eisa_cfg_revision(v.raw.bx, cfg_rev);
            std::memcpy(v.rev, cfg_rev, sizeof v.rev);
            if (eisa_slot_kind(v.raw) < EISA_KIND_VIRTUAL) {
                char id[8];
                std::memcpy(id, v.id, sizeof id);
                int found = 0;
                const char *name = boardid_board_name("BOARD", id, &found);
                v.name = name != nullptr ? name : "";
                if (!found) {
                    // The virtual board goes by real slot numbers, so the map's number is passed
                    // and not the index s. An empty answer keeps the name from the database
                    // lookup.
                    const std::string named = virtual_board_name(g_map.entry[s].slot);
                    if (!named.empty())
                        v.name = named;
                }
            }
        }
        if (slot_object(true, v) == nullptr) {
            result = -1;
            break;
        }

        for (int f = 0; f < v.raw.dh; ++f) {
            uint8_t record[EISA_FUNC_LEN];
            // An unreadable function is left out, and the ones after it keep their own numbers. A
            // function object that cannot be made ends this slot's functions instead.
            if (ReadFunctionInfo(s, f, record) != 0)
                continue;
            char type_text[EISA_TYPE_LEN + 1];
            eisa_type_text(record, type_text);
            if (func_object(true, s, f, record, type_text) == nullptr)
                break;
            // Without this bit type_text is empty and there is nothing to recognise a processor
            // by.
            if (record[34] & EISA_INFO_TYPE)
                cpu_from_eisa_function(s, type_text);
            collect_resources(s, f, record, type_text, &current, &previous);
        }

        // Finds and writes the slot object again, with the same values, once its functions are
        // done.
        slot_object(false, v);
        if (s == 0 && rc == 0)
            std::memcpy(g_stdeq.board_id_text, v.id, sizeof g_stdeq.board_id_text);
    }

    // Called even when a slot object could not be made, so the records found up to then are still
    // handed over. Null tells it that no such record was seen.
    board_revisions(current.count != 0 ? &current : nullptr, previous.count != 0 ? &previous : nullptr);
    if (result != 0)
        return result;
    return product_name();
}
