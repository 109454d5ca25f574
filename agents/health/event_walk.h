// The walk over the entries of a whole-log reply of the event log node
// (cevt EVT_PASSTHROUGH, operation 7), kept apart from the agent so that
// the fuzz target can run it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Walks the entries of a read-all reply: entry area from offset 16, at most
// min(total at offset 12, block_size - 16) bytes. Each entry (its bytes and
// length) goes to visit; an entry length of 0 ends the walk, one below 6
// (no number) or beyond what is left ends it as malformed. True when the
// walk ended cleanly.
bool walk_event_entries(const uint8_t *block, size_t block_size,
                        const std::function<void(const uint8_t *entry, size_t length)> &visit);
