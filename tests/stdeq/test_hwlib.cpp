// The inventory's hardware access library against the simulated server:
// the ROM information table walk and its bounds, the records kept per
// process, the EISA check, CMOS and port access with a refused privilege,
// device opens with retries and physical memory reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hwlib.h"
#include "platform.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty string and no error. A log that was never written
// therefore counts as zero matches, which the tests rely on when they expect no requests.
std::string read_text(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". Needles that could be the start of a longer log entry should therefore carry
// their own ending, such as the newline.
int count(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// Lower case, two digits a byte, no separators. It feeds the profile's memory regions and also
// turns buffers into text for comparison, so a failing test prints readable bytes.
std::string hex(const Bytes &bytes) {
    std::string out;
    // Two digits and the terminating zero that snprintf writes.
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

json region(uint64_t address, const Bytes &bytes) {
    return {{"address", address}, {"hex", hex(bytes)}};
}

// Counts upwards from first and would wrap to 0 after 0xFF. As neighbouring bytes differ, data
// copied from the wrong offset shows up in a comparison.
Bytes sequence(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

struct Record {
    uint8_t type;
    Bytes data;
    // Any negative value stands for data.size(), so a plain {type, data} record gets a matching
    // length byte.
    int length = -1;  // the length byte when it is not data.size()
};

// The memory of a ROM information table at 0xF0000 + offset: the offset
// word at 0xF8026, the signature, the records and pad zero bytes after them
// (a record of type 0 when the walk gets there).
json rom_table(const std::vector<Record> &records, uint16_t offset = 0x1000, const char *signature = "!SIT",
               size_t pad = 300) {
    // Exactly four characters are taken, so signature has to point to at least four.
    Bytes table(signature, signature + 4);
    for (const Record &r : records) {
        table.push_back(r.type);
        // The length is a single byte that covers the data without the type and length bytes. Data
        // of more than 255 bytes would be cut to its low eight bits here and no longer match what
        // follows.
        table.push_back(static_cast<uint8_t>(r.length >= 0 ? r.length : static_cast<int>(r.data.size())));
        table.insert(table.end(), r.data.begin(), r.data.end());
    }
    // With a pad of 0 the memory region ends at the last record's last byte, so a read that
    // reaches further finds no memory. The offset word below is stored low byte first: 0x1000
    // becomes 00 10.
    table.resize(table.size() + pad, 0);
    // The offset word last: it wins where regions overlap.
    return json::array({region(0xF0000 + offset, table), region(0xF8026, {static_cast<uint8_t>(offset & 0xFF),
                                                                          static_cast<uint8_t>(offset >> 8)})});
}

// Takes the first array by value, so the caller's copy is unchanged. The regions of b end up
// behind those of a, and the order counts because a later region wins where two overlap.
json concat(json a, const json &b) {
    for (const json &r : b)
        a.push_back(r);
    return a;
}

// Tests edit profile_ and then call start(); an edit after that has no effect until the next
// start. Two kinds of state are separate here: the simulated machine, replaced at each start, and
// what the library keeps in the process, cleared by hwlib_reset().
class HwLib : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/hwlib_test.XXXXXX";
        // mkdtemp writes the final name into the array, so tmpl must be a writable array and not a
        // pointer to a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        profile_ = {{"name", "hwlib-test"}, {"sleep_scale", 0}, {"memory", json::array()}};
        hwlib_reset();
    }
    void TearDown() override {
        // The pointer handed back belongs to the caller, hence the delete; a null pointer is
        // harmless there.
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        // The library's kept answers outlive the fixture object, so they are cleared here as well,
        // or tests that follow in the same process would see them.
        hwlib_reset();
        fs::remove_all(dir_);
    }

    // A fresh simulated platform on the profile; what the library keeps
    // stays unless reset.
    // Each start has logs of its own.
    void start(bool reset = true) {
        // The stream is a temporary, closed at the end of this statement, so the whole profile is
        // on disk before the platform is made from it.
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        // The first start uses state1, the next state2, and so on. Log counts in a test therefore
        // cover just the time since the latest start.
        state_ = dir_ / ("state" + std::to_string(++starts_));
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", state_.c_str(), 1);
        // The old platform goes after both variables are set, since the platform() call below
        // makes its replacement from them.
        delete vsx::set_platform_for_tests(nullptr);
        vsx::platform().name();  // made now, not inside a capture
        if (reset)
            hwlib_reset();
    }
    // Replaces the whole memory list, so nothing of an earlier table remains. With reset false the
    // hardware changes under a library that still holds its earlier answers, which is how the
    // tests tell a kept answer from a new read.
    void start_with_memory(const json &memory, bool reset = true) {
        profile_["memory"] = memory;
        start(reset);
    }
    std::string ports_log() { return read_text(state_ / "ports.log"); }
    std::string requests_log() { return read_text(state_ / "requests.log"); }

    fs::path dir_, state_;
    int starts_ = 0;
    json profile_;
};

// ---------------------------------------------------------------------------
// ROM information table.

// Records 6, 7, 5, two of 129, the end, and a record 8 behind the end.
json basic_table() {
    // Record 8 is well formed although it follows the end, so a walk that ignored type 0 would
    // find it and fail the lookup test.
    return rom_table({{6, sequence(21, 0x60)},
                      {7, sequence(11, 0x70)},
                      {5, {0x1B, 0, 0, 0}},
                      {129, {0xA1, 0xA2, 0xA3}},
                      {129, {0xB1, 0xB2, 0xB3}},
                      {0, {}},
                      {8, sequence(8, 0x80)}});
}

// A table close below 1 MB: record 9 (224 bytes) at 0xFFF04 and a record at
// 0xFFFE6 with 26 bytes left below 1 MB. Memory goes on above 1 MB, so only
// the library's own bound keeps the walk below it.
json table_below_1mb(Record last) {
    // The table starts at 0xFFF00 and its signature takes 4 bytes. Record 9 takes 2 + 224 = 226
    // (0xE2) bytes, which puts the last record at 0xFFFE6. Its type and length bytes leave 24 for
    // data: a record of 24 ends exactly at 1 MB, one of 32 runs 8 bytes over.
    return concat(rom_table({{9, sequence(224, 0)}, last}, 0xFF00, "!SIT", 0),
                  json::array({region(0x100000, Bytes(512, 0x07))}));
}

// The record under test becomes number n + 1, and one more follows so that it isn't the table's
// last. With n = 15 it is the 16th and is found; with n = 16 it is the 17th and lies beyond the
// walk's limit.
std::vector<Record> records_before(int n, Record then) {
    std::vector<Record> r(static_cast<size_t>(n), Record{9, {0x99}});
    r.push_back(then);
    r.push_back({8, {0x88}});
    return r;
}

TEST_F(HwLib, RomInfoLookupWalksAndBoundsTheTable) {
    struct Case {
        const char *name;
        json memory;
        uint8_t type;
        int occurrence;
        uint32_t size;
        int result;
        uint32_t length;  // *length afterwards
        Bytes data;       // the buffer's first bytes afterwards (the rest zero)
        int present;      // rom_info_present() afterwards
    };
    // On success *length becomes the record's full length even if the buffer took less: record 7
    // reports 11 with 4 bytes copied. On failure *length keeps its value and the buffer is zeroed.
    // The table still counts as present when its signature was found but the record wasn't. A
    // record of 254 data bytes can't be returned, yet the walk steps over it to the next one.
    const Case cases[] = {
        {"whole record", basic_table(), 6, 1, 21, 0, 21, sequence(21, 0x60), 1},
        {"buffer smaller than the record", basic_table(), 7, 1, 4, 0, 11, sequence(4, 0x70), 1},
        {"buffer larger than the record", basic_table(), 5, 1, 32, 0, 4, {0x1B, 0, 0, 0}, 1},
        {"second of a repeated record", basic_table(), 129, 2, 8, 0, 3, {0xB1, 0xB2, 0xB3}, 1},
        {"second of a single record", basic_table(), 5, 2, 16, -1, 16, {}, 1},
        {"occurrence 0", basic_table(), 6, 0, 21, -1, 21, {}, 1},
        {"record behind the type-0 record", basic_table(), 8, 1, 8, -1, 8, {}, 1},
        {"type absent", basic_table(), 13, 1, 104, -1, 104, {}, 1},
        {"no signature", rom_table({{6, sequence(21, 0x60)}}, 0x1000, "!SIX"), 6, 1, 21, -1, 21, {}, 0},
        {"no firmware memory", json::array(), 6, 1, 21, -1, 21, {}, 0},
        {"signature across 1 MB",
         json::array({region(0xFFFFE, {'!', 'S', 'I', 'T', 6, 4, 1, 2, 3, 4, 0, 0}), region(0xF8026, {0xFE, 0xFF})}),
         6, 1, 4, -1, 4, {}, 0},
        {"window read fails", rom_table({{5, {1, 2, 3, 4}}}, 0x1000, "!SIT", 0), 5, 1, 4, -1, 4, {}, 1},
        {"record before the record near 1 MB", table_below_1mb({7, sequence(32, 0x70)}), 9, 1, 224, 0, 224,
         sequence(224, 0), 1},
        {"record running past 1 MB", table_below_1mb({7, sequence(32, 0x70)}), 7, 1, 32, -1, 32, {}, 1},
        {"record ending at 1 MB", table_below_1mb({8, sequence(24, 0x80)}), 8, 1, 32, 0, 24, sequence(24, 0x80), 1},
        {"record longer than its window", rom_table({{16, sequence(254, 1)}, {7, sequence(11, 0x70)}}), 16, 1, 256,
         -1, 256, {}, 1},
        {"record after one longer than its window", rom_table({{16, sequence(254, 1)}, {7, sequence(11, 0x70)}}), 7,
         1, 11, 0, 11, sequence(11, 0x70), 1},
        {"16th record", rom_table(records_before(15, {7, {0x77}})), 7, 1, 11, 0, 1, {0x77}, 1},
        {"17th record", rom_table(records_before(16, {7, {0x77}})), 7, 1, 11, -1, 11, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the library too, so no case sees the presence answer of the one before.
        start_with_memory(c.memory);
        testing::internal::CaptureStderr();
        // Eight guard bytes follow the size that the library is told about.
        Bytes buffer(c.size + 8, 0xAA);
        uint32_t length = c.size;
        EXPECT_EQ(get_rom_info_record(c.type, c.occurrence, buffer.data(), &length), c.result);
        EXPECT_EQ(length, c.length);
        Bytes want = c.data;
        // Two steps: zeros up to the size given to the library, then the untouched guard bytes.
        // For record 5 with a size of 32 that is 4 data bytes, 28 zeros and 8 times 0xAA.
        want.resize(c.size, 0);
        want.resize(c.size + 8, 0xAA);  // nothing written past the buffer
        EXPECT_EQ(hex(buffer), hex(want));
        EXPECT_EQ(rom_info_present(), c.present);
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(HwLib, OutOfRangeRecordIsLoggedOnce) {
    start_with_memory(table_below_1mb({7, sequence(32, 0x70)}));
    testing::internal::CaptureStderr();
    uint8_t buffer[32];
    // Both lookups must fail, but the messages may appear once in total. The length is set anew
    // each round because the call can change it.
    for (int i = 0; i < 2; ++i) {
        uint32_t length = sizeof buffer;
        EXPECT_EQ(get_rom_info(7, buffer, &length), -1);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "0xFFFE6 (type 7) has 32 bytes, more than the 24 that can be read"), 1) << err;
    EXPECT_EQ(count(err, "lies past 1 MB"), 1) << err;
}

TEST_F(HwLib, RomInfoPresenceIsKeptUntilALookupFindsTheTable) {
    start_with_memory(json::array());
    EXPECT_EQ(rom_info_present(), 0);
    start_with_memory(basic_table(), false);
    EXPECT_EQ(rom_info_present(), 0);  // the answer is kept
    uint8_t buffer[21];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(get_rom_info(6, buffer, &length), 0);
    EXPECT_EQ(rom_info_present(), 1);  // a lookup found the signature
}

TEST_F(HwLib, RecordsAreReadOncePerProcess) {
    start_with_memory(rom_table({{7, sequence(11, 0x70)}, {6, sequence(30, 0x60)}, {8, sequence(200, 0)}}));
    const rom_info_records &r = read_rom_info();
    // Unlike get_rom_info, the kept length is capped at the buffer size: the 30-byte record counts
    // as 21 here, and the 200-byte one further down as 144.
    EXPECT_EQ(r.cache_len, 21u);  // a longer record fills the buffer
    EXPECT_EQ(hex(Bytes(r.cache, r.cache + 21)), hex(sequence(21, 0x60)));
    EXPECT_EQ(r.features_len, 11u);
    EXPECT_EQ(hex(Bytes(r.features, r.features + 11)), hex(sequence(11, 0x70)));
    EXPECT_EQ(r.security_len, 0u);  // missing
    EXPECT_EQ(hex(Bytes(r.security, r.security + 4)), "00000000");
    EXPECT_EQ(r.memory_len, 144u);
    EXPECT_EQ(hex(Bytes(r.memory, r.memory + 144)), hex(sequence(144, 0)));
    EXPECT_EQ(rom_info_present(), 1);

    // The firmware gone: the same records, no second read.
    start_with_memory(json::array(), false);
    const rom_info_records &again = read_rom_info();
    EXPECT_EQ(&again, &r);
    EXPECT_EQ(again.cache_len, 21u);
    EXPECT_EQ(again.memory_len, 144u);
    // This log belongs to the second platform alone, so a count of zero proves that the second
    // call read no physical memory.
    EXPECT_EQ(count(requests_log(), "read_phys"), 0);
    EXPECT_EQ(rom_info_present(), 1);
}

TEST_F(HwLib, ReadingTheRecordsMarksAMissingTableAbsent) {
    start_with_memory(basic_table());
    EXPECT_EQ(rom_info_present(), 1);
    start_with_memory(json::array(), false);
    // This is the first read of the records since the reset, so it does go to the now empty
    // memory. It replaces the kept answer of 1, whereas rom_info_present() by itself would have
    // repeated it.
    const rom_info_records &r = read_rom_info();
    EXPECT_EQ(r.cache_len + r.features_len + r.security_len + r.memory_len, 0u);
    EXPECT_EQ(rom_info_present(), 0);
}

TEST_F(HwLib, EisaCheck) {
    // Byte 10 is the one the check looks at. In a record of 10 bytes that position already holds
    // the type of the next record, which is set to the same value: a check that ignored the
    // record's length would wrongly accept it.
    auto record15 = [](uint8_t byte10, size_t length) {
        Bytes data(length, 0);
        if (length > 10)
            data[10] = byte10;
        return rom_table({{15, data}, {byte10, {}}});  // byte10 again right behind a short record
    };
    struct Case {
        const char *name;
        json memory;
        int result;
    };
    // Bits 6 and 4 (0x50) must both be set, and further bits don't matter. The text in the ROM is
    // enough by itself, even beside a record 15 without the bits.
    const Case cases[] = {
        {"EISA in the ROM", json::array({region(EISA_ID_ADDR, {'E', 'I', 'S', 'A'})}), 0},
        {"other text in the ROM", json::array({region(EISA_ID_ADDR, {'E', 'I', 'S', 'X'})}), -1},
        {"no ROM", json::array(), -1},
        {"record 15 with bits 6 and 4", record15(0x50, 11), 0},
        {"record 15 with more bits", record15(0xFF, 32), 0},
        {"record 15 with bit 6 alone", record15(0x40, 11), -1},
        {"record 15 with bit 4 alone", record15(0x10, 11), -1},
        {"record 15 of 10 bytes", record15(0x50, 10), -1},
        {"EISA text and a record 15 without the bits",
         concat(record15(0x00, 11), json::array({region(EISA_ID_ADDR, {'E', 'I', 'S', 'A'})})), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start_with_memory(c.memory);
        EXPECT_EQ(eisa_check(), c.result);
    }
    // Computed once.
    start_with_memory(json::array({region(EISA_ID_ADDR, {'E', 'I', 'S', 'A'})}));
    EXPECT_EQ(eisa_check(), 0);
    start_with_memory(json::array(), false);
    EXPECT_EQ(eisa_check(), 0);
}

// ---------------------------------------------------------------------------
// CMOS and ports.

TEST_F(HwLib, CmosBytesComeFromTheProfile) {
    struct Case {
        const char *name;
        json cmos;
        uint8_t index;
        uint8_t value;
    };
    // Each row holds 16 bytes, so the second starts at index 0x10 and its seventh byte is index
    // 0x16. Index 0x94 loses its top bit and reads 0x14, which holds 0x01.
    json rows = json::array({"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f", "40 00 00 00 01 80 02"});
    json bytes = {{"0x24", "0x62"}, {"20", 7}, {"0x7f", "0xee"}};
    const Case cases[] = {
        {"first row", rows, 0x0D, 0x0D},
        {"second row", rows, 0x10, 0x40},
        {"base memory high byte", rows, 0x16, 0x02},
        {"past the rows", rows, 0x30, 0x00},
        {"NMI bit not passed on", rows, 0x94, 0x01},
        {"one hex string", "00112233", 0x03, 0x33},
        {"object of bytes", bytes, 0x24, 0x62},
        {"decimal index", bytes, 20, 7},
        {"last byte", bytes, 0x7F, 0xEE},
        {"left out", bytes, 0x25, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        profile_["cmos"] = c.cmos;
        start();
        // No case expects 0xA5, so a call that reports success without storing a byte is noticed.
        uint8_t value = 0xA5;
        EXPECT_EQ(read_cmos(c.index, &value), 0);
        EXPECT_EQ(value, c.value);
        char written[32];
        // The index must reach port 0x70 without bit 7: 0x94 is logged as 0x14. The newline keeps
        // longer entries from matching.
        std::snprintf(written, sizeof written, "outb 0x70 0x%02x\n", c.index & 0x7F);
        EXPECT_EQ(count(ports_log(), written), 1) << ports_log();
    }
}

TEST_F(HwLib, PortsReachTheCmos) {
    profile_["cmos"] = {{"0x24", "0x62"}};
    start();
    uint8_t value = 0;
    // Port 0x70 selects the CMOS index and port 0x71 delivers the byte, so the write has to come
    // before the reads.
    EXPECT_EQ(write_port(0x70, 0x24), 0);
    EXPECT_EQ(read_port(0x71, &value), 0);
    EXPECT_EQ(value, 0x62);
    EXPECT_EQ(read_port(0x71, &value), 0);
    EXPECT_EQ(count(ports_log(), "iopl 3 = 0"), 1);  // asked for once
}

TEST_F(HwLib, RefusedPortAccessIsRemembered) {
    struct Case {
        const char *first;  // the access that is refused
        const char *logged; // its one line in the ports log
        const char *message;
    };
    const Case cases[] = {
        {"cmos", "ioperm 0x70 1 1 = -1 EPERM", "ioperm(): Operation not permitted\n"},
        {"read", "iopl 3 = -1 EPERM", "iopl(): Operation not permitted\n"},
        {"write", "iopl 3 = -1 EPERM", "iopl(): Operation not permitted\n"},
    };
    uint8_t value = 0x5A;
    // Shares value by reference, so the check at the end of each round also covers the reads made
    // through it.
    auto access = [&](const std::string &what) {
        if (what == "cmos")
            return read_cmos(0x10, &value);
        if (what == "read")
            return read_port(0x71, &value);
        return write_port(0x70, 0x10);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        profile_["port_access"] = false;
        profile_["cmos"] = {{"0x10", "0x40"}};
        start();
        testing::internal::CaptureStderr();
        EXPECT_EQ(access(c.first), -1);
        // The refusal holds across all three kinds of access, whichever was refused first: a
        // failed ioperm for CMOS also stops plain port reads and writes, and a failed iopl stops
        // CMOS reads.
        for (const char *later : {"cmos", "read", "write", "cmos"})
            EXPECT_EQ(access(later), -1) << later;
        // Compared as a whole, so the four later accesses must fail without printing anything.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(value, 0x5A);
        // One refused request, then no port touched.
        const std::string log = ports_log();
        EXPECT_EQ(count(log, c.logged), 1) << log;
        // One line in the whole log means that the later calls neither asked again nor touched a
        // port.
        EXPECT_EQ(count(log, "\n"), 1) << log;
    }
}

// ---------------------------------------------------------------------------
// Device nodes, files and physical memory.

TEST_F(HwLib, OpenFileTriesSixTimes) {
    start();
    testing::internal::CaptureStderr();
    // Starts at a plausible descriptor, so the -1 checked below must have been stored by the
    // failed call.
    int fd = 7;
    EXPECT_EQ(open_file("/dev/vdnhealth/crom", O_RDWR, &fd), -1);
    EXPECT_EQ(fd, -1);
    std::string err = testing::internal::GetCapturedStderr();
    // Six attempts are logged, but the error is printed once.
    EXPECT_EQ(count(err, "ERROR: Failed to open /dev/vdnhealth/crom.\n"), 1) << err;
    EXPECT_EQ(count(requests_log(), "open /dev/vdnhealth/crom = -1 ENOENT"), 6);

    std::ofstream(dir_ / "plain") << "x";
    EXPECT_EQ(open_file((dir_ / "plain").c_str(), O_RDONLY, &fd), 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(vsx::platform().close(fd), 0);
}

TEST_F(HwLib, GetBufferReadsAtAnOffset) {
    start();
    std::ofstream(dir_ / "data") << "0123456789";
    const std::string data = (dir_ / "data").string();
    struct Case {
        const char *name;
        std::string path;
        off_t offset;
        size_t length;
        int result;
        std::string bytes;  // the buffer afterwards
        const char *message;
    };
    // The file has 10 bytes. Reading 4 from offset 8 could yield just 2, and such a short read
    // counts as a failure: the buffer is cleared rather than left with "89". A null message means
    // that nothing may be printed.
    const Case cases[] = {
        {"inside", data, 3, 4, 0, "3456", nullptr},
        {"at the start", data, 0, 2, 0, "01", nullptr},
        {"up to the end", data, 6, 4, 0, "6789", nullptr},
        {"past the end", data, 8, 4, -1, std::string(4, '\0'), nullptr},
        {"offset past the end", data, 20, 2, -1, std::string(2, '\0'), nullptr},
        {"missing file", (dir_ / "none").string(), 0, 2, -1, std::string(2, '\0'), "get_buffer: open_file: can't open "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // Filled with 'z', so the zeros expected after a failure must come from the call.
        std::string buffer(c.length, 'z');
        EXPECT_EQ(get_buffer(c.path.c_str(), c.offset, c.length, buffer.data()), c.result);
        EXPECT_EQ(buffer, c.bytes);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.message)
            EXPECT_EQ(count(err, c.message + c.path + "\n"), 1) << err;
        else
            EXPECT_EQ(err, "");
    }
    // Every descriptor was closed.
    const std::string log = requests_log();
    // The missing file has another path, so its failed open doesn't upset the balance. The short
    // reads are included, which shows that the error path closes too.
    EXPECT_EQ(count(log, "open " + data + " = "), count(log, "close " + data + " = 0"));
}

TEST_F(HwLib, PhysicalMemoryReads) {
    // The region covers 0xF0000 to 0xF000F with the values 0x10 to 0x1F. Sixteen bytes from
    // 0xF0008 would need 8 more than there are.
    start_with_memory(json::array({region(0xF0000, sequence(16, 0x10))}));
    struct Case {
        const char *name;
        uint64_t address;
        size_t length;
        bool ok;
    };
    const Case cases[] = {
        {"inside", 0xF0004, 8, true},
        {"whole region", 0xF0000, 16, true},
        {"running past the region", 0xF0008, 16, false},
        {"outside", 0x400, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected first byte follows from the address: 0xF0004 gives 0x14.
        Bytes want = c.ok ? sequence(c.length, static_cast<uint8_t>(0x10 + (c.address - 0xF0000))) : Bytes(c.length, 0);

        Bytes buffer(c.length, 0xAA);
        testing::internal::CaptureStdout();
        // The return conventions differ: ReadPhysMem gives 1 for success and 0 for failure, while
        // the two calls below give 0 and -1.
        EXPECT_EQ(ReadPhysMem(c.address, c.length, buffer.data()), c.ok ? 1 : 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.ok ? "" : "read_buf FAILED\n");
        EXPECT_EQ(hex(buffer), hex(want));  // nothing of a failed read is left

        // Refilled before each call, so bytes left by the previous one can't pass for its result.
        buffer.assign(c.length, 0xAA);
        EXPECT_EQ(get_system_memory(c.address, c.length, buffer.data()), c.ok ? 0 : -1);
        EXPECT_EQ(hex(buffer), hex(want));

        buffer.assign(c.length, 0xAA);
        EXPECT_EQ(get_buffer("/dev/mem", static_cast<off_t>(c.address), c.length, buffer.data()), c.ok ? 0 : -1);
        EXPECT_EQ(hex(buffer), hex(want));
    }
}

}  // namespace
