// The inventory's hardware access library (see hwlib.h).
#include "hwlib.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include <fcntl.h>

#include "log.h"
#include "platform.h"

namespace {

// With these two values a node that never opens costs five sleeps, 25 seconds in all, before
// open_file gives up.
constexpr int kOpenAttempts = 6;
constexpr unsigned kOpenRetrySeconds = 5;
constexpr const char *kPhysMem = "/dev/mem";

// What the process keeps.
enum class Privilege { untried, granted, refused };
// All remembered answers sit in this one object, so hwlib_reset can forget them with a single
// assignment. Each initial value means "not asked yet", which is why rom_info and eisa need a
// third value besides yes and no.
struct HwState {
    // Shared by the CMOS and port functions: a refusal met by either one stops both. Only
    // port_privilege sets it to granted; read_cmos leaves it alone on success.
    Privilege io = Privilege::untried;
    int rom_info = -1;          // -1 not checked yet, 0 absent, 1 present
    bool records_read = false;
    rom_info_records records{};
    int eisa = 1;               // 1 not computed yet, else 0 or -1
    std::set<std::pair<int, uint64_t>> logged;  // (what, address) told once
};

HwState &state() {
    static HwState s;
    return s;
}

// Logs a fault of the firmware's data once per process and place.
enum LogOnce { kTableRange, kHeaderRange, kRecordRange };
// Asking also records: insert reports true only for a new pair, so a second call with the same
// arguments gives false. The same address can still be told once for each kind of fault.
bool first_time(LogOnce what, uint64_t address) {
    return state().logged.insert({what, address}).second;
}

// An errno that read_phys gives when physical memory cannot be opened at
// all, as against a read that failed.
bool open_errno(int e) {
    return e == ENOENT || e == ENODEV || e == ENXIO || e == EPERM || e == EACCES;
}

// Physical memory in one attempt: 0; -1 with errno.
int phys_read(uint64_t address, size_t length, void *buffer) {
    // Tested before the buffer, so a zero-length read succeeds even with a null pointer and never
    // reaches the platform.
    if (length == 0)
        return 0;
    if (!buffer) {
        errno = EFAULT;
        return -1;
    }
    if (vsx::platform().read_phys(address, buffer, length) != 0) {
        int e = errno;
        // A failed read may have filled part of the buffer; clearing it keeps partial data from
        // passing for a result.
        std::memset(buffer, 0, length);
        errno = e;
        return -1;
    }
    return 0;
}

bool is_phys_mem(const char *path) {
    return path && std::strcmp(path, kPhysMem) == 0;
}

// The table's address when the offset at 0xF8026 leads to the signature.
int locate_rom_info(uint64_t *table) {
    uint8_t offset[2];
    if (get_system_memory(ROM_INFO_OFFSET_ADDR, sizeof offset, offset) != 0)
        return -1;
    // The offset is stored low byte first: bytes 0x40 0x12 give 0x1240 and the table address
    // 0xF1240.
    const uint64_t address = ROM_INFO_SEGMENT + (offset[0] | static_cast<uint64_t>(offset[1]) << 8);
    // A 16-bit offset stays below 1 MB by itself, but the four signature bytes may not: 0xFFFFC is
    // the last address accepted.
    if (address + 4 > ROM_INFO_LIMIT) {
        if (first_time(kTableRange, address))
            agentlog_fprintf(stderr, "ROM information table at 0x%05llX runs past 1 MB; taken as absent\n",
                             static_cast<unsigned long long>(address));
        return -1;
    }
    uint8_t signature[4];
    if (get_system_memory(address, sizeof signature, signature) != 0)
        return -1;
    const uint32_t word = signature[0] | signature[1] << 8 | signature[2] << 16 |
                          static_cast<uint32_t>(signature[3]) << 24;
    if (word != ROM_INFO_SIGNATURE)
        return -1;
    // Only success is stored here. A failure leaves the old answer in place, so rom_info_present
    // and read_rom_info write the 0 themselves.
    state().rom_info = 1;
    *table = address;
    return 0;
}

// Reads the first record of the type into a fixed buffer of the cache; the
// kept length is what the buffer holds.
void cache_record(uint8_t type, uint8_t *buffer, uint32_t size, uint32_t *kept) {
    // On return length is the record's own length, which can exceed the buffer. A 6-byte record
    // read into the 4-byte security buffer gives length 6, and 4 is kept.
    uint32_t length = size;
    *kept = get_rom_info(type, buffer, &length) == 0 ? std::min(length, size) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Device nodes, files and physical memory.

int open_file(const char *path, int flags, int *fd) {
    // Set before any check, so each failure path below leaves the caller with -1 and not a stale
    // descriptor.
    if (fd)
        *fd = -1;
    if (!path || !fd) {
        errno = EFAULT;
        return -1;
    }
    vsx::Platform &p = vsx::platform();
    // The loop has no condition of its own: it ends by returning a handle, or by the break that
    // comes before the sleep on the last attempt.
    for (int attempt = 1;; ++attempt) {
        int handle = p.open(path, flags);
        if (handle >= 0) {
            *fd = handle;
            return 0;
        }
        if (attempt == kOpenAttempts)
            break;
        int e = errno;
        p.sleep(kOpenRetrySeconds);
        errno = e;
    }
    int e = errno;
    agentlog_fprintf(stderr, "ERROR: Failed to open /dev/vdnhealth/crom.\n");
    errno = e;
    return -1;
}

int read_buf(int fd, off_t offset, size_t length, void *buffer) {
    if (offset < 0 || (length && !buffer)) {
        errno = EINVAL;
        return -1;
    }
    vsx::Platform &p = vsx::platform();
    // Reads exactly n bytes into out (or over them when out is null).
    auto read_exactly = [&](uint8_t *out, size_t n) {
        uint8_t scratch[4096];
        while (n > 0) {
            // Skipped bytes go through the scratch buffer in pieces: an offset of 10000 takes
            // reads of at most 4096, 4096 and 1808 bytes. Wanted bytes are asked for in one go,
            // and the loop covers short reads.
            size_t chunk = out ? n : std::min(n, sizeof scratch);
            ssize_t got = p.read(fd, out ? out : scratch, chunk);
            if (got < 0 && errno == EINTR)
                continue;
            // A result of 0 is the end of the file before enough bytes came. read sets no errno
            // for that, so EIO is supplied for the caller.
            if (got <= 0) {
                if (got == 0)
                    errno = EIO;
                return false;
            }
            n -= static_cast<size_t>(got);
            if (out)
                out += got;
        }
        return true;
    };
    if (!read_exactly(nullptr, static_cast<size_t>(offset)))
        return -1;
    return read_exactly(static_cast<uint8_t *>(buffer), length) ? 0 : -1;
}

int get_buffer(const char *path, off_t offset, size_t length, void *buffer) {
    if (length && !buffer) {
        errno = EFAULT;
        return -1;
    }
    // Physical memory branches off before open_file, so a refusal is reported at once without the
    // retries and their sleeps.
    if (is_phys_mem(path)) {
        if (offset < 0) {
            errno = EINVAL;
            return -1;
        }
        if (phys_read(static_cast<uint64_t>(offset), length, buffer) == 0)
            return 0;
        int e = errno;
        if (open_errno(e))
            agentlog_fprintf(stderr, "get_buffer: open_file: can't open %s\n", path);
        errno = e;
        return -1;
    }
    int fd;
    if (open_file(path, O_RDONLY, &fd) != 0) {
        int e = errno;
        if (length)
            std::memset(buffer, 0, length);
        agentlog_fprintf(stderr, "get_buffer: open_file: can't open %s\n", path ? path : "(null)");
        errno = e;
        return -1;
    }
    int result = read_buf(fd, offset, length, buffer);
    // Saved before close and the clearing, so that the caller sees the errno of the read.
    int e = errno;
    vsx::platform().close(fd);
    if (result != 0 && length)
        std::memset(buffer, 0, length);
    errno = e;
    return result;
}

int get_system_memory(uint64_t address, size_t length, void *buffer) {
    if (length && !buffer) {
        errno = EFAULT;
        return -1;
    }
    // Cleared ahead of the address check, so even a call refused below leaves zeros in the buffer.
    if (length)
        std::memset(buffer, 0, length);
    // Such an address would turn negative in the cast to a 64-bit off_t.
    if (address > static_cast<uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        return -1;
    }
    return get_buffer(kPhysMem, static_cast<off_t>(address), length, buffer);
}

// Success is 1 here, the reverse of the 0 and -1 used by the functions around it. It calls
// phys_read directly, so a failure is told on standard output only and not in get_buffer's log
// line.
int ReadPhysMem(uint64_t address, size_t length, void *buffer) {
    if (phys_read(address, length, buffer) == 0)
        return 1;
    int e = errno;
    std::fputs(open_errno(e) ? "open_file FAILED\n" : "read_buf FAILED\n", stdout);
    std::fflush(stdout);
    errno = e;
    return 0;
}

// ---------------------------------------------------------------------------
// CMOS and I/O ports.

int read_cmos(uint8_t index, uint8_t *value) {
    HwState &s = state();
    if (!value || s.io == Privilege::refused)
        return -1;
    vsx::Platform &p = vsx::platform();
    // The order matters: the index written to 0x70 selects the byte that the later read of 0x71
    // returns. Permission is requested for one port at a time, on each call.
    for (unsigned long port : {0x70ul, 0x71ul}) {
        if (p.ioperm(port, 1, 1) != 0) {
            std::fprintf(stderr, "ioperm(): %s\n", std::strerror(errno));
            s.io = Privilege::refused;
            return -1;
        }
        // The mask drops bit 7, so an index of 0x8F selects byte 0x0F.
        if (port == 0x70)
            p.outb(static_cast<uint8_t>(index & 0x7F), 0x70);
    }
    *value = p.inb(0x71);
    return 0;
}

namespace {

bool port_privilege() {
    HwState &s = state();
    // iopl is tried once per process. If read_cmos has already recorded a refusal, this is skipped
    // and the answer is false.
    if (s.io == Privilege::untried) {
        if (vsx::platform().iopl(3) != 0) {
            std::fprintf(stderr, "iopl(): %s\n", std::strerror(errno));
            s.io = Privilege::refused;
        } else {
            s.io = Privilege::granted;
        }
    }
    return s.io == Privilege::granted;
}

}  // namespace

int read_port(uint16_t port, uint8_t *value) {
    if (!value || !port_privilege())
        return -1;
    *value = vsx::platform().inb(port);
    return 0;
}

int write_port(uint16_t port, uint8_t value) {
    if (!port_privilege())
        return -1;
    // The platform's outb takes the value first and the port second, the opposite of this
    // function's parameters.
    vsx::platform().outb(value, port);
    return 0;
}

// ---------------------------------------------------------------------------
// ROM information table.

int get_rom_info_record(uint8_t type, int occurrence, void *buffer, uint32_t *length) {
    // A null buffer is accepted with *length 0, which lets a caller learn a record's length
    // without copying anything.
    if (!length || (*length && !buffer))
        return -1;
    const uint32_t size = *length;
    if (size)
        std::memset(buffer, 0, size);
    uint64_t table;
    // The table is located before occurrence is tested, so even a call with a bad occurrence can
    // mark the table present.
    if (locate_rom_info(&table) != 0 || occurrence < 1)
        return -1;

    uint8_t window[ROM_INFO_WINDOW];
    // The first record follows directly after the four signature bytes.
    uint64_t address = table + 4;
    int seen = 0;
    for (int n = 0; n < ROM_INFO_MAX_RECORDS; ++n) {
        if (address + 2 > ROM_INFO_LIMIT) {
            if (first_time(kHeaderRange, address))
                agentlog_fprintf(stderr, "ROM information record %d at 0x%05llX lies past 1 MB; walk ended\n", n,
                                 static_cast<unsigned long long>(address));
            return -1;
        }
        // Near the top the window shrinks: at 0xFFFF0 only 16 bytes are left below 1 MB.
        const size_t visible = static_cast<size_t>(std::min<uint64_t>(ROM_INFO_WINDOW, ROM_INFO_LIMIT - address));
        if (get_system_memory(address, visible, window) != 0)
            return -1;
        const uint8_t record_type = window[0];
        const uint8_t record_length = window[1];
        // The two header bytes count too, so even with a full window a length of 254 makes 256 and
        // is too much. A record skipped here does not count as an occurrence.
        if (2u + record_length > visible) {
            // Longer than its window, or running past 1 MB: the record is
            // missing; the walk goes on after it while that stays below 1 MB.
            if (first_time(kRecordRange, address))
                agentlog_fprintf(stderr,
                                 "ROM information record %d at 0x%05llX (type %u) has %u bytes, more than the %zu "
                                 "that can be read; ignored\n",
                                 n, static_cast<unsigned long long>(address), record_type, record_length,
                                 visible - 2);
        } else if (record_type == type && ++seen == occurrence) {
            if (size)
                std::memcpy(buffer, window + 2, std::min<uint32_t>(size, record_length));
            *length = record_length;
            return 0;
        }
        // Reached for oversized records as well, so a type 0 record ends the walk whatever its
        // length.
        if (record_type == 0)
            break;
        // The step is at least 2, so an empty record still moves the walk on. A 21-byte record at
        // 0xF1244 leads to 0xF125B.
        address += 2u + record_length;
    }
    return -1;
}

int get_rom_info(uint8_t type, void *buffer, uint32_t *length) {
    return get_rom_info_record(type, 1, buffer, length);
}

int rom_info_present() {
    HwState &s = state();
    // Only the failure needs storing, because locate_rom_info has already set 1 when it finds the
    // signature.
    if (s.rom_info < 0) {
        uint64_t table;
        if (locate_rom_info(&table) != 0)
            s.rom_info = 0;
    }
    return s.rom_info;
}

const rom_info_records &read_rom_info() {
    HwState &s = state();
    if (!s.records_read) {
        s.records_read = true;
        // Discards any earlier answer; the lookups below set it back to 1 as soon as one of them
        // finds the signature.
        s.rom_info = 0;
        rom_info_records &r = s.records;
        cache_record(ROM_INFO_CACHE, r.cache, sizeof r.cache, &r.cache_len);
        cache_record(ROM_INFO_FEATURES, r.features, sizeof r.features, &r.features_len);
        cache_record(ROM_INFO_SECURITY, r.security, sizeof r.security, &r.security_len);
        cache_record(ROM_INFO_MEMORY, r.memory, sizeof r.memory, &r.memory_len);
    }
    return s.records;
}

int eisa_check() {
    HwState &s = state();
    if (s.eisa > 0) {
        uint8_t id[4];
        // Compares exactly four bytes, since the ROM text has no terminator to rely on. The
        // information table is consulted only when this test fails.
        bool eisa = get_system_memory(EISA_ID_ADDR, sizeof id, id) == 0 && std::memcmp(id, "EISA", 4) == 0;
        if (!eisa) {
            uint8_t record[32];
            uint32_t length = sizeof record;
            // length is now the record's own length, so more than 10 proves that byte 10 came from
            // the ROM and is not a cleared byte. Both bits are required: 0x50 and 0xD0 pass, 0x40
            // does not.
            eisa = get_rom_info(ROM_INFO_SYSTEM, record, &length) == 0 && length > 10 &&
                   (record[10] & 0x50) == 0x50;
        }
        s.eisa = eisa ? 0 : -1;
    }
    return s.eisa;
}

// The object is overwritten in place, so a reference obtained earlier from read_rom_info stays
// valid but shows empty records. Port privileges already granted to the process are not given
// back.
void hwlib_reset() {
    state() = HwState{};
}
