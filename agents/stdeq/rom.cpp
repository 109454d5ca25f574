// ROM calls, NVRAM variables, the processor table and the cmca query.
#include "rom.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include "hwlib.h"
#include "log.h"
#include "platform.h"

namespace {

// Sends ROM calls and device queries through the platform seam and turns the answers into plain
// values. A ROM call clears a register block, loads the function number and any low-memory buffer
// addresses, goes out by ioctl, and finds its answer in the same block. NVRAM requests share one
// descriptor, ev_fd, opened on first use and then kept; the other routines that open a device
// close it before they return. Two kinds of failure stay apart: the ioctl result says whether the
// driver answered, while carry and AH say what the ROM made of the request.
constexpr int kOpenAttempts = 6;
constexpr unsigned kOpenPause = 5;      // seconds between attempts
constexpr int kCmcaAttempts = 101;
constexpr unsigned kCmcaPause = 3;

// The NVRAM layer's descriptor.
int ev_fd = -1;

// A block of low memory, released at the end of the scope.
class LowBuffer {
public:
    // A size of 0 still asks for one byte, so a null pointer can only mean that the allocation
    // failed. Callers must test ok() before they use get().
    explicit LowBuffer(size_t size) : p_(vsx::low_alloc(std::max<size_t>(size, 1))) {}
    ~LowBuffer() {
        if (p_)
            vsx::low_free(p_);
    }
    // A copy would hold the same pointer, and the block would be freed twice.
    LowBuffer(const LowBuffer &) = delete;
    LowBuffer &operator=(const LowBuffer &) = delete;
    bool ok() const { return p_ != nullptr; }
    uint8_t *get() const { return static_cast<uint8_t *>(p_); }

private:
    void *p_;
};

// Opens path up to six times, five seconds apart; -1 when every attempt
// failed.
int open_with_retries(const char *path, int flags) {
    for (int attempt = 1;; ++attempt) {
        int fd = vsx::platform().open(path, flags);
        if (fd >= 0)
            return fd;
        // Giving up before the pause means six failed attempts sleep five times, 25 seconds in
        // all.
        if (attempt == kOpenAttempts)
            return -1;
        vsx::platform().sleep(kOpenPause);
    }
}

// Closes a descriptor without disturbing errno.
void close_keep_errno(int fd) {
    // Callers report errno after closing, and close may overwrite it with its own result.
    int e = errno;
    vsx::platform().close(fd);
    errno = e;
}

// Out-of-range answers are logged once per kind and process.
enum Oddity { kNvramLength, kNvramName, kSerialCount, kTableSize, kOddities };
// Indexed by Oddity; kOddities stays last in the enum so that it gives the array its size.
bool oddity_logged[kOddities];

void log_oddity(Oddity kind, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void log_oddity(Oddity kind, const char *fmt, ...) {
    if (oddity_logged[kind])
        return;
    oddity_logged[kind] = true;
    va_list ap;
    va_start(ap, fmt);
    agentlog_vfprintf(stderr, fmt, ap);
    va_end(ap);
}

// One NVRAM request on the layer's descriptor.
int nvram_request(uint16_t function, const char *name, void *buffer, uint32_t *length) {
    // A null buffer is accepted only with a length of 0, which makes a request that carries no
    // value bytes.
    if (!name || !length || (!buffer && *length))
        return -1;
    // A failed open leaves ev_fd at -1, so the next request goes through the open attempts again.
    if (ev_fd == -1 && ev_open() != 0)
        return -1;
    // The scan stops one character past the limit, enough to tell a name that is too long without
    // reading on through an unterminated string.
    const size_t name_len = strnlen(name, ROM_NVRAM_NAME_MAX + 1);
    if (name_len == 0 || name_len > ROM_NVRAM_NAME_MAX) {
        log_oddity(kNvramName, "NVRAM variable name refused: empty or longer than %zu characters\n",
                   ROM_NVRAM_NAME_MAX);
        return -1;
    }
    const uint32_t size = *length;
    if (size > ROM_BUFFER_MAX)
        return -1;
    LowBuffer low_name(name_len + 1), low_value(size);
    if (!low_name.ok() || !low_value.ok())
        return -1;
    // The extra byte carries the terminating NUL, which the length given in ESI also counts.
    std::memcpy(low_name.get(), name, name_len + 1);
    if (size)
        std::memcpy(low_value.get(), buffer, size);

    rom_regs regs;
    rom_regs_clear(&regs);
    rom_set_word(regs.eax, function);
    rom_set_word(regs.ecx, static_cast<uint16_t>(size));
    rom_set_buffer(regs.esi, low_name.get(), static_cast<uint32_t>(name_len + 1));
    rom_set_buffer(regs.edi, low_value.get(), size);
    // When the driver itself fails, neither the caller's buffer nor *length has been changed.
    if (rom_call_on(ev_fd, &regs) != 0)
        return -1;

    if (function == ROM_NVRAM_READ) {
        const uint32_t returned = rom_word(regs.ecx);
        // ECX held the offered size on the way in and holds the ROM's length on the way out. It is
        // checked before it reaches the caller, who may use it to index the buffer: 12 returned
        // for an offer of 8 is refused.
        if (returned > size) {
            log_oddity(kNvramLength, "NVRAM variable %s: %u bytes returned for a buffer of %u\n", name, returned,
                       size);
            *length = 0;
            return -1;
        }
        if (size)
            std::memcpy(buffer, low_value.get(), size);
        *length = returned;
    }
    // Carry is tested last, so a refused read has already filled the buffer and *length. Callers
    // must not take the buffer as unchanged after -1.
    return rom_carry(regs) ? -1 : 0;
}

}  // namespace

// --- NVRAM layer -----------------------------------------------------------

int ev_open() {
    int fd = open_with_retries(CROM_DEVICE, O_RDWR);
    if (fd < 0)
        return -1;
    ev_fd = fd;
    return 0;
}

int ev_read(const char *name, void *buffer, uint32_t *length) {
    return nvram_request(ROM_NVRAM_READ, name, buffer, length);
}

int ev_write(const char *name, const void *buffer, uint32_t *length) {
    // The value travels in a copy; the caller's buffer is not written.
    return nvram_request(ROM_NVRAM_WRITE, name, const_cast<void *>(buffer), length);
}

int ev_descriptor() { return ev_fd; }

void ev_close_for_tests() {
    if (ev_fd >= 0)
        vsx::platform().close(ev_fd);
    ev_fd = -1;
}

// --- ROM calls ---------------------------------------------------------------

int rom_call_on(int fd, rom_regs *regs) { return vsx::platform().ioctl(fd, CROM_INT15_CALL, regs); }

int rom_call(rom_regs *regs) {
    int fd;
    if (open_file(CROM_DEVICE, O_RDWR, &fd) != 0)
        return -1;
    // Only the driver's result counts here; a call the ROM refused with carry still returns 0.
    int rc = rom_call_on(fd, regs);
    close_keep_errno(fd);
    return rc == 0 ? 0 : -1;
}

void rom_set_buffer(rom_reg_slot &slot, void *low_buffer, uint32_t length) {
    slot.value = vsx::low_addr(low_buffer);
    slot.pointer = 1;
    slot.length = length;
}

int read_slot_config(int fd, int slot, rom_regs *regs) {
    if (eisa_check() != 0) {
        agentlog_fprintf(stderr, "read_slot_config FAILED: eisa_ok = NOT_OK\n");
        return -1;
    }
    rom_regs_clear(regs);
    rom_set_word(regs->eax, ROM_EISA_SLOT_CONFIG);
    rom_set_low(regs->ecx, static_cast<uint8_t>(slot));
    if (rom_call_on(fd, regs) != 0) {
        // Saved first, because logging may change errno before it is printed.
        int e = errno;
        agentlog_fprintf(stderr, "vsxinventd read_slot_config FAILED: errno = %d, fd = %d - %s\n", e, fd,
                         std::strerror(e));
        return -1;
    }
    return 0;
}

// The buffer must hold ROM_EISA_FUNCTION_LEN bytes, since the whole record is copied whatever
// status AH gives. Callers check *ah before they use the record.
int read_function_config(int slot, int function, uint8_t *buffer, uint8_t *ah) {
    if (eisa_check() != 0)
        return -1;
    LowBuffer record(ROM_EISA_FUNCTION_LEN);
    if (!record.ok())
        return -1;
    rom_regs regs;
    rom_regs_clear(&regs);
    rom_set_word(regs.eax, ROM_EISA_FUNCTION_CONFIG);
    rom_set_low(regs.ecx, static_cast<uint8_t>(slot));
    rom_set_high(regs.ecx, static_cast<uint8_t>(function));
    // Address only: the driver knows how long this function's record is.
    regs.esi.value = vsx::low_addr(record.get());
    if (rom_call(&regs) != 0)
        return -1;
    std::memcpy(buffer, record.get(), ROM_EISA_FUNCTION_LEN);
    *ah = rom_ah(regs);
    return 0;
}

int read_system_serial(char *out, size_t cap) {
    if (!out || cap == 0)
        return -1;
    // Set before anything can fail, so out is a valid empty string on the later error returns too.
    out[0] = '\0';
    int fd;
    if (open_file(CROM_DEVICE, O_RDWR, &fd) != 0) {
        agentlog_fprintf(stderr, "System Identification Number - cannot open device %s\n", CROM_DEVICE);
        return -1;
    }
    LowBuffer low(ROM_SERIAL_LEN);
    if (!low.ok()) {
        vsx::platform().close(fd);
        return -1;
    }
    rom_regs regs;
    rom_regs_clear(&regs);
    rom_set_word(regs.eax, ROM_SYSTEM_SERIAL);
    rom_set_buffer(regs.esi, low.get(), ROM_SERIAL_LEN);
    int rc = rom_call_on(fd, &regs);
    close_keep_errno(fd);
    if (rc != 0) {
        int e = errno;
        agentlog_fprintf(stderr, "ERRNO = %d - ", e);
        std::fprintf(stderr, "System Identification Number - INT 15 command failed: %s\n", std::strerror(e));
        return -1;
    }
    if (rom_carry(regs)) {
        if (rom_ah(regs) == ROM_RC_NOT_SUPPORTED)
            agentlog_fprintf(stderr, "Read Serial Number - INT 15 command not supported on this machine\n");
        return -1;
    }
    // The first byte is a signed count and the text follows it. A byte of 0x80 reads as -128 and
    // yields the empty string, not 128 characters.
    const int count = static_cast<int8_t>(low.get()[0]);
    if (count <= 0)
        return 0;
    if (static_cast<size_t>(count) > ROM_SERIAL_MAX_CHARS) {
        log_oddity(kSerialCount, "System Identification Number - count %d beyond the %zu-character buffer\n", count,
                   ROM_SERIAL_MAX_CHARS);
        return -1;
    }
    // A small buffer truncates the text: a count of 16 with cap 9 copies 8 characters and leaves
    // room for the NUL.
    const size_t n = std::min(static_cast<size_t>(count), cap - 1);
    std::memcpy(out, low.get() + 1, n);
    out[n] = '\0';
    return 0;
}

int read_isa_system_id(uint16_t *bx, uint16_t *cx) {
    // eisa_check returns 0 on an EISA machine, so this test is the reverse of the one in the EISA
    // calls.
    if (eisa_check() == 0)
        return -1;
    int fd;
    if (open_file(CROM_DEVICE, O_RDWR, &fd) != 0) {
        agentlog_fprintf(stderr, "ISA System ID - cannot open device %s\n", CROM_DEVICE);
        return -1;
    }
    rom_regs regs;
    rom_regs_clear(&regs);
    rom_set_word(regs.eax, ROM_ISA_SYSTEM_ID);
    int rc = rom_call_on(fd, &regs);
    close_keep_errno(fd);
    if (rc != 0 || rom_carry(regs)) {
        agentlog_fprintf(stderr, "ISA System ID - INT 15 command failed\n");
        return -1;
    }
    *bx = rom_word(regs.ebx);
    *cx = rom_word(regs.ecx);
    return 0;
}

// --- NVRAM wrappers ----------------------------------------------------------

int write_form_factor(int value) {
    uint8_t cim[2] = {0, 0};
    uint32_t length = sizeof cim;
    // A read refused with carry may have put bytes into cim, so they are cleared before the bit is
    // set.
    if (ev_read("VXHCIM", cim, &length) != 0)
        std::memset(cim, 0, sizeof cim);
    // The other bits are kept: with byte 0 at 0x04, form factor 7 writes 0x05, and another value
    // turns 0x05 back into 0x04.
    if (value == 7)
        cim[0] |= 0x01;
    else
        cim[0] &= static_cast<uint8_t>(~0x01);
    // The read may have changed length, and the write must again send both bytes.
    length = sizeof cim;
    return ev_write("VXHCIM", cim, &length);
}

int read_vxhcpf(void *buffer, uint32_t *length) { return ev_read("VXHCPF", buffer, length); }

int read_vxhcsm(void *buffer, uint32_t *length) { return ev_read("VXHCSM", buffer, length); }

// --- Processor table and threshold reporting ----------------------------------

int read_processor_table(processor_table_answer *answer) {
    int fd;
    if (open_file(CROM_DEVICE, O_RDONLY, &fd) != 0)
        return -1;
    LowBuffer table(PROCESSOR_TABLE_BUFFER);
    if (!table.ok()) {
        vsx::platform().close(fd);
        return -1;
    }
    // The request starts with a tagged header at the front of the buffer, so it must be in place
    // before the ioctl.
    crom_cpu_table_hdr hdr{CROM_CPU_TABLE_TAG, {'C', 'P', 'U', '\0'}};
    std::memcpy(table.get(), &hdr, sizeof hdr);
    // The size field works both ways: it offers the buffer's capacity and comes back as the number
    // of bytes returned.
    crom_cpu_table_req req{vsx::low_addr(table.get()), PROCESSOR_TABLE_BUFFER};
    int rc = vsx::platform().ioctl(fd, CROM_GET_CPU_TABLE, &req);
    close_keep_errno(fd);
    if (rc < 0)
        return -1;
    if (req.size > PROCESSOR_TABLE_BUFFER) {
        log_oddity(kTableSize, "crom: processor table of %u bytes is beyond its %u-byte buffer\n", req.size,
                   PROCESSOR_TABLE_BUFFER);
        return -1;
    }
    answer->size = req.size;
    // Only the part beyond whole pages is counted: 348 bytes leave 28 after one page of 320, which
    // makes 2 entries of 14.
    answer->count = static_cast<uint32_t>((req.size % CROM_CPU_TABLE_PAGE) / CROM_CPU_ENTRY_LEN);
    return 0;
}

// The high four bits are ignored: 0x21 and 0x03 give true, while 0x10 and 0x03 give false because
// the first low half is 0.
bool cmca_threshold_available(const uint8_t status[2]) { return (status[0] & 0x0F) != 0 && (status[1] & 0x0F) != 0; }

// May block for long: 101 failed requests sleep 100 times, 300 seconds in all. A device that does
// not open is not retried and gives 1 at once.
int cmca_threshold_state() {
    int fd = vsx::platform().open(CMCA_DEVICE, O_RDONLY);
    if (fd < 0)
        return 1;
    uint8_t status[2] = {0, 0};
    bool answered = false;
    for (int attempt = 1; attempt <= kCmcaAttempts; ++attempt) {
        if (vsx::platform().ioctl(fd, CMCA_GET_STATUS, status) == 0) {
            answered = true;
            break;
        }
        // No pause follows the last attempt, as nothing is left to wait for.
        if (attempt < kCmcaAttempts)
            vsx::platform().sleep(kCmcaPause);
    }
    vsx::platform().close(fd);
    return answered && cmca_threshold_available(status) ? 2 : 1;
}
