// The health agent's hardware library (see health_hw.h).
#include "health_hw.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"

namespace health {

namespace {

// Makes an attempt up to kOpenAttempts times while it fails (a negative
// result) with an errno that retry accepts, sleeping kOpenRetrySeconds
// between two attempts. The last attempt's result, with its errno.
template <class Attempt, class Retry>
int with_retries(Attempt attempt, Retry retry) {
    vsx::Platform &p = vsx::platform();
    for (int n = 1;; ++n) {
        const int result = attempt(p);
        if (result >= 0 || n == kOpenAttempts || !retry(errno))
            return result;
        const int e = errno;
        p.sleep(kOpenRetrySeconds);
        errno = e;
    }
}

// What read_phys gives when physical memory cannot be opened at all, as
// against a read that failed.
bool cannot_open(int e) {
    return e == ENOENT || e == ENODEV || e == ENXIO || e == EPERM || e == EACCES;
}

uint32_t le32(const uint8_t *b) {
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

// ---------------------------------------------------------------------------
// Device nodes and physical memory.

int open_file(const char *path, int flags, int *fd) {
    if (fd)
        *fd = -1;
    if (!path || !fd) {
        errno = EFAULT;
        return -1;
    }
    const int handle = with_retries([&](vsx::Platform &p) { return p.open(path, flags); }, [](int) { return true; });
    if (handle < 0)
        return -1;
    *fd = handle;
    return 0;
}

int read_buf(int fd, off_t offset, size_t length, void *buffer) {
    if (offset < 0 || (length && !buffer)) {
        errno = EINVAL;
        return -1;
    }
    vsx::Platform &p = vsx::platform();
    uint8_t scratch[512];
    uint64_t skip = static_cast<uint64_t>(offset);
    auto *out = static_cast<uint8_t *>(buffer);
    size_t have = 0;
    // The bytes before the offset into scratch, then the wanted ones.
    while (skip > 0 || have < length) {
        uint8_t *into = skip > 0 ? scratch : out + have;
        const size_t want = skip > 0 ? static_cast<size_t>(std::min<uint64_t>(skip, sizeof scratch)) : length - have;
        const ssize_t got = p.read(fd, into, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || static_cast<size_t>(got) > want) {
            if (got >= 0)
                errno = EIO;
            return -1;
        }
        if (skip > 0)
            skip -= static_cast<uint64_t>(got);
        else
            have += static_cast<size_t>(got);
    }
    return 0;
}

int ReadPhysMem(uint64_t address, size_t length, void *buffer) {
    if (length == 0)
        return 0;
    if (!buffer) {
        errno = EFAULT;
        return -1;
    }
    const int result =
        with_retries([&](vsx::Platform &p) { return p.read_phys(address, buffer, length); }, cannot_open);
    if (result == 0)
        return 0;
    const int e = result > 0 ? EIO : errno;
    std::memset(buffer, 0, length);
    errno = e;
    return -1;
}

// ---------------------------------------------------------------------------
// ROM information table.

int rom_info_find(uint8_t type, void *buffer, uint32_t *length) {
    if (!length || (*length && !buffer))
        return -1;
    const uint32_t size = *length;
    if (size)
        std::memset(buffer, 0, size);

    uint8_t word[4];
    if (ReadPhysMem(kRomInfoOffsetAddr, 2, word) != 0)
        return -1;
    const uint64_t table = kRomInfoSegment + (word[0] | word[1] << 8);
    if (table > kRomInfoLimit)
        return -1;
    if (ReadPhysMem(table, sizeof word, word) != 0 || le32(word) != kRomInfoSignature)
        return -1;

    uint8_t window[kRomInfoWindow];
    uint64_t address = table + 4;
    uint8_t previous = 0xFF;  // any type but 0
    for (int n = 0; previous != 0 && n < kRomInfoMaxRecords; ++n) {
        if (ReadPhysMem(address, sizeof window, window) != 0)
            return -1;
        const uint8_t record_type = window[0];
        const uint8_t record_length = window[1];
        if (record_type == type) {
            // A length byte that runs past the window shows only the
            // window's data bytes.
            const size_t visible = std::min<size_t>(record_length, sizeof window - 2);
            if (size)
                std::memcpy(buffer, window + 2, std::min<size_t>(size, visible));
            *length = record_length;
            return 0;
        }
        previous = record_type;
        address += 2u + record_length;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// I/O ports.

int read_port(uint16_t, uint8_t *) {
    return 0;
}

int write_port(uint16_t, uint8_t *) {
    return 0;
}

}  // namespace health
