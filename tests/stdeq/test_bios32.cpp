// The BIOS32 gate and the PCI BIOS service behind it, against the simulated
// server's PCI configuration and routing table: the directory header in
// physical memory, the "$PCI" look-up, the installation check, configuration
// reads, the routing table with its size probe, and the bounds on every
// size and address that crosses the gate.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bios32.h"
#include "platform.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Drives the BIOS32 calls from the outside, through registers, low memory buffers and the library
// functions built on them. The fixture edits a JSON profile, writes it to a temporary directory
// and drops the current platform, so that the next call runs on the new profile; a change to the
// profile has no effect until start() is called. From there a call needs a directory header in
// memory, then the PCI service entry, then the configuration or routing data, and the tests take
// these away one at a time. Buffers are filled with 0xAA beforehand to show writes where none
// belong.
constexpr uint32_t kPciEntry = PCI_SERVICE_BASE + PCI_SERVICE_OFFSET;
constexpr uint32_t kDirectoryEntry = 0xFD8C0;  // where the header says the directory is

// A block of low memory, filled with fill.
struct Low {
    // The registers carry 32-bit addresses, so buffers handed through the gate come from the low
    // memory allocator and not from the stack or the ordinary heap.
    explicit Low(size_t n, uint8_t fill = 0) : size(n), p(static_cast<uint8_t *>(vsx::low_alloc(n))) {
        std::memset(p, fill, n);
    }
    ~Low() { vsx::low_free(p); }
    // The object owns its block; a copy would free the same memory twice.
    Low(const Low &) = delete;
    Low &operator=(const Low &) = delete;
    uint32_t addr() const { return vsx::low_addr(p); }
    // Checks from the given offset to the end, and is true when nothing is left to check.
    bool all(uint8_t v, size_t from = 0) const {
        for (size_t i = from; i < size; ++i)
            if (p[i] != v)
                return false;
        return true;
    }
    size_t size;
    uint8_t *p;
};

std::string read_file(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A directory header; checksum_fix false leaves the byte sum wrong.
std::vector<uint8_t> header(uint32_t entry, uint8_t length = 1, bool checksum_fix = true) {
    // Bytes 0 to 3 hold the signature, 4 to 7 the entry address, 9 the length in units of 16 bytes
    // and 10 the checksum. The rest stays 0.
    std::vector<uint8_t> h(16, 0);
    std::memcpy(h.data(), "_32_", 4);
    std::memcpy(h.data() + 4, &entry, 4);
    h[9] = length;
    uint8_t sum = 0;
    for (uint8_t b : h)
        sum = static_cast<uint8_t>(sum + b);
    // All 16 bytes must add up to 0 modulo 256. For entry 0xFD8C0 and length 1 the others add up
    // to 0x2CB, so the checksum is 0x35; the wrong variant stores 0x36. The sum is taken while
    // byte 10 is still 0.
    h[10] = static_cast<uint8_t>(-sum + (checksum_fix ? 0 : 1));
    return h;
}

// A page of memory holding the headers at their addresses (all in one page).
json page_with(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &headers) {
    // The first header selects the page, so the list must not be empty and each header must fit in
    // those 4096 bytes. The one at 0xDFFF0 fills the last 16 bytes of its page exactly.
    uint32_t page = headers.front().first & ~0xFFFu;
    std::vector<uint8_t> bytes(4096, 0);
    for (const auto &[at, h] : headers)
        std::memcpy(bytes.data() + (at - page), h.data(), h.size());
    std::string hex;
    // Room for two hex digits and the terminating zero.
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        hex += b;
    }
    return json{{"address", page}, {"hex", hex}};
}

// Holds the profile under edit and an untouched copy of the bundled one. SetUp only prepares the
// profile and starts nothing, so a test can change it first and then call start().
class Bios32 : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bios32_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The last argument lets the profile contain comments. Parse errors throw, which fails the
        // test.
        profile_ = json::parse(read_file(fs::path(VSX_SOURCE_DIR) / "sim/profiles/server.json"), nullptr, true, true);
        ASSERT_TRUE(profile_.is_object());
        ASSERT_TRUE(profile_.contains("pci"));
        // The copy must be taken before the firmware is removed below, because one test needs the
        // server with its own firmware image.
        bundled_ = profile_;
        // Physical memory of our own: one page with a directory header.
        profile_.erase("firmware");
        // With the firmware gone, this page is the only place where a header can be found.
        profile_["memory"] = json::array({page_with({{0xFD8A0, header(kDirectoryEntry)}})});
    }
    void TearDown() override {
        // The call hands back the platform in use, and deleting it here ends it before its files
        // are removed.
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }

    // Writes the profile and starts a fresh simulated platform on it.
    void start() {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a platform can read it.
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        // The old platform goes last, after the variables point at the new profile. Without this
        // step a second start() in one test would keep the earlier profile in use.
        delete vsx::set_platform_for_tests(nullptr);
    }

    // A routing table of n generated entries (slot = index & 0xFF).
    void routing_of(size_t n) {
        json r = json::array();
        for (size_t i = 0; i < n; ++i) {
            char bdf[8];
            // The index is split into a device number of 5 bits and a bus above it: entry 2099
            // becomes bus 0x41, device 0x13, and its slot wraps to 0x33.
            std::snprintf(bdf, sizeof bdf, "%02zx:%02zx", (i >> 5) & 0xFF, i & 0x1F);
            r.push_back({{"bdf", bdf}, {"slot", i & 0xFF}});
        }
        profile_["pci"]["routing"] = r;
    }

    fs::path dir_;
    json profile_, bundled_;
};

bios32_regs pci_call(uint8_t function, uint32_t ebx = 0, uint32_t edi = 0) {
    bios32_regs r{};
    // The function id goes into AH and the function number into AL. The registers not set here are
    // 0, which lets callers tell whether the service wrote to ECX.
    r.eax = PCI_FUNCTION_ID << 8 | function;
    r.ebx = ebx;
    r.edi = edi;
    callBios32(&r, kPciEntry);
    return r;
}

uint8_t ah(const bios32_regs &r) { return static_cast<uint8_t>(r.eax >> 8); }
uint8_t al(const bios32_regs &r) { return static_cast<uint8_t>(r.eax); }

TEST_F(Bios32, DirectoryHeaderIsFoundOnlyWhenValidAndInRange) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> headers;  // empty: no memory at all
        bool found;
    } cases[] = {
        {"at the start of the E segment", {{0xE0000, header(kDirectoryEntry)}}, true},
        {"in the F segment", {{0xFD8A0, header(kDirectoryEntry)}}, true},
        {"bad checksum", {{0xFD8A0, header(kDirectoryEntry, 1, false)}}, false},
        {"length 0", {{0xFD8A0, header(kDirectoryEntry, 0)}}, false},
        {"length 2", {{0xFD8A0, header(kDirectoryEntry, 2)}}, false},
        {"below 0xE0000", {{0xDFFF0, header(kDirectoryEntry)}}, false},
        {"not on a 16-byte boundary", {{0xF0008, header(kDirectoryEntry)}}, false},
        {"a bad one before a good one", {{0xF0000, header(0x1234, 1, false)}, {0xF0010, header(kDirectoryEntry)}}, true},
        {"no memory", {}, false},
    };
    // The detection and a configuration read run on the same memory, so both must agree on whether
    // the BIOS is there. A header with a bad checksum does not end the search: the good one 16
    // bytes further on is still found.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty list is handled here because page_with() needs at least one header.
        profile_["memory"] = c.headers.empty() ? json::array() : json::array({page_with(c.headers)});
        start();
        testing::internal::CaptureStderr();
        const bios32_header *h = pci_lib::PCIBiosDetect();
        uint32_t cfg[16];
        int raw = getRawPciCfg(0, 0, 0, cfg);
        // The capture ends before the first assertion, as a failed ASSERT leaves the function and
        // would leave stderr captured.
        std::string log = testing::internal::GetCapturedStderr();
        // This must stop the test on a mismatch, since the pointer is used below.
        ASSERT_EQ(h != nullptr, c.found);
        EXPECT_EQ(raw, c.found ? 0 : 1);
        if (c.found) {
            EXPECT_EQ(h->entry, kDirectoryEntry);
            EXPECT_EQ(cfg[0], 0x00091166u);
        } else {
            EXPECT_NE(log.find("PCIBiosDetect: Could not seek to memory address e0000 !"), std::string::npos) << log;
            EXPECT_NE(log.find("getRawPciCfg: PCI Bios 32 support is not present."), std::string::npos) << log;
        }
    }
}

// The bundled server as it is: its firmware image holds the header.
TEST_F(Bios32, BundledServerHasThePciBios) {
    profile_ = bundled_;
    start();
    uint32_t cfg[16];
    EXPECT_EQ(getRawPciCfg(0, 6, 1, cfg), 0);
    // Index 11 is the dword at register 0x2C, 4 bytes to an index.
    EXPECT_EQ(cfg[11], 0xC000588Eu);
    int count = 0;
    // A call without a table returns 1 even when all is well; the count tells that there is a
    // routing table.
    EXPECT_EQ(getIRQRoutingTbl(nullptr, &count), 1);
    EXPECT_EQ(count, 11);
}

TEST_F(Bios32, DirectoryKnowsOnlyThePciServiceAtItsEntry) {
    struct Case {
        const char *name;
        uint32_t eax, ebx, entry;
        bool pci_source;
        uint8_t al;
    } cases[] = {
        {"$PCI", BIOS32_SERVICE_PCI, 0, kDirectoryEntry, true, 0},
        {"another service", 0x5A5A5A24, 0, kDirectoryEntry, true, BIOS32_SERVICE_UNKNOWN},
        {"a selector other than 0", BIOS32_SERVICE_PCI, 1, kDirectoryEntry, true, BIOS32_BAD_SELECTOR},
        {"no configuration source", BIOS32_SERVICE_PCI, 0, kDirectoryEntry, false, BIOS32_SERVICE_UNKNOWN},
        {"an address that is no directory", BIOS32_SERVICE_PCI, 0, kDirectoryEntry + 16, true, BIOS32_SERVICE_UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json saved = profile_;
        if (!c.pci_source)
            profile_.erase("pci");
        start();
        // The profile can be restored at once, because start() has already written the changed one
        // to disk.
        profile_ = saved;
        bios32_regs r{};
        r.eax = c.eax;
        r.ebx = c.ebx;
        uint8_t result = callBios32(&r, c.entry);
        // The status comes back twice, as the return value and in AH, and both must be the same.
        EXPECT_EQ(result, ah(r));
        EXPECT_EQ(al(r), c.al);
        if (c.al == 0) {
            // The directory answers with a base, a length and an offset. Base plus offset is the
            // address to call for the PCI service, and PCIBiosFindService() must lead to the same
            // one.
            EXPECT_EQ(r.ebx, PCI_SERVICE_BASE);
            EXPECT_EQ(r.ecx, PCI_SERVICE_LENGTH);
            EXPECT_EQ(r.edx, PCI_SERVICE_OFFSET);
            uint32_t out[3];
            EXPECT_EQ(pci_lib::PCIBiosFindService(c.entry, out), 1);
            EXPECT_EQ(out[0] + out[1], kPciEntry);
        }
    }
}

TEST_F(Bios32, InstallationCheck) {
    start();
    bios32_regs r{};
    ASSERT_EQ(pci_lib::PCIBiosPresent(kPciEntry, &r), 0);
    EXPECT_EQ(al(r), 0x01);             // configuration mechanism 1
    // Only the low 16 bits of EBX carry the version, and only the low byte of ECX the bus number,
    // so the rest is masked off.
    EXPECT_EQ(r.ebx & 0xFFFF, 0x0210u);  // version 2.10
    EXPECT_EQ(r.ecx & 0xFF, 1u);        // bus 1 behind the bridge is the last
    EXPECT_EQ(r.edx, PCI_BIOS_SIGNATURE);

    profile_.erase("pci");
    // A new start is needed for the removal to count. The entry address still answers, but with a
    // refusal.
    start();
    EXPECT_EQ(pci_lib::PCIBiosPresent(kPciEntry, &r), PCI_FUNC_NOT_SUPPORTED);
}

TEST_F(Bios32, ConfigurationReads) {
    // A function that is not there is no error: the status is 0 and the value is all ones in the
    // width that was read. A misaligned or too high register is an error, and so is a function
    // number that is not a read.
    struct Case {
        const char *name;
        uint8_t function;
        unsigned bus, device, fn, reg;
        uint8_t ah;
        uint32_t value;
    } cases[] = {
        {"host bridge vendor", PCI_READ_CONFIG_WORD, 0, 0, 0, 0, 0, 0x1166},
        {"video device id", PCI_READ_CONFIG_WORD, 0, 3, 0, 2, 0, 0x4752},
        {"network ids", PCI_READ_CONFIG_DWORD, 0, 4, 0, 0, 0, 0x12298086},
        {"IDE class and revision", PCI_READ_CONFIG_DWORD, 0, 15, 1, 8, 0, 0x01018A00},
        {"bridge header type, multi-function", PCI_READ_CONFIG_BYTE, 0, 6, 0, 0x0E, 0, 0x81},
        {"USB of a multi-function device", PCI_READ_CONFIG_BYTE, 0, 15, 2, 0x0E, 0, 0x80},
        {"single-function header type", PCI_READ_CONFIG_BYTE, 0, 3, 0, 0x0E, 0, 0x00},
        {"bridge bus numbers", PCI_READ_CONFIG_DWORD, 0, 6, 0, 0x18, 0, 0x00010100},
        {"subsystem dword", PCI_READ_CONFIG_DWORD, 0, 6, 1, 0x2C, 0, 0xC000588E},
        {"behind the bridge", PCI_READ_CONFIG_WORD, 1, 4, 0, 0, 0, 0x1000},
        {"interrupt line", PCI_READ_CONFIG_BYTE, 0, 3, 0, 0x3C, 0, 11},
        {"last dword", PCI_READ_CONFIG_DWORD, 0, 3, 0, 0xFC, 0, 0},
        {"empty routed slot", PCI_READ_CONFIG_WORD, 0, 7, 0, 0, 0, 0xFFFF},
        {"absent function", PCI_READ_CONFIG_DWORD, 0, 3, 1, 0, 0, 0xFFFFFFFF},
        {"absent bus", PCI_READ_CONFIG_WORD, 2, 0, 0, 0, 0, 0xFFFF},
        {"word at an odd register", PCI_READ_CONFIG_WORD, 0, 0, 0, 1, PCI_BAD_REGISTER_NUMBER, 0},
        {"dword not on 4 bytes", PCI_READ_CONFIG_DWORD, 0, 0, 0, 2, PCI_BAD_REGISTER_NUMBER, 0},
        {"register past the header", PCI_READ_CONFIG_BYTE, 0, 0, 0, 0x100, PCI_BAD_REGISTER_NUMBER, 0},
        {"a write", 0x0B, 0, 0, 0, 0, PCI_FUNC_NOT_SUPPORTED, 0},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Bus, device and function share EBX: bus 1, device 4, function 0 is 0x120. The register
        // number goes into EDI.
        bios32_regs r = pci_call(c.function, c.bus << 8 | c.device << 3 | c.fn, c.reg);
        ASSERT_EQ(ah(r), c.ah);
        if (c.ah == 0) {
            // A byte or word read promises only the low bits of ECX, so the bits above them are
            // not compared.
            uint32_t mask = c.function == PCI_READ_CONFIG_BYTE ? 0xFF : c.function == PCI_READ_CONFIG_WORD ? 0xFFFF : ~0u;
            EXPECT_EQ(r.ecx & mask, c.value);
        } else {
            EXPECT_EQ(r.ecx, 0u);  // nothing returned
        }
    }
}

TEST_F(Bios32, RawConfigurationHeaders) {
    struct Case {
        const char *name;
        int bus, device, function;
        int result;
        // Index i stands for register 4 * i, so 4 is the first base address and 15 the interrupt
        // dword. Words that are not listed are not checked.
        std::vector<std::pair<int, uint32_t>> words;  // index, value
    } cases[] = {
        {"video", 0, 3, 0, 0,
         {{0, 0x47521002}, {2, 0x03000027}, {4, 0xF5000008}, {5, 0x2401}, {11, 0x001E588E}, {12, 0xF4FC0000}, {15, 0x010B}}},
        {"bridge", 0, 6, 0, 0, {{0, 0x09608086}, {3, 0x00810000}, {6, 0x00010100}}},
        {"behind the bridge", 1, 5, 0, 0, {{0, 0x000F1000}, {4, 0x3101}, {15, 0x020F}}},
        {"absent function", 0, 7, 0, 1, {}},
        {"absent function of a present device", 0, 0, 1, 1, {}},
        {"device 32", 0, 32, 0, 1, {}},
        {"function 8", 0, 0, 8, 1, {}},
        {"bus -1", -1, 0, 0, 1, {}},
        {"bus 256", 256, 0, 0, 1, {}},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t cfg[16];
        // Cleared first, so that all ones after a failure must have been written by the call
        // itself.
        std::memset(cfg, 0, sizeof cfg);
        testing::internal::CaptureStderr();
        int result = getRawPciCfg(c.bus, c.device, c.function, cfg);
        // The text is thrown away; the call only ends the capture ahead of the assertion that may
        // leave the function.
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, c.result);
        if (c.result != 0) {
            for (uint32_t w : cfg)
                EXPECT_EQ(w, 0xFFFFFFFFu);
        }
        for (const auto &[i, v] : c.words)
            EXPECT_EQ(cfg[i], v) << "word " << i;
    }
}

TEST_F(Bios32, RoutingTableSizeProbeThenCopy) {
    constexpr int kEntries = 11;  // in the bundled profile
    struct Case {
        const char *name;
        // The count goes both ways: the room in entries on the way in, the number of entries in
        // the table on the way out. Too little room returns 1 with the needed count, while a count
        // without a table, or a negative one, comes back unchanged.
        int count;      // in
        int room;       // entries of table, -1 for none
        int result;
        int count_out;
        bool copied;
    } cases[] = {
        {"probe", 0, -1, 1, kEntries, false},
        {"room for all", kEntries, kEntries, 0, kEntries, true},
        {"more room than needed", kEntries + 2, kEntries + 2, 0, kEntries, true},
        {"room for one too few", kEntries - 1, kEntries, 1, kEntries, false},
        {"a count without a table", 3, -1, 1, 3, false},
        {"a negative count", -1, -1, 1, -1, false},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pci_route_entry filler;
        std::memset(&filler, 0xAA, sizeof filler);
        // In the case that is one too few the vector has 11 entries but the call is told 10, so a
        // stray copy shows up in the filler and does not run past the vector.
        std::vector<pci_route_entry> table(c.room > 0 ? c.room : 0, filler);
        int count = c.count;
        testing::internal::CaptureStderr();
        int result = getIRQRoutingTbl(c.room >= 0 ? table.data() : nullptr, &count);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(count, c.count_out);
        if (c.copied) {
            const uint8_t slots[kEntries] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0};
            for (int i = 0; i < kEntries; ++i)
                EXPECT_EQ(table[i].slot, slots[i]) << "entry " << i;
            EXPECT_EQ(table[3].bus, 0);
            EXPECT_EQ(table[3].devfn, 7 << 3);  // the empty slot's routing entry
            EXPECT_EQ(table[2].pin[1].link, 0x63);
            EXPECT_EQ(table[2].pin[1].irq_map, 0xDEB8);
            EXPECT_EQ(table[2].pin[2].link, 0);
            EXPECT_EQ(table[2].pin[2].irq_map, 0);
            // With room for 13, entries 11 and 12 must keep their filler.
            for (size_t i = kEntries; i < table.size(); ++i)
                EXPECT_EQ(table[i].bus, 0xAA) << "entry " << i << " written past the table";
        } else {
            for (const pci_route_entry &e : table)
                EXPECT_EQ(e.bus, 0xAA);
        }
    }
}

// 0xB10E called directly: the needed size, and no read or write outside the
// caller's buffers whatever size the caller claims.
TEST_F(Bios32, RoutingOptionsCallIsBounded) {
    constexpr size_t kNeeded = 11 * 16;  // the bundled profile's routing table
    struct Case {
        // The buffer's size field is replaced by the needed 176 both on success and when it was
        // too small; a refused call leaves it as it was. What has to fit in the data area is the
        // table, not the claimed size: 0x8000 over 192 bytes succeeds, but 0xFFFF over 32 bytes is
        // refused.
        const char *name;
        uint16_t size;
        size_t area;          // bytes of the low data area; 0 none
        uint32_t data_addr;   // used when area is 0
        bool low_options;     // the options buffer from low memory
        uint8_t ah;
        uint16_t size_out;
    } cases[] = {
        {"size 0", 0, kNeeded, 0, true, PCI_BUFFER_TOO_SMALL, kNeeded},
        {"one byte short", kNeeded - 1, kNeeded, 0, true, PCI_BUFFER_TOO_SMALL, kNeeded},
        {"exact", kNeeded, kNeeded + 16, 0, true, PCI_SUCCESSFUL, kNeeded},
        {"size 0x8000 copies only the table", 0x8000, kNeeded + 16, 0, true, PCI_SUCCESSFUL, kNeeded},
        {"size 0xFFFF over a small area", 0xFFFF, 32, 0, true, PCI_FUNC_NOT_SUPPORTED, 0xFFFF},
        {"data area outside low memory", 0x8000, 0, 0x10, true, PCI_FUNC_NOT_SUPPORTED, 0x8000},
        {"options buffer outside low memory", 0x8000, kNeeded, 0, false, PCI_FUNC_NOT_SUPPORTED, 0x8000},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case without an area still gets one byte, so the filler check below has something to
        // look at. Its address is not passed on.
        Low area(c.area ? c.area : 1, 0xAA);
        bios32_route_buffer stack_options{};
        Low low_options(sizeof(bios32_route_buffer));
        auto *options = c.low_options ? reinterpret_cast<bios32_route_buffer *>(low_options.p) : &stack_options;
        options->size = c.size;
        options->data = c.area ? area.addr() : c.data_addr;
        // In the refused case the service gets this address and not that of the stack buffer,
        // whose size must therefore stay as set.
        uint32_t options_addr = c.low_options ? low_options.addr() : 0x20;  // page 0: never low memory
        bios32_regs r = pci_call(PCI_GET_ROUTING_OPTIONS, 0, options_addr);
        EXPECT_EQ(ah(r), c.ah);
        EXPECT_EQ(options->size, c.size_out);
        if (c.ah == PCI_SUCCESSFUL) {
            // Each entry has 16 bytes with the slot at byte 14, so entry 4 has its slot at byte
            // 78.
            EXPECT_EQ(area.p[14 + 16 * 4], 3);  // the bridge's slot
            EXPECT_TRUE(area.all(0xAA, kNeeded)) << "written past the table";
        } else {
            EXPECT_TRUE(area.all(0xAA));
        }
    }
}

TEST_F(Bios32, LargeRoutingTablesAreBounded) {
    struct Case {
        size_t entries;   // in the profile
        int reported;     // entries the service describes at most
    } cases[] = {
        {2100, 2100},  // 0x8340 bytes: a size with the top bit set
        {5000, 4095},  // more than a 16-bit size can describe
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        routing_of(c.entries);
        start();
        int count = 0;
        EXPECT_EQ(getIRQRoutingTbl(nullptr, &count), 1);
        ASSERT_EQ(count, c.reported);
        // Room for every profile entry: the reported ones are copied.
        std::vector<pci_route_entry> table(c.entries + 1);
        std::memset(table.data(), 0xAA, table.size() * sizeof(pci_route_entry));
        count = static_cast<int>(c.entries);
        // The shortened table counts as a success; the caller learns the number of entries from
        // the count alone.
        EXPECT_EQ(getIRQRoutingTbl(table.data(), &count), 0);
        EXPECT_EQ(count, c.reported);
        size_t last = static_cast<size_t>(c.reported) - 1;
        // For 4095 entries the last index is 4094, which gives slot 0xFE and device 30, so devfn
        // is 240.
        EXPECT_EQ(table[last].slot, last & 0xFF);
        EXPECT_EQ(table[last].devfn, (last & 0x1F) << 3);
        EXPECT_EQ(table[last + 1].bus, 0xAA);
    }
}

TEST_F(Bios32, ServiceNotAvailable) {
    struct Case {
        const char *name;
        std::function<void(json &)> change;
        const char *raw_log, *routing_log;
    } cases[] = {
        {"no directory header", [](json &p) { p["memory"] = json::array(); },
         "getRawPciCfg: PCI Bios 32 support is not present.", "getIRQRoutingTbl: PCI Bios 32 support is not present."},
        {"no PCI configuration", [](json &p) { p.erase("pci"); }, "getRawPciCfg: Could not access PCI Bios 32 service.",
         "getIRQRoutingTbl: Could not access PCI Bios 32 service."},
        {"port access refused", [](json &p) { p["port_access"] = false; }, "iopl()", "getIRQRoutingTbl: iopl call failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes the profile in its own way, so the full one is put back at the end of
        // the loop body.
        json saved = profile_;
        c.change(profile_);
        start();
        uint32_t cfg[16];
        int count = 0;
        // One capture covers both calls; each expected text names its function, or the failed
        // step, so the two can be told apart.
        testing::internal::CaptureStderr();
        EXPECT_EQ(getRawPciCfg(0, 0, 0, cfg), 1);
        EXPECT_EQ(getIRQRoutingTbl(nullptr, &count), 1);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.raw_log), std::string::npos) << log;
        EXPECT_NE(log.find(c.routing_log), std::string::npos) << log;
        EXPECT_EQ(count, 0);
        profile_ = saved;
    }
    // A profile without a routing table: no entries, and not a success.
    profile_["pci"].erase("routing");
    start();
    int count = 0;
    EXPECT_EQ(getIRQRoutingTbl(nullptr, &count), 1);
    EXPECT_EQ(count, 0);
}

// Both back ends refuse configuration reads outside the header space.
TEST_F(Bios32, ConfigurationSourceRefusesOutOfRange) {
    // The last byte of configuration space is 255, so 2 bytes at 255 go one too far. An offset of
    // 257 is refused even for a length of 0.
    struct Case {
        int bus, device, function, offset;
        size_t len;
    } cases[] = {
        {256, 0, 0, 0, 2}, {-1, 0, 0, 0, 2}, {0, 32, 0, 0, 2}, {0, 0, 8, 0, 2},
        {0, 0, 0, -1, 2},  {0, 0, 0, 255, 2}, {0, 0, 0, 257, 0}, {0, 0, 0, 0, 257},
    };
    for (bool simulated : {true, false}) {
        SCOPED_TRACE(simulated ? "simulated" : "linux");
        if (simulated) {
            start();
        } else {
            // The variable has to go before the platform does, or the next one would be simulated
            // again.
            unsetenv("VSX_SIM");
            delete vsx::set_platform_for_tests(nullptr);
        }
        ASSERT_EQ(vsx::platform_is_simulated(), simulated);
        for (const Case &c : cases) {
            // Larger than the longest length asked for, 257, so even a read that is wrongly
            // carried out would stay inside the buffer.
            uint8_t buf[260];
            std::memset(buf, 0xAA, sizeof buf);
            // Cleared for each case, so that EINVAL cannot be left over from the one before.
            errno = 0;
            EXPECT_EQ(vsx::platform().pci_config_read(c.bus, c.device, c.function, c.offset, buf, c.len), -1);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(buf[0], 0xAA);
        }
    }
}

}  // namespace
