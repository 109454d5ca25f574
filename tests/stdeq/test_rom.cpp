// ROM calls, NVRAM variables, the processor table and the cmca query against
// the simulated crom and cmca nodes, each test on a profile and state
// directory of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "hwlib.h"
#include "platform.h"
#include "rom.h"
#include "sim_device.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Counted in the request log to learn how often the node was opened. The trailing space ends the
// path, so a node whose name merely begins with "crom" would not match.
constexpr const char *kCromOpen = "open /dev/vdnhealth/crom ";

// A file that cannot be opened gives an empty string rather than an error, so a request log not
// yet written counts as holding no requests.
std::string read_file(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search resumes one character after each hit, so overlapping matches count separately. The
// needles used here cannot overlap themselves.
int count_of(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// The length is explicit because ROM data holds zero bytes, at which a plain C string would end:
// 05 00 00 00 must compare as four bytes.
std::string bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }

// Owns one block from the low-memory allocator, the kind of buffer the driver accepts an address
// into. The destructor frees it also when a failed ASSERT returns early from a test, and copying
// is deleted because two owners would free the same block twice.
struct Low {
    explicit Low(size_t n) : p(static_cast<uint8_t *>(vsx::low_alloc(n))) {}
    ~Low() { vsx::low_free(p); }
    Low(const Low &) = delete;
    Low &operator=(const Low &) = delete;
    uint8_t *p;
};

// Each test edits profile_ in memory and then calls start(), which writes it out and drops the old
// platform. An edit made after start() has no effect until the next start(), whereas inject()
// changes the state of the platform already running.
class Rom : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rom_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The last two arguments let the parser throw on bad input and skip comments in the
        // profile. A missing profile reads as empty text, so it throws as well and fails the test.
        profile_ = json::parse(read_file(fs::path(VSX_SOURCE_DIR) / "sim/profiles/test-fast.json"), nullptr, true,
                               true);
        ASSERT_TRUE(profile_.is_object());
        profile_["health_driver"]["nodes"] = {"crom", "cmca"};
        // Values come in two notations: a string of hex bytes, so "FE 12" is two bytes, and an
        // object with "text" whose characters are the value, so "SRV-1234" is eight bytes.
        profile_["nvram"] = {
            {"VXHCPF", "05 00 00 00"},
            {"VXHSRV", {{"text", "SRV-1234"}}},
            {"VXHCIM", "FE 12"},
        };
        profile_["processors_table"] = {
            {"entries",
             {{{"slot", 1}, {"socket", 1}, {"type", 8}, {"speed", 700}, {"ext_speed", 100}, {"stepping", 3}},
              {{"slot", 2}, {"socket", 2}, {"type", 8}, {"speed", 700}, {"ext_speed", 100}, {"stepping", 3}}}}};
        profile_["crom"] = {{"serial", "8049KRN1K321"}, {"isa_system_id", {{"bx", "0x0038"}, {"cx", 1}}}};
        profile_["cmca"] = {{"status", {"0x11", "0x21"}}};
        // No memory contents, hence no EISA signature: tests run on a machine that is not EISA
        // unless they call set_eisa_machine() before start().
        profile_["memory"] = json::array();
    }
    void TearDown() override {
        // The ROM layer's descriptor was opened through the current platform, so it is closed
        // before that platform is deleted.
        ev_close_for_tests();
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }

    // Writes the profile and starts a fresh simulated platform on it.
    void start() {
        // The same order as in TearDown: the descriptor goes before the platform it belongs to.
        // Without this, a second start() in one test would leave the layer holding a descriptor of
        // a platform that is gone.
        ev_close_for_tests();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the variables below point at it.
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        // Installing null hands back the previous platform, which the caller must delete. The
        // state directory is left as it is, so a test that loops over cases removes it first when
        // earlier writes, injected values or logged requests must not carry over.
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
    }
    // Puts the four letters at the address where the EISA check looks. It changes the profile
    // alone, so start() has to follow.
    void set_eisa_machine() { profile_["memory"] = {{{"address", "0xFFFD9"}, {"text", "EISA"}}}; }

    vsx::sim::SimState state() { return vsx::sim::SimState((dir_ / "state").string()); }
    // Merges the values into the node's part of the state document and keeps its other keys. Call
    // it after start() and after any removal of the state directory, which would discard the
    // values.
    void inject(const char *node, const json &values) {
        state().update([&](json &doc) {
            for (auto &[k, v] : values.items())
                doc[node][k] = v;
        });
    }
    std::string requests() { return read_file(dir_ / "state/requests.log"); }

    // An NVRAM read into a buffer of offered bytes followed by guard bytes.
    struct Read {
        int rc;
        uint32_t length;
        std::string value;  // the first length bytes (at most offered)
        bool guard_intact;
    };
    static Read nvram_read(const char *name, uint32_t offered) {
        // Sixteen bytes of 0xEE follow the offered ones. A write past the offered length changes
        // one of them and clears guard_intact.
        std::vector<uint8_t> buf(offered + 16, 0xEE);
        uint32_t length = offered;
        int rc = ev_read(name, buf.data(), &length);
        bool guard = true;
        for (size_t i = offered; i < buf.size(); ++i)
            guard = guard && buf[i] == 0xEE;
        // The reported length could exceed what was offered, so the smaller of the two bounds the
        // copy and keeps it inside buf.
        return {rc, length, bytes(buf.data(), std::min(length, offered)), guard};
    }

    fs::path dir_;
    json profile_;
};

TEST_F(Rom, NvramReadsCutToTheBufferAndReportTheLength) {
    start();
    const struct {
        const char *name;
        uint32_t offered;
        int rc;
        uint32_t length;
        // A std::string rather than a char pointer, so that the first case can hold its three zero
        // bytes; it is built with an explicit length of 4 for that reason.
        std::string value;
    } cases[] = {
        {"VXHCPF", 4, 0, 4, std::string("\x05\0\0\0", 4)},
        {"VXHCPF", 1, 0, 1, "\x05"},      // the ROM gives no more than offered
        {"VXHSRV", 255, 0, 8, "SRV-1234"},
        {"VXHSRV", 3, 0, 3, "SRV"},
        {"NOSUCH", 4, -1, 0, ""},         // carry set, length still updated
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " offered " + std::to_string(c.offered));
        Read r = nvram_read(c.name, c.offered);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.value, c.value);
        EXPECT_TRUE(r.guard_intact);
    }
    // One descriptor for the layer, opened once.
    EXPECT_GE(ev_descriptor(), 0);
    // All five reads, the failed one included, share the descriptor from the first open.
    EXPECT_EQ(count_of(requests(), kCromOpen), 1);
}

TEST_F(Rom, LengthsBeyondTheBufferCountAsMissing) {
    start();
    // The ROM claims more than the caller offered.
    inject("crom", {{"nvram_cx", 200}});
    // The ROM answers 200 for a buffer of 4. The layer must turn that into a failure with length
    // 0, so that a caller trusting the length does not read 196 bytes too far.
    Read r = nvram_read("VXHSRV", 4);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.length, 0u);
    EXPECT_TRUE(r.guard_intact);
    // The next read is sound again.
    EXPECT_EQ(nvram_read("VXHSRV", 4).value, "SRV-");

    // A length that CX cannot carry, and a name the ROM could not take.
    std::vector<uint8_t> big(0x10000);
    // 0x10000 is one more than the largest 16-bit value; cut to CX it would become 0.
    uint32_t length = static_cast<uint32_t>(big.size());
    EXPECT_EQ(ev_read("VXHSRV", big.data(), &length), -1);
    // Set back to a valid size, so that the 21-character name is the one thing left to refuse.
    length = 4;
    EXPECT_EQ(ev_read("AVERYLONGVARIABLENAME", big.data(), &length), -1);
}

TEST_F(Rom, WritesPersistAcrossProcesses) {
    start();
    // A child writes; the parent reads.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const uint8_t tbt[2] = {0x10, 0x01};
        uint32_t length = 2;
        int rc = ev_write("VXTBT1", tbt, &length);
        // The child reports through its exit status because a failed EXPECT there would not reach
        // the parent's results. _exit also skips the rest of the test and the fixture's TearDown,
        // which would delete the directory the parent still needs.
        _exit(rc == 0 && length == 2 ? 0 : 1);
    }
    int status = 0;
    // Waiting for the child puts its write before the parent's read below.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Offers far more than the two bytes stored; comparing the value also checks that the length
    // came back as 2.
    Read r = nvram_read("VXTBT1", 136);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.value, "\x10\x01");

    // The parent writes over a profile value; a child reads it back.
    const uint8_t cpf[1] = {0x02};
    uint32_t length = 1;
    // One byte replaces a four-byte value. The child offers 4 and must get just 02 back, which
    // shows that the old tail 00 00 00 is gone as well.
    ASSERT_EQ(ev_write("VXHCPF", cpf, &length), 0);
    EXPECT_EQ(length, 1u);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Read c = nvram_read("VXHCPF", 4);
        _exit(c.rc == 0 && c.value == "\x02" ? 0 : 1);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The stored flag is bit 0 of the first byte: 7 turns FE into FF and 3 turns FF into FE, while the
// second byte 12 stays. With no variable to read, 7 gives 01 00, still two bytes long.
TEST_F(Rom, FormFactorBitKeepsTheRestOfVxhcim) {
    const struct {
        json initial;
        int value;
        std::string stored;
    } cases[] = {
        {"FE 12", 7, "\xFF\x12"},
        {"FF 12", 3, "\xFE\x12"},
        {nullptr, 7, std::string("\x01\0", 2)},  // unreadable: starts from zeros
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.initial.dump() + " with " + std::to_string(c.value));
        profile_["nvram"]["VXHCIM"] = c.initial;
        // The previous case wrote VXHCIM into the state directory, and what is written there
        // outlasts a restart, so it would be read instead of the new initial value.
        fs::remove_all(dir_ / "state");
        start();
        EXPECT_EQ(write_form_factor(c.value), 0);
        EXPECT_EQ(nvram_read("VXHCIM", 4).value, c.stored);
    }
}

TEST_F(Rom, RomAnswersCarryAndReturnCodes) {
    start();
    Low name(8), buf(16);
    // Seven bytes are the six letters and the terminating zero; the length given for ESI below
    // counts that zero too.
    std::memcpy(name.p, "NOSUCH", 7);
    const struct {
        const char *what;
        uint16_t ax;
        bool with_buffers;
        bool carry;
        uint8_t ah;
    } cases[] = {
        {"NVRAM read of an undefined variable", ROM_NVRAM_READ, true, true, ROM_RC_NO_VARIABLE},
        {"NVRAM read without buffers", ROM_NVRAM_READ, false, true, ROM_RC_BAD_PARAMETER},
        {"function the ROM does not offer", 0xD8FF, false, true, ROM_RC_NOT_SUPPORTED},
        {"EISA slot on a ROM without EISA", ROM_EISA_SLOT_CONFIG, false, true, ROM_RC_NOT_SUPPORTED},
        {"memory error log not kept", ROM_MEMORY_ERROR_LOG, false, true, ROM_RC_NOT_SUPPORTED},
        {"ISA system id", ROM_ISA_SYSTEM_ID, false, false, ROM_RC_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rom_regs regs;
        rom_regs_clear(&regs);
        rom_set_word(regs.eax, c.ax);
        if (c.with_buffers) {
            rom_set_word(regs.ecx, 16);
            rom_set_buffer(regs.esi, name.p, 7);
            rom_set_buffer(regs.edi, buf.p, 16);
        }
        // A return of 0 says that the call reached the ROM, not that the ROM did what was asked.
        // Its verdict is in the carry flag and AH, so refused functions return 0 here as well.
        ASSERT_EQ(rom_call(&regs), 0);
        EXPECT_EQ(rom_carry(regs), c.carry);
        EXPECT_EQ(rom_ah(regs), c.ah);
    }

    // The driver refuses buffers it cannot vouch for.
    const struct {
        const char *what;
        uint32_t address;
        uint8_t pointer;
        uint32_t length;
        int error;
    } refused[] = {
        {"address outside low memory", 0x10, 1, 16, EFAULT},
        {"buffer running past its allocation", vsx::low_addr(buf.p), 1, 8192, EFAULT},
        {"length beyond what the driver takes", vsx::low_addr(buf.p), 1, ROM_BUFFER_MAX + 1, EINVAL},
        {"pointer flag neither 0 nor 1", vsx::low_addr(buf.p), 2, 16, EINVAL},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        rom_regs regs;
        rom_regs_clear(&regs);
        rom_set_word(regs.eax, ROM_NVRAM_READ);
        // Here the call itself fails with -1 and errno, unlike the cases above: the driver rejects
        // the buffer before there is a ROM answer to look at.
        regs.edi = {c.address, c.pointer, c.length};
        // Cleared in every round, so that an error code left by the case before cannot satisfy the
        // check.
        errno = 0;
        EXPECT_EQ(rom_call(&regs), -1);
        EXPECT_EQ(errno, c.error);
    }
}

// The count byte decides how much text is taken. 0x90 is 144 unsigned but -112 signed, and like 0
// it gives an empty string with success. 17 is refused with a message, and a ROM without the
// function fails with a message of its own.
TEST_F(Rom, SerialNumberCountByte) {
    const struct {
        std::optional<int> count;  // injected count byte
        bool offered;              // the ROM has the function
        int rc;
        const char *text;
        const char *message;
    } cases[] = {
        {std::nullopt, true, 0, "8049KRN1K321", nullptr},
        {0, true, 0, "", nullptr},
        {0x90, true, 0, "", nullptr},  // negative as a signed byte
        {17, true, -1, "", "beyond"},
        {std::nullopt, false, -1, "", "Read Serial Number - INT 15 command not supported on this machine\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count ? std::to_string(*c.count) : std::string(c.offered ? "profile" : "not offered"));
        // Whether the key exists in the profile decides if the ROM offers the function at all; an
        // absent serial is not the same as an empty one.
        if (c.offered)
            profile_["crom"]["serial"] = "8049KRN1K321";
        else
            profile_["crom"].erase("serial");
        fs::remove_all(dir_ / "state");
        start();
        if (c.count)
            inject("crom", {{"serial_count", *c.count}});
        char out[32];
        // Filled with X so that an expected empty string proves a terminator was written, on the
        // failing paths too.
        std::memset(out, 'X', sizeof out);
        testing::internal::CaptureStderr();
        int rc = read_system_serial(out, sizeof out);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.rc);
        EXPECT_STREQ(out, c.text);
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
    }
    // A short output buffer is filled to its end, no further.
    profile_["crom"]["serial"] = "8049KRN1K321";
    // The state directory is kept this time. That is harmless because the last case emptied it and
    // injected no count byte.
    start();
    // Five bytes hold four characters and the terminator, so "8049KRN1K321" is cut to "8049" and
    // the call still succeeds.
    char small[5];
    EXPECT_EQ(read_system_serial(small, sizeof small), 0);
    EXPECT_STREQ(small, "8049");
}

// The two machine kinds mirror each other: without EISA the slot and function calls fail and the
// ISA system id answers, with EISA it is the other way round. Both halves use the same ROM
// contents; only the signature in memory differs.
TEST_F(Rom, EisaCallsFollowTheEisaCheck) {
    profile_["crom"]["eisa"] = {
        {"slots",
         {{"0",
           {{"board_id", "VDN0001"},
            {"al", 0},
            {"bx", "0x0132"},
            {"functions", {{{"type", "CPU,80486,SPEED=33"}}, {{"info", 2}}}}}}}}};

    // Not EISA: the EISA calls fail at once, the ISA system id answers.
    start();
    int fd = vsx::platform().open(CROM_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    rom_regs regs;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_slot_config(fd, 0, &regs), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("read_slot_config FAILED: eisa_ok = NOT_OK\n"),
              std::string::npos);
    uint8_t record[ROM_EISA_FUNCTION_LEN];
    uint8_t ah = 0xFF;
    EXPECT_EQ(read_function_config(0, 0, record, &ah), -1);
    uint16_t bx = 0, cx = 0;
    EXPECT_EQ(read_isa_system_id(&bx, &cx), 0);
    EXPECT_EQ(bx, 0x0038);
    EXPECT_EQ(cx, 1);
    // Closed before start() below replaces the platform that handed out this descriptor.
    vsx::platform().close(fd);

    // EISA.
    set_eisa_machine();
    start();
    EXPECT_EQ(read_isa_system_id(&bx, &cx), -1);
    fd = vsx::platform().open(CROM_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    const struct {
        int slot;
        uint8_t ah;
        uint8_t functions;
    } slots[] = {{0, ROM_RC_OK, 2}, {3, ROM_RC_EMPTY_SLOT, 0}};
    for (const auto &s : slots) {
        SCOPED_TRACE(s.slot);
        // Slot 3 is not in the profile, yet the call succeeds: an empty slot is an answer, told by
        // AH, with zero functions in DH.
        ASSERT_EQ(read_slot_config(fd, s.slot, &regs), 0);
        EXPECT_EQ(rom_ah(regs), s.ah);
        EXPECT_EQ(rom_high(regs.edx), s.functions);
    }
    // The loop ended on the empty slot 3, so slot 0 is read again before its registers are
    // examined.
    ASSERT_EQ(read_slot_config(fd, 0, &regs), 0);
    EXPECT_EQ(rom_word(regs.ebx), 0x0132);
    // "VDN" and product 00 01, compressed: DI low half, SI high half.
    const uint8_t b0 = static_cast<uint8_t>(rom_word(regs.edi)), b1 = static_cast<uint8_t>(rom_word(regs.edi) >> 8);
    EXPECT_EQ(0x40 + ((b0 >> 2) & 0x1F), 'V');
    EXPECT_EQ(0x40 + (((b0 << 3) & 0x1F) | (b1 >> 5)), 'D');
    EXPECT_EQ(0x40 + (b1 & 0x1F), 'N');
    // The product bytes lie in memory as 00 01, which reads as 0x0100 in a little-endian word.
    EXPECT_EQ(rom_word(regs.esi), 0x0100);
    vsx::platform().close(fd);

    const struct {
        int function;
        uint8_t ah;
        uint8_t info;
        const char *type;
    } functions[] = {{0, ROM_RC_OK, 0x01, "CPU,80486,SPEED=33"}, {1, ROM_RC_OK, 0x02, ""},
                     {2, ROM_RC_INVALID_FUNCTION, 0, ""}};
    for (const auto &f : functions) {
        SCOPED_TRACE(f.function);
        // Zeroed in every round, so the type string of function 0 cannot pass for that of function
        // 1, which has none.
        std::memset(record, 0, sizeof record);
        ASSERT_EQ(read_function_config(0, f.function, record, &ah), 0);
        EXPECT_EQ(ah, f.ah);
        EXPECT_EQ(record[34], f.info);
        // The type text starts at offset 35. strnlen stops after 80 bytes, so a field without a
        // terminator cannot lead the comparison out of the record.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(record) + 35, strnlen(reinterpret_cast<char *>(record) + 35, 80)),
                  f.type);
    }
}

TEST_F(Rom, ProcessorTable) {
    start();
    // The table as the driver lays it out.
    int fd = vsx::platform().open(CROM_DEVICE, O_RDONLY);
    ASSERT_GE(fd, 0);
    Low table(PROCESSOR_TABLE_BUFFER);
    // The size goes in as the room available and comes back as the bytes of the table, which is
    // why it is compared after the call.
    crom_cpu_table_req req{vsx::low_addr(table.p), PROCESSOR_TABLE_BUFFER};
    EXPECT_GE(vsx::platform().ioctl(fd, CROM_GET_CPU_TABLE, &req), 0);
    ASSERT_EQ(req.size, sizeof(crom_cpu_table_hdr) + 2 * CROM_CPU_ENTRY_LEN);
    crom_cpu_table_hdr hdr;
    std::memcpy(&hdr, table.p, sizeof hdr);
    EXPECT_EQ(hdr.tag, 32u);
    EXPECT_STREQ(hdr.name, "CPU");
    crom_cpu_entry second;
    // Skips the header and the first entry. Copying into a local struct avoids reading one through
    // a byte pointer that may not be aligned for it.
    std::memcpy(&second, table.p + sizeof hdr + CROM_CPU_ENTRY_LEN, sizeof second);
    EXPECT_EQ(second.unit, 1);
    EXPECT_EQ(second.slot, 2);
    EXPECT_EQ(second.speed, 700);
    EXPECT_EQ(second.stepping, 3);
    // A buffer the driver cannot vouch for.
    crom_cpu_table_req bad{0x10, 64};
    EXPECT_EQ(vsx::platform().ioctl(fd, CROM_GET_CPU_TABLE, &bad), -1);
    EXPECT_EQ(errno, EFAULT);
    vsx::platform().close(fd);

    json many = json::array();
    for (int i = 0; i < 30; ++i)
        many.push_back({{"speed", 500}});
    const struct {
        const char *what;
        json entries;  // null: no table at all
        // When set, it replaces the size the driver reports while the profile's entries stay as
        // they are. The expected count in the full-buffer case therefore follows from the size,
        // not from the two processors listed.
        std::optional<uint32_t> reported_size;
        int rc;
        uint32_t count;
    } cases[] = {
        {"two processors", profile_["processors_table"]["entries"], std::nullopt, 0, 2},
        {"none", json::array(), std::nullopt, 0, 0},
        {"more than a table holds", many, std::nullopt, 0, 22},
        {"size beyond the buffer", profile_["processors_table"]["entries"], PROCESSOR_TABLE_BUFFER + 1, -1, 0},
        {"size of a full buffer", profile_["processors_table"]["entries"], PROCESSOR_TABLE_BUFFER, 0,
         (PROCESSOR_TABLE_BUFFER % 320) / 14},
        {"no table", nullptr, std::nullopt, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.entries.is_null())
            profile_.erase("processors_table");
        else
            profile_["processors_table"] = {{"entries", c.entries}};
        fs::remove_all(dir_ / "state");
        start();
        if (c.reported_size)
            inject("crom", {{"table_size", *c.reported_size}});
        // Preset to a value that no case expects, so a successful call that left the count unset
        // would be noticed. After a failure the count is not compared.
        processor_table_answer answer{0xDEAD, 0xDEAD};
        EXPECT_EQ(read_processor_table(&answer), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(answer.count, c.count);
        }
    }
}

TEST_F(Rom, CmcaThresholdReporting) {
    // In these cases state 2 needs a nonzero low nibble in both status bytes: 0x11 with 0x21 gives
    // 2, but 0x10 with 0x21 and 0x01 with 0x00 give 1. A node that is not listed also gives 1,
    // without a request being sent.
    const struct {
        bool listed;
        json status;
        int failures;
        int state;
        int requests;
    } cases[] = {
        {true, {"0x11", "0x21"}, 0, 2, 1},
        {true, {"0x10", "0x21"}, 0, 1, 1},  // low nibble of the first byte 0
        {true, {"0x01", "0x00"}, 0, 1, 1},
        {true, {"0x03", "0x05"}, 2, 2, 3},  // answers on the third request
        {false, {"0x11", "0x21"}, 0, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status.dump() + (c.listed ? "" : " not listed") + " failures " + std::to_string(c.failures));
        profile_["health_driver"]["nodes"] = c.listed ? json{"crom", "cmca"} : json{"crom"};
        profile_["cmca"]["status"] = c.status;
        // Removes the request log along with the rest, so that the count below covers this case
        // alone.
        fs::remove_all(dir_ / "state");
        start();
        // The first so many requests fail. With 2 the query has to go on to a third, and the log
        // then holds three.
        if (c.failures)
            inject("cmca", {{"fail", c.failures}});
        EXPECT_EQ(cmca_threshold_state(), c.state);
        EXPECT_EQ(count_of(requests(), "ioctl /dev/vdnhealth/cmca 0x3 "), c.requests);
    }
}

TEST_F(Rom, CromAbsentAfterSixAttempts) {
    profile_["health_driver"]["nodes"] = {"cmca"};
    start();
    testing::internal::CaptureStderr();
    rom_regs regs;
    rom_regs_clear(&regs);
    rom_set_word(regs.eax, ROM_ISA_SYSTEM_ID);
    EXPECT_EQ(rom_call(&regs), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Failed to open /dev/vdnhealth/crom.\n"), std::string::npos) << err;
    EXPECT_EQ(count_of(requests(), kCromOpen), 6);

    // The NVRAM layer tries again, six times, on every call.
    for (int call = 1; call <= 2; ++call) {
        uint8_t buf[4];
        uint32_t length = sizeof buf;
        EXPECT_EQ(ev_read("VXHCPF", buf, &length), -1);
        // A failed open is not remembered, unlike a successful one. The ROM call above left 6
        // attempts in the log, so the count is 12 after the first read and 18 after the second.
        EXPECT_EQ(count_of(requests(), kCromOpen), 6 + 6 * call);
    }
    EXPECT_EQ(ev_descriptor(), -1);
}

TEST_F(Rom, MemoryErrorLog) {
    profile_["crom"]["memory_log"] = {
        {"correctable", {{"entries", {"0100000000000000", "02", "00"}}, {"start", 1}}}};
    start();
    // Size probe, then the read.
    rom_regs regs;
    rom_regs_clear(&regs);
    rom_set_word(regs.eax, ROM_MEMORY_ERROR_LOG);
    rom_set_low(regs.ebx, ROM_LOG_CORRECTABLE);
    // With no buffer and CX zero the ROM just tells the sizes: the total in CX and the length of
    // one entry in DH. Their quotient is the number of entries, 24 / 8 = 3.
    ASSERT_EQ(rom_call(&regs), 0);
    ASSERT_FALSE(rom_carry(regs));
    EXPECT_EQ(rom_word(regs.ecx) / rom_high(regs.edx), 3);

    Low log(24);
    // The answer to the probe came back in the same registers, so they are cleared and the request
    // is built anew.
    rom_regs_clear(&regs);
    rom_set_word(regs.eax, ROM_MEMORY_ERROR_LOG);
    rom_set_low(regs.ebx, ROM_LOG_CORRECTABLE);
    rom_set_word(regs.ecx, 24);
    rom_set_buffer(regs.esi, log.p, 24);
    ASSERT_EQ(rom_call(&regs), 0);
    EXPECT_FALSE(rom_carry(regs));
    // DL returns the profile's "start", an index into the entries.
    EXPECT_EQ(rom_low(regs.edx), 1);
    EXPECT_EQ(log.p[0], 1);
    // The entry given as just "02" still takes a full eight bytes, so its first byte is found at
    // offset 8.
    EXPECT_EQ(log.p[8], 2);

    // The critical log is not kept on this machine.
    rom_regs_clear(&regs);
    rom_set_word(regs.eax, ROM_MEMORY_ERROR_LOG);
    rom_set_low(regs.ebx, ROM_LOG_CRITICAL);
    ASSERT_EQ(rom_call(&regs), 0);
    EXPECT_TRUE(rom_carry(regs));
    EXPECT_EQ(rom_ah(regs), ROM_RC_NOT_SUPPORTED);
}

}  // namespace
