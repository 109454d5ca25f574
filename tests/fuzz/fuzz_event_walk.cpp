// libFuzzer target: the whole-log walk of the event log over an arbitrary
// reply block (the input, copied into a buffer of exactly its size so that
// any read past it is caught), every entry it yields described as the agent
// does. Each entry must lie inside the block and the reply's total, and be
// long enough to hold its number.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "event_text.h"
#include "event_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(block.get(), data, size);
    const uint8_t *begin = block.get();
    const uint8_t *end = begin + size;
    size_t total = size >= 16 ? (data[12] | data[13] << 8 | data[14] << 16 | static_cast<size_t>(data[15]) << 24) : 0;
    size_t seen = 0;
    walk_event_entries(begin, size, [&](const uint8_t *entry, size_t length) {
        if (entry < begin + 16 || entry + length > end || length < 6) std::abort();
        seen += length;
        if (seen > total) std::abort();
        char text[health::kEventTextSize];
        health::event_entry_text(entry, length, text, sizeof text);
        if (strnlen(text, sizeof text) > health::kEventTextMax) std::abort();
    });
    return 0;
}
