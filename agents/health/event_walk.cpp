// The whole-log walk (see event_walk.h).
#include "event_walk.h"

#include <algorithm>

#include <sys/cevt.h>

namespace {

// Steps through a length-prefixed run of log entries and hands the well-formed ones to a callback,
// staying inside both the block and the total the reply states. The callback gets pointers into
// the block, so it must copy what it wants to keep.
constexpr size_t MIN_ENTRY = 6;   // the length and the number

size_t get16(const uint8_t *p) { return static_cast<size_t>(p[0] | p[1] << 8); }
size_t get32(const uint8_t *p)
{
    return static_cast<size_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool walk_event_entries(const uint8_t *block, size_t block_size,
                        const std::function<void(const uint8_t *entry, size_t length)> &visit)
{
    if (block == nullptr || block_size < EVT_REQUEST_HEADER)
        return block_size == 0;
    size_t left = std::min(get32(block + 12), block_size - EVT_REQUEST_HEADER);
    const uint8_t *at = block + EVT_REQUEST_HEADER;
    while (left > 0) {
        // A single leftover byte cannot hold a length word, so the walk stops before reading one.
        if (left < 2)
            return false;
        const size_t length = get16(at);
        if (length == 0)
            return true;
        if (length < MIN_ENTRY || length > left)
            return false;
        visit(at, length);
        at += length;
        left -= length;
    }
    return true;
}
