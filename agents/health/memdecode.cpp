// Where a memory error lies (see memdecode.h).
#include "memdecode.h"

#include <cstddef>
#include <iterator>

#include "health_hw.h"

namespace health {

namespace {

struct Identity {
    int32_t mem_type = kDefaultMemType;
    int32_t threshold = kDefaultCorrThreshold;
};

Identity &identity() {
    static Identity id;
    return id;
}

// ECC syndromes of the 64 data bits and of the 8 check bits. The first half
// of each table names the lower module of a bank pair, the second the upper.
constexpr uint8_t kDataSyndromes[64] = {
    0x16, 0x26, 0x46, 0x86, 0xc1, 0xc2, 0xc4, 0xc8, 0x1f, 0x2f, 0x4f, 0x8f, 0xf1, 0xf2, 0xf4, 0xf8,
    0x15, 0x25, 0x45, 0x85, 0x1a, 0x2a, 0x4a, 0x8a, 0x19, 0x29, 0x49, 0x89, 0x51, 0x52, 0x54, 0x58,
    0x0e, 0x0b, 0xe0, 0xb0, 0x91, 0x92, 0x94, 0x98, 0xa1, 0xa2, 0xa4, 0xa8, 0x31, 0x32, 0x34, 0x38,
    0x13, 0x23, 0x43, 0x83, 0x1c, 0x2c, 0x4c, 0x8c, 0x61, 0x62, 0x64, 0x68, 0x07, 0x0d, 0x70, 0xd0,
};
constexpr uint8_t kCheckSyndromes[8] = {0x40, 0x80, 0x04, 0x08, 0x10, 0x20, 0x01, 0x02};
// The lower module of each bank's pair.
constexpr uint8_t kBaseModule[8] = {1, 1, 3, 3, 5, 5, 7, 7};

// The position of syndrome in table, or -1.
template <size_t N>
int position(const uint8_t (&table)[N], uint8_t syndrome) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == syndrome)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

void identify_platform() {
    Identity &id = identity();
    id = Identity{};
    // Some platform families have a decode of their own, chosen by a system
    // id and two exclusion flags. This agent has no source for them, so no
    // family is ever chosen and the memory type alone decides.
    uint8_t record[8];
    uint32_t length = sizeof record;
    if (rom_info_find(kRomInfoMemoryType, record, &length) != 0)
        return;
    // The buffer is cleared beyond what a short record filled.
    id.mem_type = record[3] & 0x7F;
    const uint16_t threshold = static_cast<uint16_t>(record[4] | record[5] << 8);
    if (threshold != 0)
        id.threshold = threshold;
}

int32_t mem_type() {
    return identity().mem_type;
}

int32_t corr_mem_threshold() {
    return identity().threshold;
}

void memdecode_reset() {
    identity() = Identity{};
}

const char *board_name(uint8_t kind) {
    static const char *const names[] = {"System", "Expansion", "Processor", "Memory"};
    return kind < std::size(names) ? names[kind] : nullptr;
}

int32_t mem_module_of(uint32_t ddr) {
    switch (mem_type()) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
        return static_cast<int32_t>(ddr & 0xFF);
    default:
        return -1;
    }
}

int mem_location_decode(uint16_t syndrome, uint8_t bank, uint8_t *kind, uint8_t *module, uint8_t *slot) {
    if (!kind || !module || !slot)
        return -1;
    const uint8_t low = static_cast<uint8_t>(syndrome & 0xFF);
    const uint8_t high = static_cast<uint8_t>(syndrome >> 8);
    switch (mem_type()) {
    case 2:
        // Bank 0 is the system board; banks 2-7 the processor board's.
        if (bank == 0) {
            *kind = kNoBoard;
            return 0;
        }
        if (bank < 2 || bank > 7)
            return -1;
        *kind = kBoardProcessor;
        *module = static_cast<uint8_t>(syndrome_to_module(low, static_cast<uint8_t>(bank - 2)));
        return 0;
    case 3:
    case 6:
        if (bank > 7)
            return -1;
        *kind = kBoardProcessor;
        *module = static_cast<uint8_t>(syndrome_to_module(low, bank));
        return 0;
    case 4:
    case 7:
        // The word itself holds the module (high byte) and the slot.
        *module = high;
        *slot = low;
        if (high == 0)
            *kind = kNoBoard;
        else if (low == 0)
            *kind = kBoardSystem;
        else if (low == 255)
            return -1;
        else
            *kind = kBoardMemory;
        return 0;
    default:
        return -1;
    }
}

int syndrome_to_module(uint8_t syndrome, uint8_t bank) {
    if (bank >= std::size(kBaseModule))
        return -1;
    const int base = kBaseModule[bank];
    if (int p = position(kDataSyndromes, syndrome); p >= 0)
        return p < 32 ? base : base + 1;
    if (int p = position(kCheckSyndromes, syndrome); p >= 0)
        return p < 4 ? base : base + 1;
    return -1;
}

}  // namespace health
