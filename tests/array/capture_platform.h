// A platform for the array agent's module tests: it records every driver
// request with the bytes of its argument and answers pass-through requests
// from a table of replies, with a chosen result and command status.
#pragma once

#include <sys/array_cmd.h>
#include <sys/vrqif.h>
#include <sys/xra.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform.h"

struct CapturedRequest {
    unsigned long number;
    std::string head;   // xra: the 272-byte head; vrqif: the 84-byte request
    std::string data;   // the buffer as the driver saw it
    bool block_in_low_memory = false;  // the whole xra block, or the vrqif buffer
};

class CapturePlatform : public vsx::Platform {
public:
    // Reply bytes by command code (shorter replies are zero-padded).
    std::map<uint8_t, std::string> replies;
    int result = 0;          // of every pass-through request
    uint16_t status = 0;     // vrqif command status
    int pci_result = -1;     // PCI information and driver version requests
    std::vector<CapturedRequest> requests;
    // Length of the data buffer of an xra command (the block has no length).
    std::function<uint32_t(uint8_t)> xra_length;

    std::string name() const override { return "capture"; }
    int open(const char *, int) override { return 3; }
    int close(int) override { return 0; }
    int ioctl(int, unsigned long request, void *arg) override
    {
        CapturedRequest r{request, {}, {}};
        if (request == XRAPASSTHRU) {
            auto *bytes = static_cast<uint8_t *>(arg);
            const uint32_t len = xra_length(bytes[0]);
            r.head.assign(reinterpret_cast<char *>(bytes), XRA_DATA_OFFSET);
            r.data.assign(reinterpret_cast<char *>(bytes) + XRA_DATA_OFFSET, len + XRA_TAIL_BYTES);
            const uintptr_t at = reinterpret_cast<uintptr_t>(arg);
            r.block_in_low_memory = at <= UINT32_MAX && vsx::low_range_ok(static_cast<uint32_t>(at), len + XRA_BLOCK_EXTRA);
            requests.push_back(r);
            if (result == 0)
                answer(bytes[0], bytes + XRA_DATA_OFFSET, len);
            return result;
        }
        if (request == VRQIF_PASSTHRU) {
            auto *req = static_cast<vrqif_passthru_req *>(arg);
            r.head.assign(static_cast<char *>(arg), sizeof *req);
            r.block_in_low_memory = vsx::low_range_ok(req->buffer, req->buffer_size);
            if (r.block_in_low_memory)
                r.data.assign(static_cast<char *>(vsx::low_ptr(req->buffer)), req->buffer_size);
            requests.push_back(r);
            req->status = status;
            if (result == 0 && r.block_in_low_memory && (req->request >> 6) == VRQIF_DIR_FROM_CONTROLLER)
                answer(req->cdb[6], static_cast<uint8_t *>(vsx::low_ptr(req->buffer)), req->buffer_size);
            return result;
        }
        requests.push_back(r);
        errno = EIO;
        return pci_result;
    }
    ssize_t read(int, void *, size_t) override { return -1; }
    ssize_t write(int, const void *, size_t) override { return -1; }
    bool read_file(const char *, std::string &) override { return false; }
    int read_phys(uint64_t, void *, size_t) override { return -1; }
    int pci_config_read(int, int, int, int, void *, size_t) override { errno = ENOENT; return -1; }
    int pci_routing_table(std::string &) override { errno = ENOENT; return -1; }
    int iopl(int) override { return 0; }
    int ioperm(unsigned long, unsigned long, int) override { return 0; }
    uint8_t inb(uint16_t) override { return 0xFF; }
    void outb(uint8_t, uint16_t) override {}
    int run_command(const std::string &, std::string &) override { return -1; }
    unsigned sleep(unsigned) override { return 0; }
    std::time_t time() override { return 0; }

    size_t count_of(uint8_t command) const
    {
        size_t n = 0;
        for (const CapturedRequest &r : requests)
            if (command_of(r) == command)
                ++n;
        return n;
    }
    static uint8_t command_of(const CapturedRequest &r)
    {
        if (r.number == XRAPASSTHRU)
            return static_cast<uint8_t>(r.head[0]);
        if (r.number == VRQIF_PASSTHRU)
            return static_cast<uint8_t>(r.head[12 + 6]);
        return 0;
    }

private:
    void answer(uint8_t command, uint8_t *into, uint32_t len)
    {
        std::string reply = replies.count(command) ? replies[command] : std::string();
        reply.resize(len, '\0');
        std::memcpy(into, reply.data(), len);
    }
};

// Installs a platform for one test and restores the previous one.
class PlatformScope {
public:
    explicit PlatformScope(vsx::Platform *p) : previous_(vsx::set_platform_for_tests(p)) {}
    ~PlatformScope() { vsx::set_platform_for_tests(previous_); }

private:
    vsx::Platform *previous_;
};
