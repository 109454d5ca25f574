/*
 * Sends fixed SCSI commands to the open node and decodes the replies into identity texts, sizes,
 * states and counters. Each query goes through scsi_send, which puts the command into the one
 * shared block; the reply is then read from the same data bytes. A reply must therefore be decoded
 * or copied before the next send, and scsi_fd must be set before the first. The log page parsers
 * touch no shared state: they work on the bytes and the received length given to them.
 */
#include "scsi_cmd.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform.h"

int scsi_fd = -1;
scsi_passthru_block scsi_block{};

namespace {

constexpr uint8_t kInquiry[] = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
constexpr uint8_t kVendorPage[] = {0x12, 0x01, 0xCC, 0x00, 0x24, 0x00};
constexpr uint8_t kSerialPage[] = {0x12, 0x01, 0x80, 0x00, 0x40, 0x00};
constexpr uint8_t kCapacity[] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kModeSense[] = {0x1A, 0x00, 0x1C, 0x00, 0x0C, 0x00};
constexpr uint8_t kLog3E[] = {0x4D, 0x00, 0x7E, 0, 0, 0, 0, 0, 0xFF, 0x40};
constexpr uint8_t kLog02[] = {0x4D, 0x00, 0x42, 0, 0, 0, 0, 0, 0xFF, 0x00};
constexpr uint8_t kLog03[] = {0x4D, 0x00, 0x43, 0, 0, 0, 0, 0, 0xFF, 0x00};
constexpr uint32_t kLogLength = 255;

// Log requests also accept the residual result; the other commands accept only 0.
bool log_ok(int r)
{
    return r == 0 || r == SCSI_LOG_SENSE_RESIDUAL;
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Copies n bytes and cuts the text at its first blank (or NUL).
void cut_copy(char *out, size_t cap, const uint8_t *from, size_t n)
{
    // Zeroing first and copying at most cap - 1 bytes keeps the last byte NUL. A field that starts
    // with a blank becomes empty.
    std::memset(out, 0, cap);
    std::memcpy(out, from, std::min(n, cap - 1));
    for (size_t i = 0; i < cap; ++i)
        if (out[i] == ' ') {
            out[i] = '\0';
            break;
        }
}

}  // namespace

int scsi_send(const uint8_t *cdb, size_t cdb_len, uint32_t outlen)
{
    // inlen counts data bytes sent after the command: none for a read.
    scsi_block.inlen = 0;
    scsi_block.outlen = std::min<uint32_t>(outlen, SCSI_PASSTHRU_DATA);
    std::memcpy(scsi_block.data, cdb, std::min(cdb_len, SCSI_PASSTHRU_DATA));
    return vsx::platform().ioctl(scsi_fd, SCSI_IOCTL_SEND_COMMAND, &scsi_block);
}

int do_inquiry(scsi_identity &out)
{
    const int r = scsi_send(kInquiry, sizeof kInquiry, 96);
    if (r != 0) {
        std::fprintf(stderr, "do_inquiry failed : status = %d fd = %d\n", r, scsi_fd);
        // name is not cleared here, so after a failure it holds whatever the caller put there.
        std::memset(out.vendor, 0, sizeof out.vendor);
        std::memset(out.product, 0, sizeof out.product);
        std::memset(out.rev, 0, sizeof out.rev);
        return r;
    }
    const uint8_t *d = scsi_block.data;
    // The low five bits are the peripheral device type; 1 is a tape.
    const uint8_t type = d[0] & 0x1F;
    cut_copy(out.vendor, sizeof out.vendor, d + 8, 8);
    cut_copy(out.product, sizeof out.product, d + 16, 16);
    cut_copy(out.rev, sizeof out.rev, d + 32, 4);
    if (type == 1) {
        // The texts are already copied out, so the block can be reused. d still points at its data
        // and reads the vendor page after the next send.
        std::memset(scsi_block.data, 0, 104 - 8);
        std::memset(&scsi_block, 0, 8);
        const int p = scsi_send(kVendorPage, sizeof kVendorPage, 36);
        if (p == 0) {
            std::memset(out.name, 0, sizeof out.name);
            std::memcpy(out.name, d + 8, 8);
            std::memcpy(out.name + 8, d + 16, 16);
        } else {
            // Only name is lost: the function still returns the first request's 0.
            std::fprintf(stderr, "do_inquiry for VDN Page failed : status = %d fd = %d\n", p, scsi_fd);
        }
    }
    return r;
}

int read_serial(char serial[17])
{
    if (scsi_send(kSerialPage, sizeof kSerialPage, 64) != 0)
        return -1;
    std::memcpy(serial, scsi_block.data + 4, 16);
    serial[16] = '\0';
    return 0;
}

int32_t capacity_mb(uint32_t last_lba, uint32_t block_length)
{
    // The product needs 64 bits: 8388608 x 512 is 2^32, which gives 4096 here but would wrap to 0
    // in 32 bits.
    const uint64_t mb = (uint64_t{last_lba} * block_length) >> 20;
    return static_cast<int32_t>(std::min<uint64_t>(mb, INT32_MAX));
}

int read_capacity(int32_t &size_mb)
{
    if (scsi_send(kCapacity, sizeof kCapacity, 8) != 0)
        return -1;
    size_mb = capacity_mb(be32(scsi_block.data), be32(scsi_block.data + 4));
    return 0;
}

void read_prefail(int32_t &value)
{
    // Set before the request, so a failed one also reports 2.
    value = 2;
    if (scsi_send(kModeSense, sizeof kModeSense, 12) == 0 && (scsi_block.data[2] & 0x08) == 0)
        value = 3;
}

int log_param_find(const uint8_t *page, size_t received, uint8_t code, size_t &length)
{
    length = 0;
    if (received < 4)
        return -1;
    // Bytes 2 and 3 count what follows the 4-byte page header: a count of 12 ends the page at 16,
    // or at received if that is less.
    const size_t end = std::min<size_t>(received, 4 + (size_t{page[2]} << 8 | page[3]));
    size_t at = 4;
    while (at + 4 <= end) {
        const size_t n = page[at + 3];
        // The first match wins, and the code's high byte is ignored.
        if (page[at + 1] == code) {
            if (at + 4 + n > end)
                return -1;  // the value would run past the bytes received
            length = n;
            return static_cast<int>(at + 4);
        }
        // Even an empty parameter advances by its 4-byte header, so the loop ends.
        at += 4 + n;
    }
    return -1;
}

int32_t log_param_value(const uint8_t *page, size_t received, uint8_t code)
{
    size_t n = 0;
    const int at = log_param_find(page, received, code, n);
    if (at < 0)
        return -1;
    const uint8_t *v = page + at;
    if (n >= 1 && n <= 4) {
        uint32_t x = 0;
        for (size_t i = 0; i < n; ++i)
            x = x << 8 | v[i];
        return static_cast<int32_t>(x);
    }
    if (n == 8)
        return static_cast<int32_t>(be32(v));
    // A parameter that is present but empty also gives 0, unlike a missing one.
    return 0;
}

int32_t counter_add(int32_t a, int32_t b)
{
    if (a == -1 || b == -1)
        return a;
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void tape_condition_bits(uint8_t v, int32_t &condition, int32_t &clean_repl, int32_t &clean_req)
{
    // The two tests are independent, and condition is only ever raised to 3, otherwise left as
    // passed in. 0x05 sets both cleaning values to 2; 0 sets both to 3.
    if (v & 0x01) {
        condition = 3;
        clean_repl = 2;
    } else {
        clean_repl = 3;
    }
    if (v & 0x06) {
        condition = 3;
        clean_req = 2;
    } else {
        clean_req = 3;
    }
}

int read_tape_condition(int32_t &condition, int32_t &clean_repl, int32_t &clean_req)
{
    uint8_t page[256] = {};
    if (!log_ok(scsi_send(kLog3E, sizeof kLog3E, kLogLength)))
        return -1;
    std::memcpy(page, scsi_block.data, kLogLength);
    size_t n = 0;
    const int at = log_param_find(page, kLogLength, 1, n);
    // With no value bytes, page[at] would not belong to this parameter.
    if (at < 0 || n == 0)
        return -1;
    tape_condition_bits(page[at], condition, clean_repl, clean_req);
    return 0;
}

void read_tape_counters(tape_counters &c)
{
    if (log_ok(scsi_send(kLog02, sizeof kLog02, kLogLength))) {
        const uint8_t *p = scsi_block.data;
        c.rewrites = log_param_value(p, kLogLength, 2);
        c.total_errors = log_param_value(p, kLogLength, 3);
        c.total_bytes = log_param_value(p, kLogLength, 5);
        c.total_uncorrectable = log_param_value(p, kLogLength, 6);
    }
    if (log_ok(scsi_send(kLog03, sizeof kLog03, kLogLength))) {
        const uint8_t *p = scsi_block.data;
        c.rereads = log_param_value(p, kLogLength, 2);
        // Page 03 adds to the totals of page 02. A total still at -1 stays -1, whatever page 03
        // holds.
        c.total_errors = counter_add(c.total_errors, log_param_value(p, kLogLength, 3));
        c.total_bytes = counter_add(c.total_bytes, log_param_value(p, kLogLength, 5));
        c.total_uncorrectable = counter_add(c.total_uncorrectable, log_param_value(p, kLogLength, 6));
        // Must follow the sums above: errors 5 + 3 and uncorrectable 1 + 2 give 8 and 3, so
        // total_errors ends at 11.
        c.total_errors = counter_add(c.total_errors, c.total_uncorrectable);
    }
}
