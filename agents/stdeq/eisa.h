// EISA configuration: the slot and function records that the EISA
// configuration utility left in the system ROM, read through the ROM calls
// 0xD880 (slot) and 0xD881 (function), and their decodes. collect_eisa
// (inventory.h) publishes them as the slot, func, mem, irq, dma, port, free
// and init objects and hands the board-revision records on (boardrev.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/crom.h>

// --- Slot record ---------------------------------------------------------------

#pragma pack(push, 1)
// The answer of the slot call, as vdnSeEisaSlotRaw publishes it.
struct eisa_slot_record {
    uint8_t ah;       // ROM status
    uint8_t al;       // bits 4-5: slot kind (0 expansion, 1 embedded, 2 virtual)
    uint16_t bx;      // configuration utility revision
    uint16_t cx;      // checksum
    uint8_t dh;       // number of functions
    uint8_t dl;
    uint8_t id[4];    // compressed board id: DI low half, SI high half
};
#pragma pack(pop)
static_assert(sizeof(eisa_slot_record) == 12);
static_assert(offsetof(eisa_slot_record, bx) == 2 && offsetof(eisa_slot_record, cx) == 4 &&
              offsetof(eisa_slot_record, dh) == 6 && offsetof(eisa_slot_record, id) == 8);

inline int eisa_slot_kind(const eisa_slot_record &r) { return (r.al >> 4) & 3; }
constexpr int EISA_KIND_VIRTUAL = 2;

// --- Function record -----------------------------------------------------------

constexpr size_t EISA_FUNC_LEN = ROM_EISA_FUNCTION_LEN;   // 320
constexpr size_t EISA_TYPE_LEN = 80;

#pragma pack(push, 1)
struct eisa_function_record {
    uint8_t board_id[4];
    uint8_t slot_info[2];
    uint8_t cfg_rev_minor;          // 6
    uint8_t cfg_rev_major;          // 7
    uint8_t selections[26];         // 8-33
    uint8_t info;                   // 34: EISA_INFO_* bits
    char type[EISA_TYPE_LEN];       // 35-114, not always terminated
    uint8_t data[205];              // 115-319: free-form data or the resource lists
};
#pragma pack(pop)
static_assert(sizeof(eisa_function_record) == EISA_FUNC_LEN);
static_assert(offsetof(eisa_function_record, cfg_rev_minor) == 6 &&
              offsetof(eisa_function_record, selections) == 8 && offsetof(eisa_function_record, info) == 34 &&
              offsetof(eisa_function_record, type) == 35 && offsetof(eisa_function_record, data) == 115);

enum : uint8_t {
    EISA_INFO_TYPE = 0x01,
    EISA_INFO_MEM = 0x02,
    EISA_INFO_IRQ = 0x04,
    EISA_INFO_DMA = 0x08,
    EISA_INFO_PORT = 0x10,
    EISA_INFO_INIT = 0x20,
    EISA_INFO_FREEFORM = 0x40,   // free-form data instead of resources
    EISA_INFO_DISABLED = 0x80,
};

// Where each list starts in the record, the size of its entries and the most
// entries it holds; bit 7 of an entry's first byte means another follows.
constexpr size_t EISA_FREE_AT = 115;
constexpr size_t EISA_MEM_AT = 115, EISA_MEM_LEN = 7, EISA_MEM_MAX = 9;
constexpr size_t EISA_IRQ_AT = 178, EISA_IRQ_LEN = 2, EISA_IRQ_MAX = 7;
constexpr size_t EISA_DMA_AT = 192, EISA_DMA_LEN = 2, EISA_DMA_MAX = 4;
constexpr size_t EISA_PORT_AT = 200, EISA_PORT_LEN = 3, EISA_PORT_MAX = 20;
constexpr size_t EISA_INIT_AT = 260;
static_assert(EISA_MEM_AT + EISA_MEM_LEN * EISA_MEM_MAX <= EISA_IRQ_AT);
static_assert(EISA_IRQ_AT + EISA_IRQ_LEN * EISA_IRQ_MAX <= EISA_DMA_AT);
static_assert(EISA_DMA_AT + EISA_DMA_LEN * EISA_DMA_MAX <= EISA_PORT_AT);
static_assert(EISA_PORT_AT + EISA_PORT_LEN * EISA_PORT_MAX <= EISA_INIT_AT);

// The published free-form value: the length byte and the data, at most this
// many bytes, and never past the end of the record.
constexpr size_t EISA_FREE_VALUE_MAX = 206;
constexpr size_t EISA_FREE_RECORD_MAX = EISA_FUNC_LEN - EISA_FREE_AT;   // 205

// The type text as a terminated string (at most 80 characters); "" when
// the record says it has none.
void eisa_type_text(const uint8_t record[EISA_FUNC_LEN], char out[EISA_TYPE_LEN + 1]);
// True when the text holds kind ("ISA", "PCI") followed, after at most one
// ",", "=" or ";", by exactly "MAP" up to the next "," or ";" or the end.
bool eisa_type_is_map(const char *type_text, const char *kind);
// The bytes of the free-form value (length byte included) that lie inside
// the record: min(length + 1, EISA_FREE_VALUE_MAX, 205). The count is what
// vdnSeEisaFreeFormValue holds.
size_t eisa_freeform_count(const uint8_t record[EISA_FUNC_LEN]);

// --- Slot map ------------------------------------------------------------------

constexpr int EISA_MAP_ENTRIES = 16;
constexpr uint8_t EISA_MAP_EMPTY = 255;
struct eisa_map_entry {
    uint8_t slot;   // slot number the ROM calls take
    uint8_t type;   // vdnSeEisaSlotType; 255 = no slot there
};
struct eisa_slot_map {
    eisa_map_entry entry[EISA_MAP_ENTRIES];
};
// Entry 0 {0, 6}, entries 1-15 {i, 255}.
eisa_slot_map eisa_initial_map();
// Fills the map from the free-form value (length byte first, count bytes)
// of an "ISA...MAP" function: data bytes 1-15 stand for slots 1-15, as far as
// the length byte says they are there.
void eisa_apply_isa_map(eisa_slot_map &map, const uint8_t *value, size_t count);
// The agent's map, as the last collect_eisa left it (the initial map before).
const eisa_slot_map &eisa_current_map();
// The map index whose slot number is number: numbers above 16 stay as they
// are, a number not in the map gives 0.
int eisa_map_index_of(int number);

// --- ROM reads -----------------------------------------------------------------

// The slot record of slot index 0-15 (the slot number and type from the map;
// a larger index is taken as the slot number, type 0). 0; -1 the device or
// the call failed (logged) or the ROM answered another error; -2 empty slot
// (AH 0x83); -3 empty or hidden (map type 255, AH 0xEE, or map type 6 on a
// slot the PCI inventory found occupied). type may be null.
int ReadSlotInfo(int index, eisa_slot_record *record, int *type);
// The 320-byte record of a function of slot index (mapped as above). 0; -1
// (logged); -3 hidden as above.
int ReadFunctionInfo(int index, int function, uint8_t buffer[EISA_FUNC_LEN]);

// --- Decodes -------------------------------------------------------------------

// Three letters (each 5-bit field + 0x40) and the two product bytes.
void eisa_decode_board_id(const uint8_t compressed[4], uint8_t out[5]);
// "%c%c%c%02X%02X" of a compressed id into 8 bytes.
void eisa_board_id_text(const uint8_t compressed[4], char out[8]);
// The configuration-utility revision of BX: when 256 <= BX < 512 the text is
// replaced ("%d.%02d" of (BX - 88) / 100 and % 100 from 288 on, "%x.%02x"
// of the two bytes below); otherwise it stays. text holds 6 bytes.
void eisa_cfg_revision(uint16_t bx, char text[6]);

struct eisa_mem {
    uint32_t start_kb, size_bytes;
    int32_t share, type, cache, access, decode, data_size;
};
struct eisa_irq {
    int32_t number, share, trigger;
};
struct eisa_dma {
    int32_t channel, share, timing, xfer, xfer_count;
};
struct eisa_port {
    int32_t addr, share, size;
};
struct eisa_init {
    int32_t use_mask, access, addr;
    int32_t value;
    uint32_t mask;
};
eisa_mem eisa_decode_mem(const uint8_t e[EISA_MEM_LEN]);
eisa_irq eisa_decode_irq(const uint8_t e[EISA_IRQ_LEN]);
eisa_dma eisa_decode_dma(const uint8_t e[EISA_DMA_LEN]);
eisa_port eisa_decode_port(const uint8_t e[EISA_PORT_LEN]);
// One initialisation entry of at most avail bytes: its length (3 + value
// width, twice the width with a mask), 0 when the access code 3 ends the
// list, -1 when the entry does not fit in avail.
int eisa_decode_init(const uint8_t *e, size_t avail, eisa_init *out);

// Forgets the map, the virtual-board search and the logged oddities (tests).
void eisa_reset_for_tests();
