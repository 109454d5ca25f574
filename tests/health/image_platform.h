// A platform for the health agent's hardware tests: physical memory from an
// in-memory image of the F segment and a little beyond, device nodes that
// fail a set number of opens and then read from a string, and sleeps that
// are counted instead of waited. Reads and port accesses are counted too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "health_hw.h"
#include "platform.h"

namespace health_test {

using Bytes = std::vector<uint8_t>;

class ImagePlatform final : public vsx::Platform {
public:
    // Physical memory: the image starts at base; a read any byte of which
    // lies outside it fails with EIO.
    uint64_t base = 0xF0000;
    Bytes memory = Bytes(0x11000, 0);  // up to 1 MB + 4 KB
    std::set<uint64_t> failing;        // a read starting here fails (EIO)
    int phys_failures = 0;             // the first this many reads fail ...
    int phys_errno = ENOENT;           // ... with this errno
    int phys_reads = 0;

    // Device nodes: the first open_failures opens fail with ENOENT; an open
    // handle reads file from its start, at most chunk bytes a call (extra
    // bytes claimed on top when overclaim is set).
    int open_failures = 0;
    int opens = 0;
    std::string file;
    size_t chunk = SIZE_MAX;
    bool overclaim = false;

    std::vector<unsigned> sleeps;
    int port_accesses = 0;

    std::string name() const override { return "health-test"; }
    int open(const char *, int) override {
        ++opens;
        if (open_failures > 0) {
            --open_failures;
            return fail(ENOENT);
        }
        position_ = 0;
        return kHandle;
    }
    int close(int handle) override { return handle == kHandle ? 0 : fail(EBADF); }
    int ioctl(int, unsigned long, void *) override { return fail(ENOTTY); }
    ssize_t read(int handle, void *buf, size_t len) override {
        if (handle != kHandle)
            return fail(EBADF);
        const size_t n = std::min({len, chunk, file.size() - position_});
        std::memcpy(buf, file.data() + position_, n);
        position_ += n;
        return static_cast<ssize_t>(overclaim && n ? n + 1 : n);
    }
    ssize_t write(int, const void *, size_t) override { return fail(EBADF); }
    bool read_file(const char *, std::string &) override {
        errno = ENOENT;
        return false;
    }
    int read_phys(uint64_t address, void *buf, size_t len) override {
        ++phys_reads;
        if (phys_failures > 0) {
            --phys_failures;
            return fail(phys_errno);
        }
        if (failing.count(address) || address < base || address - base > memory.size() ||
            len > memory.size() - (address - base))
            return fail(EIO);
        std::memcpy(buf, memory.data() + (address - base), len);
        return 0;
    }
    int pci_config_read(int, int, int, int, void *, size_t) override { return fail(ENOENT); }
    int pci_routing_table(std::string &) override { return fail(ENOENT); }
    int iopl(int) override {
        ++port_accesses;
        return 0;
    }
    int ioperm(unsigned long, unsigned long, int) override {
        ++port_accesses;
        return 0;
    }
    uint8_t inb(uint16_t) override {
        ++port_accesses;
        return 0xFF;
    }
    void outb(uint8_t, uint16_t) override { ++port_accesses; }
    int run_command(const std::string &, std::string &) override { return -1; }
    unsigned sleep(unsigned seconds) override {
        sleeps.push_back(seconds);
        return 0;
    }
    std::time_t time() override { return 0; }

    // Writes bytes at a physical address inside the image.
    void poke(uint64_t address, const Bytes &bytes) {
        ASSERT_GE(address, base);
        ASSERT_LE(address - base + bytes.size(), memory.size());
        std::copy(bytes.begin(), bytes.end(), memory.begin() + static_cast<ptrdiff_t>(address - base));
    }

    static constexpr int kHandle = 7;

private:
    static int fail(int e) {
        errno = e;
        return -1;
    }
    size_t position_ = 0;
};

// One record of a ROM information table; length is the length byte when it
// is not data.size().
struct Record {
    uint8_t type;
    Bytes data;
    int length = -1;
};

// Puts a ROM information table at 0xF0000 + offset: the offset word at
// 0xF8026, the signature, then the records back to back. The table's
// address is returned.
inline uint64_t put_rom_table(ImagePlatform &p, const std::vector<Record> &records, uint16_t offset = 0x1000,
                              const char *signature = "!SIT") {
    const uint64_t table = health::kRomInfoSegment + offset;
    p.poke(health::kRomInfoOffsetAddr, {static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8)});
    Bytes bytes(signature, signature + 4);
    for (const Record &r : records) {
        bytes.push_back(r.type);
        bytes.push_back(static_cast<uint8_t>(r.length >= 0 ? r.length : static_cast<int>(r.data.size())));
        bytes.insert(bytes.end(), r.data.begin(), r.data.end());
    }
    p.poke(table, bytes);
    return table;
}

// Serves an ImagePlatform to the code under test for the life of a test.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = vsx::set_platform_for_tests(&platform_); }
    void TearDown() override { vsx::set_platform_for_tests(previous_); }

    ImagePlatform platform_;

private:
    vsx::Platform *previous_ = nullptr;
};

}  // namespace health_test
