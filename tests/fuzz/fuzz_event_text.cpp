// libFuzzer target: the description of a firmware event log entry over
// arbitrary bytes. The first input byte chooses the text field's size (0 to
// 256), the rest is the entry, copied into a buffer of exactly its length so
// that any read past it is caught. The text must be NUL-terminated within
// the field, at most 255 characters, and never empty for a field that holds
// one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "event_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t field = data[0] == 255 ? health::kEventTextSize : data[0] % (health::kEventTextSize + 1);
    const size_t length = size - 1;
    std::unique_ptr<uint8_t[]> entry(new uint8_t[length]);
    if (length) std::memcpy(entry.get(), data + 1, length);
    std::unique_ptr<char[]> text(new char[field ? field : 1]);
    health::event_entry_text(entry.get(), length, text.get(), field);
    if (field == 0) return 0;
    const size_t n = strnlen(text.get(), field);
    if (n >= field || n > health::kEventTextMax) std::abort();
    if (field > 1 && n == 0) std::abort();
    return 0;
}
