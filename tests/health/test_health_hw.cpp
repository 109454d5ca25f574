// The health agent's hardware library over an in-memory image: the ROM
// information table walk and its bounds, physical memory that cannot be
// opened or read, device opens with retries, reads at an offset, and the
// inert port primitives.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "health_hw.h"
#include "image_platform.h"

namespace {

using health_test::Bytes;
using health_test::ImageTest;
using health_test::put_rom_table;
using health_test::Record;

// Values count up from first and wrap modulo 256, so a misplaced or dropped byte shows up in a
// comparison. sequence(3, 0x10) gives 0x10, 0x11, 0x12.
Bytes sequence(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// n records of a type no case asks for, then one of type 12.
std::vector<Record> after_fillers(int n) {
    // The fillers' type must be neither 0, which would end the walk, nor 12. The count decides the
    // place of the wanted record: 15 fillers make it the sixteenth, which is still found, and 16
    // make it the seventeenth, which is not.
    std::vector<Record> records(static_cast<size_t>(n), Record{1, {0xEE, 0xEE}});
    records.push_back({12, sequence(8, 0x40)});
    return records;
}

// A buffer of size bytes and guard bytes after it, all 0xAA beforehand; the
// guard must come back untouched.
constexpr size_t kGuard = 4;
// Nonzero on purpose: the cases expect zeros wherever no data was copied, so a buffer that was
// never cleared differs from one that was.
constexpr uint8_t kFill = 0xAA;

class RomInfo : public ImageTest {
protected:
    struct Outcome {
        int result;
        uint32_t length;
        Bytes buffer;  // the size bytes handed over
    };
    // length goes in as the buffer's capacity and comes back as the record's own length, which may
    // be larger than size. The guard is checked on every call, failing ones included, and then cut
    // off so that callers compare only the bytes they handed over.
    Outcome find(uint8_t type, uint32_t size) {
        Bytes buffer(size + kGuard, kFill);
        uint32_t length = size;
        int result = health::rom_info_find(type, buffer.data(), &length);
        for (size_t i = size; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], kFill) << "byte " << i << " past the buffer was written";
        buffer.resize(size);
        return {result, length, buffer};
    }
};

TEST_F(RomInfo, WalkAndCopy) {
    Bytes long_record = sequence(20, 1);
    Bytes window_record = sequence(255, 0);
    // A record is read through a window of 255 bytes that includes its two header bytes, type and
    // length. Of 255 data bytes only 255 - 2 = 253 arrive; the rest of the 300-byte buffer stays
    // zero, although the reported length is still 255.
    Bytes shown_by_window = sequence(253, 0);
    shown_by_window.resize(300, 0);
    struct Case {
        const char *name;
        std::vector<Record> records;
        uint8_t type;
        uint32_t size;
        int result;
        uint32_t length;  // *length afterwards
        Bytes buffer;     // zeros beyond what is given
        const char *signature = "!SIT";
    };
    // On success length is what the record claims, not what was copied: 20 for a 20-byte record in
    // an 8-byte buffer, 3 for a 3-byte one. When nothing is found it keeps the capacity passed in,
    // 8. Type 0 ends the walk only after the comparison, so a search for type 0 itself can
    // succeed.
    const Case cases[] = {
        {"first record", {{12, sequence(8, 0x10)}}, 12, 8, 0, 8, sequence(8, 0x10)},
        {"after others", {{5, {1, 2, 3, 4}}, {7, sequence(11, 0)}, {12, sequence(8, 0x10)}}, 12, 8, 0, 8,
         sequence(8, 0x10)},
        {"first of two", {{12, {1, 1, 1, 1}}, {12, {2, 2, 2, 2}}}, 12, 4, 0, 4, {1, 1, 1, 1}},
        {"first record of type 0 ends the walk", {{0, {9, 9}}, {12, sequence(8, 0x10)}}, 12, 8, -1, 8, {}},
        {"type 0 ends the walk later", {{5, {1}}, {0, {}}, {12, sequence(8, 0x10)}}, 12, 8, -1, 8, {}},
        {"a record of type 0 is compared", {{5, {1}}, {0, {7, 8}}}, 0, 4, 0, 2, {7, 8}},
        {"sixteenth record", after_fillers(15), 12, 8, 0, 8, sequence(8, 0x40)},
        {"seventeenth record", after_fillers(16), 12, 8, -1, 8, {}},
        {"longer than the buffer", {{12, long_record}}, 12, 8, 0, 20, sequence(8, 1)},
        {"shorter than the buffer", {{12, {5, 6, 7}}}, 12, 8, 0, 3, {5, 6, 7}},
        {"empty record", {{12, {}}}, 12, 8, 0, 0, {}},
        {"zero-sized buffer", {{12, {5, 6, 7}}}, 12, 0, 0, 3, {}},
        {"length byte past the window", {{12, window_record}}, 12, 300, 0, 255, shown_by_window},
        {"not there", {{5, {1}}, {7, {2}}}, 12, 8, -1, 8, {}},
        {"bad signature", {{12, sequence(8, 0x10)}}, 12, 8, -1, 8, {}, "!SIX"},
        {"signature in the other order", {{12, sequence(8, 0x10)}}, 12, 8, -1, 8, {}, "TIS!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one image, so the bytes of a longer earlier table could otherwise lie
        // behind a shorter one and be walked as records.
        platform_.memory.assign(platform_.memory.size(), 0);
        put_rom_table(platform_, c.records, 0x1000, c.signature);
        Bytes want = c.buffer;
        // Padding with zeros states the clearing rule: a short record leaves zeros after its data,
        // and a failed search, with an empty expectation, leaves the whole buffer zero.
        want.resize(c.size, 0);
        Outcome got = find(c.type, c.size);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.buffer, want);
    }
}

// Where the table or a record cannot be read, or there is no table: -1, the
// buffer cleared, *length unchanged.
TEST_F(RomInfo, TableNotReadable) {
    struct Case {
        const char *name;
        uint16_t offset;
        uint64_t failing;  // a read starting here fails
    };
    const uint64_t table = health::kRomInfoSegment + 0x2000;
    // The record addresses follow from the layout: 4 signature bytes, then 2 header bytes plus
    // data for each record. The first record takes 2 + 1 = 3 bytes and the second 2 + 2 = 4, so
    // the third starts at table + 11.
    const Case cases[] = {
        {"offset word", 0x2000, health::kRomInfoOffsetAddr},
        {"signature", 0x2000, table},
        {"first record", 0x2000, table + 4},
        {"third record", 0x2000, table + 4 + 3 + 4},
        // The highest offset puts the signature across 1 MB, where the
        // image (physical memory) ends.
        {"top of the segment", 0xFFFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform_.memory.assign(platform_.memory.size(), 0);
        // Memory is indexed from base, so this size makes the image end exactly at the limit, and
        // a read crossing it fails.
        platform_.memory.resize(health::kRomInfoLimit - platform_.base);
        put_rom_table(platform_, {{5, {1}}, {7, {1, 2}}, {12, sequence(8, 0x10)}}, 0x2000);
        // The word is stored low byte first, 0x2000 as 00 20. It has to be written after the table
        // is placed, so that the case's offset is the one in force.
        platform_.poke(health::kRomInfoOffsetAddr, {static_cast<uint8_t>(c.offset), static_cast<uint8_t>(c.offset >> 8)});
        platform_.failing = {c.failing};
        Outcome got = find(12, 8);
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.length, 8u);
        EXPECT_EQ(got.buffer, Bytes(8, 0));
        // A failed read is final here; only memory that cannot be opened is worth waiting for.
        EXPECT_TRUE(platform_.sleeps.empty());
    }
}

// The highest table the offset word can place: its signature ends at 1 MB
// and its records are read from the memory above.
TEST_F(RomInfo, TableAtTopOfSegment) {
    // 0xFFFC + 4 = 0x10000, so the signature just fits inside the segment and the first record
    // begins right behind it. The limit therefore binds the signature, not the records.
    put_rom_table(platform_, {{5, {1, 2, 3, 4}}, {12, sequence(8, 0x10)}}, 0xFFFC);
    Outcome got = find(12, 8);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.buffer, sequence(8, 0x10));
}

// Physical memory that cannot be opened at all costs five 5-second sleeps
// at the first read, after which the walk gives up.
TEST_F(RomInfo, PhysicalMemoryMissing) {
    put_rom_table(platform_, {{12, sequence(8, 0x10)}});
    platform_.phys_failures = INT_MAX;
    Outcome got = find(12, 8);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.buffer, Bytes(8, 0));
    // One first attempt and five retries, with a sleep between attempts. Reading on to the next
    // address after that would repeat the whole wait.
    EXPECT_EQ(platform_.phys_reads, 6);
    EXPECT_EQ(platform_.sleeps, std::vector<unsigned>(5, 5));
}

TEST_F(RomInfo, NullArguments) {
    put_rom_table(platform_, {{12, sequence(8, 0x10)}});
    uint32_t length = 8;
    EXPECT_EQ(health::rom_info_find(12, nullptr, &length), -1);
    uint8_t buffer[8];
    EXPECT_EQ(health::rom_info_find(12, buffer, nullptr), -1);
    // Checked before the next call, which does read: the null arguments above are refused before
    // physical memory is touched.
    EXPECT_EQ(platform_.phys_reads, 0);
    // With a capacity of zero a null buffer is allowed, which lets a caller ask for a record's
    // length before providing space.
    length = 0;
    EXPECT_EQ(health::rom_info_find(12, nullptr, &length), 0);
    EXPECT_EQ(length, 8u);
}

using PhysMem = ImageTest;

// Failures that say physical memory cannot be opened are retried; a read
// that fails is not. A failure leaves the buffer cleared.
TEST_F(PhysMem, RetriesOnlyWhatCannotBeOpened) {
    struct Case {
        const char *name;
        int failures;
        int error;
        int result;
        int reads;
        size_t sleeps;
    };
    // ENOENT, EPERM and ENXIO count as unable to open and are retried up to five times; EIO and
    // EINVAL end the call at the first read. Two failures followed by success cost three reads and
    // two sleeps.
    const Case cases[] = {
        {"read at once", 0, 0, 0, 1, 0},
        {"missing, then there", 2, ENOENT, 0, 3, 2},
        {"missing", INT_MAX, ENOENT, -1, 6, 5},
        {"refused", INT_MAX, EPERM, -1, 6, 5},
        {"no such device", INT_MAX, ENXIO, -1, 6, 5},
        {"read fails", INT_MAX, EIO, -1, 1, 0},
        {"bad address", INT_MAX, EINVAL, -1, 1, 0},
    };
    platform_.poke(0xF0010, {1, 2, 3, 4});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform_.phys_failures = c.failures;
        platform_.phys_errno = c.error;
        platform_.phys_reads = 0;
        platform_.sleeps.clear();
        // Preset to nonzero so that clearing on failure is visible.
        uint8_t buffer[4] = {9, 9, 9, 9};
        EXPECT_EQ(health::ReadPhysMem(0xF0010, sizeof buffer, buffer), c.result);
        const Bytes want = c.result == 0 ? Bytes{1, 2, 3, 4} : Bytes(4, 0);
        EXPECT_EQ(Bytes(buffer, buffer + 4), want);
        EXPECT_EQ(platform_.phys_reads, c.reads);
        EXPECT_EQ(platform_.sleeps, std::vector<unsigned>(c.sleeps, 5));
        // errno must still hold the read's error when the call returns, so neither the sleeps nor
        // the clearing may disturb it.
        if (c.result != 0) {
            EXPECT_EQ(errno, c.error);
        }
    }
    // The last case leaves reads failing, so a request for zero bytes succeeds without depending
    // on one.
    EXPECT_EQ(health::ReadPhysMem(0xF0010, 0, nullptr), 0);
    EXPECT_EQ(health::ReadPhysMem(0xF0010, 4, nullptr), -1);
}

using DeviceNode = ImageTest;

TEST_F(DeviceNode, OpenRetries) {
    struct Case {
        int failures;
        int result;
        int opens;
        size_t sleeps;
    };
    // Six attempts are the limit: five failures still succeed on the sixth, while six or a hundred
    // both give up after six opens and five sleeps.
    const Case cases[] = {{0, 0, 1, 0}, {1, 0, 2, 1}, {5, 0, 6, 5}, {6, -1, 6, 5}, {100, -1, 6, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failures);
        platform_.open_failures = c.failures;
        platform_.opens = 0;
        platform_.sleeps.clear();
        // 99 is neither outcome, so the check below proves that fd is written on failure too, as
        // -1.
        int fd = 99;
        EXPECT_EQ(health::open_file("/dev/vdnhealth/crom", O_RDONLY, &fd), c.result);
        EXPECT_EQ(fd, c.result == 0 ? health_test::ImagePlatform::kHandle : -1);
        EXPECT_EQ(platform_.opens, c.opens);
        EXPECT_EQ(platform_.sleeps, std::vector<unsigned>(c.sleeps, health::kOpenRetrySeconds));
    }
    int fd = 99;
    EXPECT_EQ(health::open_file(nullptr, O_RDONLY, &fd), -1);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(health::open_file("/dev/mem", O_RDONLY, nullptr), -1);
}

TEST_F(DeviceNode, ReadAtOffset) {
    // The filler is exactly 2000 bytes long, so "tail" starts at offset 2000 and any x in the
    // result means the skip fell short.
    std::string big(2000, 'x');
    big += "tail";
    struct Case {
        const char *name;
        std::string file;
        size_t chunk;
        bool overclaim;
        off_t offset;
        size_t length;
        int result;
        std::string bytes;
    };
    // The read is all or nothing: 6 + 4 = 10 ends exactly at the end of the file and succeeds,
    // while 8 + 4 = 12 fails although two bytes were available. A read claiming more bytes than
    // were asked for is an error, not progress.
    const Case cases[] = {
        {"whole", "0123456789", SIZE_MAX, false, 0, 10, 0, "0123456789"},
        {"at an offset", "0123456789", SIZE_MAX, false, 3, 4, 0, "3456"},
        {"short reads", "0123456789", 1, false, 3, 4, 0, "3456"},
        {"offset beyond several chunks", big, 300, false, 2000, 4, 0, "tail"},
        {"up to the end", "0123456789", SIZE_MAX, false, 6, 4, 0, "6789"},
        {"past the end", "0123456789", SIZE_MAX, false, 8, 4, -1, ""},
        {"offset past the end", "0123456789", SIZE_MAX, false, 20, 1, -1, ""},
        {"nothing wanted", "0123456789", SIZE_MAX, false, 0, 0, 0, ""},
        {"negative offset", "0123456789", SIZE_MAX, false, -1, 1, -1, ""},
        {"more than asked claimed", "0123456789", 2, true, 0, 4, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform_.file = c.file;
        platform_.chunk = c.chunk;
        platform_.overclaim = c.overclaim;
        int fd;
        // Fatal on failure, because fd would be uninitialised in the call below.
        ASSERT_EQ(health::open_file("node", O_RDONLY, &fd), 0);
        std::string buffer(c.length + kGuard, '#');
        EXPECT_EQ(health::read_buf(fd, c.offset, c.length, buffer.data()), c.result);
        // Holds for failing cases too, including the one where the read overclaims.
        EXPECT_EQ(buffer.substr(c.length), std::string(kGuard, '#'));
        // After a failure the buffer's contents are left open, unlike ReadPhysMem, which clears
        // them.
        if (c.result == 0) {
            EXPECT_EQ(buffer.substr(0, c.length), c.bytes);
        }
    }
}

using Ports = ImageTest;

TEST_F(Ports, Inert) {
    uint8_t value = 0x5A;
    // The read reports success but stores nothing, so a caller finds its own earlier value in
    // place.
    EXPECT_EQ(health::read_port(0xC63, &value), 0);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(health::write_port(0xC64, &value), 0);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(platform_.port_accesses, 0);
}

}  // namespace
