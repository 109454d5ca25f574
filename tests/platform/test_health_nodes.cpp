// The health driver's simulated nodes (ccsm, cecc, casr, cevt, cdt), the
// IRC ROM call and NVRAM injection on crom, and the ROM information records
// 12 and 15, on the bundled server profile and variants of it. Faults and
// hardware changes go in through the vsxsim tool, as a test script would.
#include <sys/ccsm.h>
#include <sys/cdt.h>
#include <sys/cecc.h>
#include <sys/casr.h>
#include <sys/cevt.h>
#include <sys/crom.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform.h"
#include "health_node.h"
#include "memory_log.h"
#include "sim_device.h"
#include "sim_internal.h"
#include "sim_platform.h"
#include "sim_scratch.h"

using nlohmann::json;

namespace {

// Two upper-case digits per byte with single spaces between and none at the end, so expected
// strings can be compared whole. Zero bytes give an empty string.
std::string hex(const void *p, size_t n) {
    std::string out;
    // The longest piece is a space and two digits, three characters plus the terminator.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", static_cast<const uint8_t *>(p)[i]);
        out += b;
    }
    return out;
}

// A buffer from low_alloc that is given back when it goes out of scope. The requests carry 32-bit
// addresses, so a buffer whose address goes into one must come from here and live until the call
// returns.
struct Low {
    explicit Low(size_t n) : p(static_cast<uint8_t *>(vsx::low_alloc(n))), size(n) {}
    ~Low() { vsx::low_free(p); }
    // A copy would free the same block twice.
    Low(const Low &) = delete;
    Low &operator=(const Low &) = delete;
    uint32_t addr() const { return vsx::low_addr(p); }
    uint8_t *p;
    size_t size;
};

// A request's outcome: the result and, when it failed, errno.
struct Outcome {
    // 0 for success, -1 for a refused request, and -2 from the helpers below when the node could
    // not be opened, so a missing node is not mistaken for a failing one.
    int result;
    int error;
    bool operator==(const Outcome &) const = default;
};
std::ostream &operator<<(std::ostream &o, const Outcome &a) { return o << a.result << " errno " << a.error; }
constexpr Outcome kOk{0, 0};
constexpr Outcome failed(int e) { return {-1, e}; }

// The bundled server in a directory of its own.
class HealthNodes : public SimScratchTest {
protected:
    // The base goes first because it makes the directory and paths that start() writes to. The two
    // flags after the null callback make a parse error return a discarded value instead of
    // throwing, and let the profile contain comments; the is_object check then catches a bad file.
    void SetUp() override {
        SimScratchTest::SetUp();
        profile_ = json::parse(slurp(vsx::sim::locate_profile("server").profile_path), nullptr, false, true);
        ASSERT_TRUE(profile_.is_object());
        start();
    }

    // One request on a node opened read-only for it, as the agent's nodes are.
    Outcome call(const std::string &node, unsigned long request, void *arg) {
        int h = sim_->open(("/dev/vdnhealth/" + node).c_str(), O_RDONLY);
        if (h < 0)
            return {-2, errno};
        errno = 0;
        int r = sim_->ioctl(h, request, arg);
        // Read before close, which may change errno, and forced to 0 on success so that a stale
        // value cannot break a comparison with kOk.
        int e = r < 0 ? errno : 0;
        sim_->close(h);
        return {r, e};
    }

    // A ROM call through crom (opened read-write, as the NVRAM layer does).
    Outcome rom(unsigned long request, rom_regs &r) {
        // Success here means only that the driver carried the call out. A refusal by the ROM
        // itself comes back as kOk with the carry flag set, so callers check both.
        int h = sim_->open(CROM_DEVICE, O_RDWR);
        if (h < 0)
            return {-2, errno};
        errno = 0;
        int res = sim_->ioctl(h, request, &r);
        int e = res < 0 ? errno : 0;
        sim_->close(h);
        return {res, e};
    }

    // An NVRAM variable as the ROM returns it into a buffer of size bytes;
    // nullopt when the read fails.
    std::optional<std::string> nvram(const std::string &name, uint16_t size) {
        // The name is passed with its terminating zero, in low memory like the value, because the
        // registers hold 32-bit addresses.
        Low n(name.size() + 1), value(size);
        std::memcpy(n.p, name.c_str(), name.size() + 1);
        rom_regs r;
        rom_regs_clear(&r);
        rom_set_word(r.eax, ROM_NVRAM_READ);
        rom_set_word(r.ecx, size);
        r.esi = {n.addr(), 1, static_cast<uint32_t>(name.size() + 1)};
        r.edi = {value.addr(), 1, size};
        // Three ways to fail: the request, the ROM's carry flag, or a reported length larger than
        // the buffer. The last test also keeps the string built below from reading past the
        // buffer.
        if (rom(CROM_INT15_CALL, r) != kOk || rom_carry(r) || rom_word(r.ecx) > size)
            return std::nullopt;
        // The length comes from CX and not from a terminator, so zero bytes in a value such as
        // VXHPMS are kept.
        return std::string(reinterpret_cast<const char *>(value.p), rom_word(r.ecx));
    }

    // A uint32 request; nullopt when it failed.
    std::optional<uint32_t> word(const std::string &node, unsigned long request) {
        // A filler value, so a request that succeeds without writing its reply does not look like
        // 0.
        uint32_t v = 0xA5A5A5A5;
        return call(node, request, &v) == kOk ? std::optional<uint32_t>(v) : std::nullopt;
    }

    // cdt request 69 for a table header into a reply area of length bytes
    // (filled with 0xEE first); the reply's bytes, or the failure.
    Outcome table(uint16_t command, uint32_t length, std::string *reply = nullptr, uint8_t instance = 0,
                  uint8_t p1 = 0, uint8_t p2 = 0) {
        // Always 16 bytes, whatever length the request claims, which lets a test ask for 17 and
        // see it refused.
        Low area(16);
        std::memset(area.p, 0xEE, area.size);
        cdt_request req{length, command, instance, 0, p1, p2, {0, 0}, area.addr()};
        Outcome o = call("cdt", CDT_READ_TABLE, &req);
        // Filled in on failure too, so a test can check that a refused request left the 0xEE
        // filler alone.
        if (reply)
            *reply = hex(area.p, 8);
        return o;
    }

    // The vsxsim tool on this run's profile and state.
    void vsxsim(const std::vector<std::string> &args) {
        // Single quotes let JSON with double quotes and spaces through the shell; an argument must
        // not contain a single quote itself. The tool finds the test's state directory through
        // VSX_SIM_STATE, which SetUp exported.
        std::string cmd = std::string(VSXSIM_TOOL) + " -p '" + profile_path_ + "'";
        for (const std::string &a : args)
            cmd += " '" + a + "'";
        // An ASSERT in a helper leaves only the helper, so the calling test goes on after a failed
        // tool run.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void inject(const std::string &key, const std::string &value) { vsxsim({"inject", key, value}); }

    // Read afresh on each call, and empty while the log does not exist.
    std::string requests_log() { return slurp(state_dir_ + "/requests.log"); }
};

// crom is not in this list: it is opened through CROM_DEVICE and has tests of its own.
const char *const kNodes[] = {"ccsm", "cecc", "casr", "cevt", "cdt"};

TEST_F(HealthNodes, NodesExistOnlyWhenTheProfileListsThem) {
    // Only the open matters here. Request 0 may fail in any way, as long as the result is not the
    // -2 of a missing node.
    for (const char *node : kNodes)
        EXPECT_NE(call(node, 0, nullptr).result, -2) << node << " missing from the bundled server";
    for (const char *missing : kNodes) {
        // The list is rebuilt on each pass, so exactly one of the five nodes is absent. crom stays
        // in each time.
        profile_["health_driver"]["nodes"] = json::array({"crom"});
        for (const char *node : kNodes)
            if (node != missing)
                profile_["health_driver"]["nodes"].push_back(node);
        // The platform is not started again: the tests rely on a rewritten profile taking effect
        // at the next request.
        write_profile();
        for (const char *node : kNodes)
            EXPECT_EQ(call(node, 0, nullptr).result == -2, node == missing) << node << " with " << missing << " left out";
        EXPECT_EQ(call(missing, 0, nullptr), (Outcome{-2, ENOENT})) << missing;
    }
}

TEST_F(HealthNodes, RequestsOfTheBundledServer) {
    // What is served, byte for byte, and what is not served yet.
    struct Case {
        const char *node;
        unsigned long request;
        Outcome outcome;
        const char *bytes;  // the 16-byte reply area after the request
    } cases[] = {
        {"ccsm", CSM_GET_CONFIG, kOk, "00 00 00 03 0F 03 00 00 00 00 00 00 00 00 00 00"},
        {"ccsm", CSM_GET_CSM_STATUS, kOk, "01 00 00 00 AA AA AA AA AA AA AA AA AA AA AA AA"},
        {"ccsm", CSM_GET_FLAG_54, kOk, "00 00 00 00 AA AA AA AA AA AA AA AA AA AA AA AA"},
        {"ccsm", CSM_GET_POWER_STATUS, kOk, "00 00 00 00 00 00 00 00 AA AA AA AA AA AA AA AA"},  // no csm.ftps
        {"cevt", EVT_PRESENT, kOk, "00 00 00 00 AA AA AA AA AA AA AA AA AA AA AA AA"},
        {"cevt", EVT_JALOG, kOk, "02 00 00 00 00 01 00 00 00 00 00 00 AA AA AA AA"},
        {"cevt", EVT_PASSTHROUGH, failed(EINVAL), "AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA"},
        {"cecc", ECC_GET_SUPPORTED, kOk, "01 00 00 00 AA AA AA AA AA AA AA AA AA AA AA AA"},
        {"cecc", ECC_GET_ENABLED, kOk, "01 00 00 00 AA AA AA AA AA AA AA AA AA AA AA AA"},
        {"casr", ASR_GET_INFO, kOk, "00 01 00 0A 00 6C 0C 00 AA AA AA AA AA AA AA AA"},
        {"casr", ASR_GET_STATUS, kOk, "01 00 00 00 AA AA AA AA AA AA AA AA AA AA AA AA"},
        {"casr", ASR_GET_STATE, kOk, "01 00 00 00 AA AA AA AA AA AA AA AA AA AA AA AA"},
    };
    // The filler left behind shows how much each request writes: CSM_GET_CSM_STATUS changes 4
    // bytes, EVT_JALOG 12 and CSM_GET_CONFIG all 16. EVT_PASSTHROUGH finds only filler in its
    // request header, is refused with EINVAL and writes nothing.
    for (const Case &c : cases) {
        // Room for the largest block a request reads (the event log's
        // request header); the first 16 bytes are compared.
        uint8_t area[64];
        std::memset(area, 0xAA, sizeof area);
        EXPECT_EQ(call(c.node, c.request, area), c.outcome) << c.node << " " << c.request;
        EXPECT_EQ(hex(area, 16), c.bytes) << c.node << " " << c.request;
    }
    // Unknown requests give ENOTTY, unlike the EINVAL of a known request with bad contents.
    // CSM_GET_CSM_STATUS on cdt shows that a request number counts only on its own node.
    const std::vector<std::pair<const char *, std::vector<unsigned long>>> unserved = {
        {"ccsm", {53, 0x4501}},
        {"cecc", {ECC_REQ_23, 22, 39}},
        {"casr", {1, 2, 7, 8}},
        {"cevt", {82}},
        {"cdt", {68, 70, CSM_GET_CSM_STATUS}},
    };
    for (const auto &[node, requests] : unserved)
        for (unsigned long r : requests) {
            uint8_t area[16];
            std::memset(area, 0xAA, sizeof area);
            EXPECT_EQ(call(node, r, area), failed(ENOTTY)) << node << " " << r;
            EXPECT_EQ(area[0], 0xAA) << node << " " << r;
        }
    // A served request without a reply area.
    for (auto [node, r] : std::vector<std::pair<const char *, unsigned long>>{
             {"ccsm", CSM_GET_CONFIG}, {"ccsm", CSM_GET_CSM_STATUS}, {"cevt", EVT_PRESENT}, {"cdt", CDT_READ_TABLE},
             {"cecc", ECC_GET_SUPPORTED}, {"cecc", ECC_GET_ENABLED}, {"casr", ASR_GET_INFO}, {"casr", ASR_GET_STATUS},
             {"casr", ASR_GET_STATE}})
        EXPECT_EQ(call(node, r, nullptr), failed(EFAULT)) << node << " " << r;
}

TEST_F(HealthNodes, ManagementControllerVariants) {
    // A null section is left out of the profile, and an empty optional means the request must
    // fail. Short hex is padded with zeros, but 17 bytes void the whole block instead of being cut
    // to 16. The fans value is laid over the hex: cpu 0x81 replaces the 06 at byte 5. A missing
    // status or present reads as 0, while a missing flag_54 makes its request fail.
    struct Case {
        const char *what;
        json csm, event_log;
        const char *config;
        std::optional<uint32_t> status, flag, present;
    } cases[] = {
        {"hex block, fans over it",
         {{"config_block", "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"}, {"fans", {{"cpu", 0x81}}}, {"status", "0x80000003"}, {"flag_54", 7}},
         {{"present", 1}},
         "01 02 03 04 05 81 07 08 09 0A 0B 0C 0D 0E 0F 10", 0x80000003u, 7u, 1u},
        {"short hex, no flag", {{"config_block", "FF FF"}, {"status", 0}}, json::object(),
         "FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 0u, std::nullopt, 0u},
        {"hex too long", {{"config_block", "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01"}}, {{"present", true}},
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 0u, std::nullopt, 1u},
        {"no sections", nullptr, nullptr, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 0u, std::nullopt, 0u},
    };
    for (const Case &c : cases) {
        // Both sections are removed first, or a case that leaves one out would inherit it from the
        // case before.
        profile_.erase("csm");
        profile_.erase("event_log");
        if (!c.csm.is_null())
            profile_["csm"] = c.csm;
        if (!c.event_log.is_null())
            profile_["event_log"] = c.event_log;
        write_profile();
        config_block block;
        // With the block prefilled, the zeros expected below must have been written by the driver.
        std::memset(&block, 0xAA, sizeof block);
        EXPECT_EQ(call("ccsm", CSM_GET_CONFIG, &block), kOk) << c.what;
        EXPECT_EQ(hex(&block, sizeof block), c.config) << c.what;
        EXPECT_EQ(word("ccsm", CSM_GET_CSM_STATUS), c.status) << c.what;
        EXPECT_EQ(word("ccsm", CSM_GET_FLAG_54), c.flag) << c.what;
        EXPECT_EQ(word("cevt", EVT_PRESENT), c.present) << c.what;
    }
    uint32_t v;
    // word() hides the reason for a failure, so the exact error is checked once here, on the last
    // case's profile without a csm section.
    EXPECT_EQ(call("ccsm", CSM_GET_FLAG_54, &v), failed(ENOTTY));
}

TEST_F(HealthNodes, DataTableRequestsAreCheckedAndLogged) {
    // The length bounds what is written: the fan table asked for 1 byte yields only its 06, and
    // for 0 bytes nothing. A length of 17 or 48 runs past the 16-byte area and gives EFAULT with
    // the filler untouched. A command that does not exist gives EINVAL even though its length
    // fits.
    struct Case {
        uint16_t command;
        uint32_t length;
        Outcome outcome;
        const char *reply;  // first 8 bytes of the 16-byte area
    } cases[] = {
        {CDT_POWER_SUPPLY_TABLE, CDT_POWER_SUPPLY_TABLE_LEN, kOk, "02 01 00 01 00 EE EE EE"},  // redundant
        {CDT_TEMPERATURE_TABLE, CDT_TEMPERATURE_TABLE_LEN, kOk, "04 01 00 EE EE EE EE EE"},
        {CDT_FAN_TABLE, CDT_FAN_TABLE_LEN, kOk, "06 01 00 00 EE EE EE EE"},
        {CDT_FAN_TABLE, 1, kOk, "06 EE EE EE EE EE EE EE"},    // only what the length allows
        {CDT_FAN_TABLE, 0, kOk, "EE EE EE EE EE EE EE EE"},
        {CDT_FAN_TABLE, 17, failed(EFAULT), "EE EE EE EE EE EE EE EE"},  // past the area
        {252, 48, failed(EFAULT), "EE EE EE EE EE EE EE EE"},
        {999, 16, failed(EINVAL), "EE EE EE EE EE EE EE EE"},  // no such command
    };
    for (const Case &c : cases) {
        std::string reply;
        EXPECT_EQ(table(c.command, c.length, &reply), c.outcome) << c.command << " " << c.length;
        EXPECT_EQ(reply, c.reply) << c.command << " " << c.length;
    }

    // Reply addresses a driver refuses: none, outside low memory, freed.
    uint32_t freed;
    {
        // The block's end frees this buffer, which leaves an address that was valid low memory a
        // moment ago.
        Low gone(16);
        freed = gone.addr();
    }
    uint32_t stack_word = 0;
    for (uint32_t address : {0u, 0x1000u, freed, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&stack_word))}) {
        // A length of 3 and this command succeed with a proper buffer, so the address alone
        // explains the EFAULT.
        cdt_request req{3, CDT_TEMPERATURE_TABLE, 0, 0, 0, 0, {0, 0}, address};
        EXPECT_EQ(call("cdt", CDT_READ_TABLE, &req), failed(EFAULT)) << std::hex << address;
    }

    // Instance and parameters are all different numbers, so the log line checked below would show
    // it if any two were swapped.
    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, nullptr, 2, 1, 3), kOk);
    const std::string log = requests_log();
    EXPECT_NE(log.find("cdt: command 151 instance 0 parameters 0 0 length 5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cdt: command 251 instance 2 parameters 1 3 length 3\n"), std::string::npos) << log;
    // This request was refused with EFAULT above, so refused requests are logged as well.
    EXPECT_NE(log.find("cdt: command 252 instance 0 parameters 0 0 length 48\n"), std::string::npos) << log;

    // A table the profile does not describe is there but unsupported.
    profile_.erase("fans");
    profile_["sensors"] = {{"supported", 0}, {"list", json::array({json::object()})}};
    write_profile();
    std::string reply;
    EXPECT_EQ(table(CDT_FAN_TABLE, 4, &reply), kOk);
    // The first byte is the element count and the second the supported flag. Without a fans
    // section both are 0; the sensors section has one element and supported 0, which gives 01 00
    // further down.
    EXPECT_EQ(reply, "00 00 00 00 EE EE EE EE");
    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, &reply), kOk);
    EXPECT_EQ(reply, "01 00 00 EE EE EE EE EE");
}

TEST_F(HealthNodes, PlantedRepliesAndInstanceFaults) {
    // A planted reply lies over the generated one, the key with parameters
    // first; the caller's length still bounds what reaches its area.
    inject("data_tables.raw", R"({"251/0": "07 01 AA BB", "251/1/2/3": "09", "251/1": "08 00"})");
    std::string reply;
    // Four bytes are planted, but the caller's length of 3 lets through only 07 01 AA.
    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, &reply), kOk);
    EXPECT_EQ(reply, "07 01 AA EE EE EE EE EE");
    // Both "251/1/2/3" and "251/1" fit this request, and the longer key wins. It plants one byte,
    // so 01 00 of the generated reply shows behind the 09.
    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, &reply, 1, 2, 3), kOk);
    EXPECT_EQ(reply, "09 01 00 EE EE EE EE EE");
    // Without parameters the plain instance key applies: 08 00 is planted and the third byte is
    // generated.
    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, &reply, 1), kOk);
    EXPECT_EQ(reply, "08 00 00 EE EE EE EE EE");

    // A fault of one instance leaves the others alone and counts down.
    inject("cdt.fail.251.2", "1");
    // The count of 1 is used up by this request, and the reply area keeps its filler. The same
    // instance answers again on the next call.
    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, &reply, 2), failed(EIO));
    EXPECT_EQ(reply, "EE EE EE EE EE EE EE EE");
    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, nullptr, 2), kOk);
    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, nullptr, 0), kOk);
}

TEST_F(HealthNodes, InjectedDriverFaultsCountDown) {
    using Probe = std::function<std::string()>;
    // Each probe gives a short text of one request's outcome.
    auto text = [](Outcome o, const std::string &ok) { return o == kOk ? ok : "errno " + std::to_string(o.error); };
    // node and request are captured by value because the returned probe outlives this call; the
    // helpers are captured by reference and live as long as the test.
    auto uint32_probe = [&](const char *node, unsigned long request) {
        return Probe([&, node, request] {
            uint32_t v = 0;
            Outcome o = call(node, request, &v);
            return text(o, std::to_string(v));
        });
    };
    Probe status = uint32_probe("ccsm", CSM_GET_CSM_STATUS);
    Probe present = uint32_probe("cevt", EVT_PRESENT);
    Probe config = [&] {
        config_block b{};
        return text(call("ccsm", CSM_GET_CONFIG, &b), "config");
    };
    Probe ecc = uint32_probe("cecc", ECC_GET_SUPPORTED);
    // Five characters of the hex text are the first two reply bytes, the count and the supported
    // flag.
    auto header = [&](uint16_t command) {
        return Probe([&, command] {
            std::string reply;
            Outcome o = table(command, 2, &reply);
            return text(o, reply.substr(0, 5));
        });
    };
    const int eio = EIO;
    auto err = [](int e) { return "errno " + std::to_string(e); };
    // A numeric fail fault is used up one request at a time, so a value of 2 gives two errors and
    // then normal replies. A dead fault does not count down: it fails all four probes and is still
    // 1 in the state. An unsupported fault does not fail the request but clears the flag, so 3
    // gives "04 00" three times and then "04 01".
    struct Case {
        const char *key, *value;
        Probe probe, bystander;
        std::vector<std::string> seen;  // probe, four times
        std::string bystander_seen;
        // Only one line has to be found, so for a value above 1 it may be from any step of the
        // countdown, such as "(1 left)" after the first of two.
        const char *logged;
        int64_t left;  // the fault's value in the state afterwards
    } cases[] = {
        {"ccsm.fail.51", "2", status, config, {err(eio), err(eio), "1", "1"}, "config", "ccsm: injected fail.51 (0 left)", 0},
        {"ccsm.dead", "1", config, present, {err(eio), err(eio), err(eio), err(eio)}, "0", "ccsm: injected dead", 1},
        {"cevt.fail.80", "1", present, status, {err(eio), "0", "0", "0"}, "1", "cevt: injected fail.80 (0 left)", 0},
        {"cecc.dead", "true", ecc, present, {err(eio), err(eio), err(eio), err(eio)}, "0", "cecc: injected dead", 1},
        {"cecc.fail.20", "1", ecc, status, {err(eio), "1", "1", "1"}, "1", "cecc: injected fail.20 (0 left)", 0},
        {"casr.fail.6", "2", uint32_probe("casr", ASR_GET_STATUS), uint32_probe("casr", ASR_GET_STATE),
         {err(eio), err(eio), "1", "1"}, "1", "casr: injected fail.6 (0 left)", 0},
        {"cdt.fail.69", "1", header(CDT_FAN_TABLE), status, {err(eio), "06 01", "06 01", "06 01"}, "1",
         "cdt: injected fail.69 (0 left)", 0},
        {"cdt.fail.151", "2", header(CDT_POWER_SUPPLY_TABLE), header(CDT_TEMPERATURE_TABLE),
         {err(eio), err(eio), "02 01", "02 01"}, "04 01", "cdt: injected fail.151 (1 left)", 0},
        {"cdt.unsupported.251", "3", header(CDT_TEMPERATURE_TABLE), header(CDT_FAN_TABLE),
         {"04 00", "04 00", "04 00", "04 01"}, "06 01", "cdt: injected unsupported.251 (2 left)", 0},
        {"cdt.dead", "1", header(CDT_FAN_TABLE), status, {err(eio), err(eio), err(eio), err(eio)}, "1",
         "cdt: injected dead", 1},
    };
    for (const Case &c : cases) {
        // Clears the state so that no fault of an earlier case is still active.
        vsxsim({"reset"});
        inject(c.key, c.value);
        // Runs before the probe, so it proves two things: the fault does not hit this other
        // request, and the request does not use up the count the probe expects.
        EXPECT_EQ(c.bystander(), c.bystander_seen) << c.key;
        for (size_t i = 0; i < c.seen.size(); ++i)
            EXPECT_EQ(c.probe(), c.seen[i]) << c.key << " request " << i + 1;
        EXPECT_NE(requests_log().find(c.logged), std::string::npos) << c.key << "\n" << requests_log();
        json state = vsx::sim::SimState(state_dir_).read();
        const json *fault = vsx::sim::find_dotted(state, c.key);
        ASSERT_NE(fault, nullptr) << c.key;
        // The fallback of -1 differs from both expected values, so a fault stored as something
        // other than a number or boolean fails. The injected true counts as 1.
        EXPECT_EQ(vsx::sim::json_number(*fault, -1), c.left) << c.key;
    }
}

TEST_F(HealthNodes, StateOverlaysTheProfileForOneRun) {
    // Six bytes are enough to show the two fan bytes at positions 4 and 5 that the injections
    // change or must leave alone.
    auto config = [&] {
        config_block b{};
        call("ccsm", CSM_GET_CONFIG, &b);
        return hex(&b, 6);
    };
    auto count = [&](uint16_t command) {
        std::string reply;
        table(command, 2, &reply);
        return reply.substr(0, 5);
    };
    // Run before any injection and again after the reset, to prove that the reset leaves no trace
    // of the run.
    auto unchanged = [&] {
        EXPECT_EQ(config(), "00 00 00 03 0F 03");
        EXPECT_EQ(word("ccsm", CSM_GET_CSM_STATUS), 1u);
        EXPECT_EQ(count(CDT_TEMPERATURE_TABLE), "04 01");
        EXPECT_EQ(count(CDT_FAN_TABLE), "06 01");
        EXPECT_EQ(count(CDT_POWER_SUPPLY_TABLE), "02 01");
    };
    unchanged();
    // Read-only requests leave the state directory without a state file.
    struct stat st {};
    // stat has to fail here, as a state file appears only when something is changed.
    EXPECT_NE(::stat((state_dir_ + "/state.json").c_str(), &st), 0);

    inject("csm.fans.present", "0x01");           // a nested key: its siblings stay
    inject("csm.status", "null");                 // null keeps the profile's
    inject("sensors.list.4", "{}");            // an element past the profile's list
    inject("fans.list.1", "null");             // null element: the profile's stays
    inject("fans.list.3.speed", "2");          // into an element of the profile's
    inject("power_supplies", "{\"supported\": 0}");
    // Only byte 4 went from 0F to 01; the 03 after it belongs to the sibling key that was not
    // injected.
    EXPECT_EQ(config(), "00 00 00 03 01 03");
    EXPECT_EQ(word("ccsm", CSM_GET_CSM_STATUS), 1u);
    // The profile lists four sensors with indexes 0 to 3, so adding index 4 makes five.
    EXPECT_EQ(count(CDT_TEMPERATURE_TABLE), "05 01");
    EXPECT_EQ(count(CDT_FAN_TABLE), "06 01");
    // The injected object sets only supported, so the profile's two supplies are still counted.
    EXPECT_EQ(count(CDT_POWER_SUPPLY_TABLE), "02 00");

    // Reading does not rewrite the state file.
    struct stat before {}, after {};
    ASSERT_EQ(::stat((state_dir_ + "/state.json").c_str(), &before), 0);
    config();
    count(CDT_FAN_TABLE);
    word("cevt", EVT_PRESENT);
    ASSERT_EQ(::stat((state_dir_ + "/state.json").c_str(), &after), 0);
    // A new file renamed over the old one would change the inode, and writing in place would
    // change the time, so both are compared.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    vsxsim({"reset"});
    unchanged();
}

TEST(StateOverlay, ObjectsByKeyArraysByIndexNullKeeps) {
    // Objects merge key by key and arrays element by element; where the two types differ, the
    // overlay replaces the base. A null keeps what the base has and adds no key of its own, so "z"
    // does not appear. In an array, a null past the base's end stays as a placeholder, because the
    // 5 after it has to keep index 2.
    struct Case {
        const char *base, *over, *result;
    } cases[] = {
        {R"({"a": 1, "b": {"c": 2, "d": 3}})", R"({"b": {"c": 9}})", R"({"a": 1, "b": {"c": 9, "d": 3}})"},
        {R"({"a": 1})", R"({"a": null, "z": null})", R"({"a": 1})"},
        {R"({"l": [1, 2, 3]})", R"({"l": [null, 7]})", R"({"l": [1, 7, 3]})"},
        {R"({"l": [{"x": 1}]})", R"({"l": [{"y": 2}, null, 5]})", R"({"l": [{"x": 1, "y": 2}, null, 5]})"},
        {R"({"a": [1]})", R"({"a": {"k": 1}})", R"({"a": {"k": 1}})"},
        {R"({"a": {"k": 1}})", R"({"a": 4})", R"({"a": 4})"},
        {"null", R"({"a": {"b": null, "c": 1}})", R"({"a": {"c": 1}})"},
        {R"({"a": 1})", "null", R"({"a": 1})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vsx::sim::overlay(json::parse(c.base), json::parse(c.over)), json::parse(c.result)) << c.over;
}

// The ROM information table of the simulated firmware image: the records
// of a type, walked as the agents walk them.
std::optional<std::vector<uint8_t>> rom_record(vsx::Platform &p, uint8_t type) {
    // Two bytes at 0xF8026 give the table's offset from 0xF0000: an offset of 0x9000 would put it
    // at 0xF9000.
    uint16_t offset = 0;
    if (p.read_phys(0xF8026, &offset, 2) != 0)
        return std::nullopt;
    uint64_t at = 0xF0000 + offset;
    char sig[4];
    // The signature guards the walk, since a wrong offset would have it read arbitrary bytes as
    // types and lengths.
    if (p.read_phys(at, sig, 4) != 0 || std::memcmp(sig, "!SIT", 4) != 0)
        return std::nullopt;
    at += 4;
    // Stops after 16 records, so a table without an end marker cannot keep the walk going.
    for (int n = 0; n < 16; ++n) {
        uint8_t head[2];
        if (p.read_phys(at, head, 2) != 0)
            return std::nullopt;
        if (head[0] == type) {
            // The second header byte is the length of the data after the header. A record of
            // length 0 gives an empty vector, which is not the same as no record.
            std::vector<uint8_t> data(head[1]);
            if (!data.empty() && p.read_phys(at + 2, data.data(), data.size()) != 0)
                return std::nullopt;
            return data;
        }
        // Type 0 ends the table.
        if (head[0] == 0)
            break;
        // Two header bytes plus the data: from an 8-byte record the walk moves on by 10.
        at += 2 + head[1];
    }
    return std::nullopt;
}

TEST_F(HealthNodes, RomInformationRecordsOfMemoryAndIrc) {
    // In record 12 the type is byte 3 and the threshold follows low byte first, so 0x1234 reads 34
    // 12. In record 15 irc_query sets byte 8 and eisa puts 50 in byte 10. An irc_query of false
    // still produces a record of zeros; only when both keys are absent is there no record 15.
    struct Case {
        const char *what;
        json memory, irc_query, eisa;
        const char *record12, *record15;  // null: no such record
    } cases[] = {
        {"bundled server", {{"type", 7}}, true, nullptr, "00 00 00 07 00 00 00 00",
         "00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"},
        {"threshold", {{"type", 4}, {"threshold", "0x1234"}}, false, nullptr, "00 00 00 04 34 12 00 00",
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"EISA and IRC", nullptr, true, true, nullptr, "00 00 00 00 00 00 00 00 01 00 50 00 00 00 00 00"},
        {"neither", nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    // A reference into profile_, so the edits below are part of what write_profile saves.
    json &sit = profile_["firmware"]["sit"];
    for (const Case &c : cases) {
        // All three keys are removed first, so that each case holds only what it sets itself.
        for (const char *k : {"memory", "irc_query", "eisa"})
            sit.erase(k);
        if (!c.memory.is_null())
            sit["memory"] = c.memory;
        if (!c.irc_query.is_null())
            sit["irc_query"] = c.irc_query;
        if (!c.eisa.is_null())
            sit["eisa"] = c.eisa;
        write_profile();
        auto r12 = rom_record(*sim_, 12), r15 = rom_record(*sim_, 15);
        // An absent record is compared as "none", which keeps it apart from a record without data.
        EXPECT_EQ(r12 ? hex(r12->data(), r12->size()) : "none", c.record12 ? c.record12 : "none") << c.what;
        EXPECT_EQ(r15 ? hex(r15->data(), r15->size()) : "none", c.record15 ? c.record15 : "none") << c.what;
        // The other records stay where they were.
        EXPECT_TRUE(rom_record(*sim_, 16).has_value()) << c.what;
    }
}

TEST(SimProfiles, BundledServersKeepTheirBusAndListTheHealthNodes) {
    for (const char *name : {"server", "test-fast", "server-eisa", "server-rich"}) {
        // Reads the bundled files directly, without starting a platform, so it checks what they
        // contain and not how it is served.
        json p = json::parse(slurp(vsx::sim::locate_profile(name).profile_path), nullptr, false, true);
        ASSERT_TRUE(p.is_object()) << name;
        for (const char *node : kNodes)
            EXPECT_TRUE(vsx::sim::health_node_listed(p, node)) << name << " " << node;
        // Record 15's EISA bits follow the machine: the PCI servers stay PCI.
        EXPECT_EQ(p["firmware"]["sit"].value("eisa", false), std::string(name) == "server-eisa") << name;
        // Indexing a missing key of a non-const json object yields null, so a profile that lacks
        // the key fails the comparison instead of throwing.
        EXPECT_EQ(p["firmware"]["sit"]["irc_query"], true) << name;
        EXPECT_EQ(p["firmware"]["sit"]["memory"]["type"], 7) << name;
    }
}

// A ROM call through crom: AX (or AH alone), the result and the registers.
struct RomAnswer {
    // Kept apart from carry because the two levels fail separately: an unsupported function has
    // outcome kOk and carry set, while a driver fault has errno and no carry.
    Outcome outcome;
    bool carry;
    uint8_t ah;
    uint16_t bx, cx;
    bool operator==(const RomAnswer &) const = default;
};
std::ostream &operator<<(std::ostream &o, const RomAnswer &a) {
    return o << a.outcome << " carry " << a.carry << " ah 0x" << std::hex << int(a.ah) << " bx 0x" << a.bx << " cx 0x"
             << a.cx;
}

TEST_F(HealthNodes, IrcRomCallAnswers) {
    auto irc = [&](uint8_t ah) {
        rom_regs r;
        rom_regs_clear(&r);
        // This call takes its function number in AH alone, unlike the calls through
        // CROM_INT15_CALL, which fill the whole of AX.
        rom_set_high(r.eax, ah);
        Outcome o = rom(CROM_ROM_CALL, r);
        return RomAnswer{o, rom_carry(r), rom_ah(r), rom_word(r.ebx), rom_word(r.ecx)};
    };
    // Each injected key replaces one register of the profile's answer and leaves the others. A
    // nonzero AH also sets carry, while BX and CX keep their values. With crom.fail the driver
    // refuses the call before the ROM answers, so there is no carry and BX and CX stay as cleared.
    struct Case {
        const char *key, *value;  // injected first (null: nothing)
        uint8_t ah;
        RomAnswer answer;
    } cases[] = {
        {nullptr, nullptr, ROM_IRC_STATUS, {kOk, false, 0, 0x2643, 1}},
        {"crom.irc.cx", "0", ROM_IRC_STATUS, {kOk, false, 0, 0x2643, 0}},
        {"crom.irc.bx", "\"0x1234\"", ROM_IRC_STATUS, {kOk, false, 0, 0x1234, 1}},
        {"crom.irc.ah", "\"0x86\"", ROM_IRC_STATUS, {kOk, true, 0x86, 0x2643, 1}},
        {nullptr, nullptr, 0x21, {kOk, true, ROM_RC_NOT_SUPPORTED, 0, 0}},
        {"crom.fail", "1", ROM_IRC_STATUS, {failed(EIO), false, 0x20, 0, 0}},
    };
    for (const Case &c : cases) {
        vsxsim({"reset"});
        if (c.key)
            inject(c.key, c.value);
        EXPECT_EQ(irc(c.ah), c.answer) << (c.key ? c.key : "") << " ah " << int(c.ah);
    }
    vsxsim({"reset"});
    // Without an irc section the status call gets the same refusal as the unknown function 0x21 in
    // the table.
    profile_["crom"].erase("irc");
    write_profile();
    EXPECT_EQ(irc(ROM_IRC_STATUS), (RomAnswer{kOk, true, ROM_RC_NOT_SUPPORTED, 0, 0}));
}

TEST_F(HealthNodes, PostMessagesAreAnNvramVariableThatCanBeInjected) {
    // Nine bytes is the variable's full size, so a longer value would fail the read instead of
    // being cut.
    auto read_pms = [&] {
        std::optional<std::string> v = nvram("VXHPMS", 9);
        return v ? hex(v->data(), v->size()) : std::string("failed");
    };
    EXPECT_EQ(read_pms(), "00 00 00 00 00 00 00 00 00");
    inject("crom.nvram.VXHPMS", "04 BA 00 00 00 00 00 00 00");
    EXPECT_EQ(read_pms(), "04 BA 00 00 00 00 00 00 00");
    // The value may also be an array of decimal numbers: 200 comes back as C8.
    inject("crom.nvram.VXHPMS", "[8, 200, 0, 0, 0, 0, 0, 0, 1]");
    EXPECT_EQ(read_pms(), "08 C8 00 00 00 00 00 00 01");
    vsxsim({"reset"});
    EXPECT_EQ(read_pms(), "00 00 00 00 00 00 00 00 00");
}

// Memory error log entries from their fields, against bytes worked out by
// hand from the ROM's layout, and the hex form beside them.
TEST(MemoryLogEntries, FieldsPackAsTheRomKeepsThem) {
    using vsx::sim::MemoryLog;
    const MemoryLog corr = MemoryLog::correctable, crit = MemoryLog::critical;
    // Byte 0 is the count, or in the critical log the type with bit 7 for repaired: 12 and
    // repaired give 8C. Bytes 1 to 3 hold the time. Bytes 4 to 7 hold syndrome and ddr, low byte
    // first, or the info bytes. Short hex is padded with zeros, but nine bytes are refused, as are
    // values out of range and fields of the other log.
    struct Case {
        MemoryLog log;
        const char *entry;  // JSON
        const char *bytes;  // null: refused
    } cases[] = {
        {corr, R"({"count": 5, "time": "2003-04-17 13", "syndrome": "0x0123", "ddr": 64})", "05 2D D2 00 23 01 40 00"},
        {corr, R"("05 2D D2 00 23 01 40 00")", "05 2D D2 00 23 01 40 00"},
        {corr, R"({"time": "2079-12-31 00"})", "00 E0 F3 13 00 00 00 00"},  // year 79: 2079
        {corr, R"({"count": 1, "time": "1980-01-01 12"})", "01 2C 04 14 00 00 00 00"},  // year 80: 1980
        {corr, R"("02")", "02 00 00 00 00 00 00 00"},
        {corr, "null", "00 00 00 00 00 00 00 00"},
        {crit, R"({"type": 37, "info": "02 02 00 00"})", "25 00 00 00 02 02 00 00"},
        {crit, R"({"type": 12, "repaired": 1, "time": "2003-04-17 13", "info": "00 01 00 0E"})",
         "8C 2D D2 00 00 01 00 0E"},
        {crit, R"({"type": 1, "repaired": true, "time": "1999-06-05 23", "info": "34 12"})",
         "81 B7 D8 18 34 12 00 00"},
        {corr, R"({"count": 256})", nullptr},
        {corr, R"({"syndrome": "0x10000"})", nullptr},
        {corr, R"({"count": 1, "type": 2})", nullptr},  // a field of the other log
        {crit, R"({"type": 128})", nullptr},
        {crit, R"({"repaired": 2})", nullptr},
        {crit, R"({"info": "01 02 03 04 05"})", nullptr},
        {crit, R"({"info": 5})", nullptr},
        {corr, R"({"time": "2003-4-17 13"})", nullptr},
        {corr, R"({"time": "2003-04-17 24"})", nullptr},
        {corr, R"({"time": "2003-02-00 10"})", nullptr},
        {corr, R"({"time": "1979-12-31 23"})", nullptr},  // two digits cannot hold it
        {corr, R"({"time": "2080-01-01 00"})", nullptr},
        {corr, R"("00 11 22 33 44 55 66 77 88")", nullptr},
        {crit, "5", nullptr},
    };
    for (const Case &c : cases) {
        vsx::sim::LogEntry e;
        std::string why;
        const bool ok = vsx::sim::pack_log_entry(c.log, json::parse(c.entry), e, why);
        EXPECT_EQ(ok ? hex(e.data(), e.size()) : "refused", c.bytes ? c.bytes : "refused") << c.entry;
        // The reason must be filled in exactly when the entry is refused.
        EXPECT_EQ(why.empty(), ok) << c.entry;
    }

    // Times come back as the agent decodes them: hour, day, month and the
    // two-digit year (79 and below in 20xx).
    for (const char *time : {"2079-12-31 00", "1980-01-01 12", "2000-02-29 13", "1999-12-31 23", "2003-04-17 01",
                             "2031-07-08 11"}) {
        vsx::sim::LogEntry e;
        std::string why;
        ASSERT_TRUE(vsx::sim::pack_log_entry(corr, json{{"time", time}}, e, why)) << time << ": " << why;
        // Hour takes 5 bits, day 5, month 4 and year 7, running on across the bytes. For
        // 2003-04-17 13, byte 1 is 13 plus the low three bits of 17 shifted up by 5, 0D + 20 = 2D.
        // Byte 2 joins the rest of the day, 2, the month shifted by 2, 10, and the low year bits,
        // C0, giving D2. Byte 3 is 3 >> 2 = 0.
        const int hour = e[1] & 0x1F, day = e[1] >> 5 | (e[2] & 3) << 3, month = e[2] >> 2 & 0xF,
                  yy = e[2] >> 6 | (e[3] & 0x1F) << 2;
        char text[32];
        // The century comes from the two-digit year alone, so 79 is 2079 and 80 is 1980. That is
        // also why 1979 and 2080 are refused when packing.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d", yy <= 79 ? 2000 + yy : 1900 + yy, month, day, hour);
        EXPECT_STREQ(text, time);
    }
}

// A call of ROM function 0xD8A2 and what it answered.
struct LogAnswer {
    Outcome outcome;
    bool carry;
    // A probe reports the entry size, 8, in DH; a read reports the log's start index in DL. In
    // these answers the other one is 0.
    uint8_t ah, dh, dl;
    uint16_t cx;
    std::string bytes;  // the buffer up to CX, entries apart by " | "
    bool operator==(const LogAnswer &) const = default;
};
std::ostream &operator<<(std::ostream &o, const LogAnswer &a) {
    return o << a.outcome << " carry " << a.carry << " ah 0x" << std::hex << int(a.ah) << std::dec << " dh "
             << int(a.dh) << " dl " << int(a.dl) << " cx " << a.cx << " [" << a.bytes << "]";
}

// Adds the ROM's memory error log calls to the fixture, so that a test can set logs up in the
// profile or state and compare them as text the way an agent would read them.
class MemoryLogs : public HealthNodes {
protected:
    // cx 0: the size probe; else a read of cx bytes into a buffer of that size.
    LogAnswer log_call(uint8_t log, uint16_t cx) {
        // At least one byte even for a probe, which passes no buffer to the ROM.
        Low buffer(cx ? cx : 1);
        rom_regs r;
        rom_regs_clear(&r);
        rom_set_word(r.eax, ROM_MEMORY_ERROR_LOG);
        rom_set_low(r.ebx, log);
        rom_set_word(r.ecx, cx);
        // ESI stays cleared for a probe, so CX 0 and no buffer go together.
        if (cx)
            r.esi = {buffer.addr(), 1, cx};
        // The order inside the braces matters: a braced list is evaluated left to right, so the
        // call runs before the registers are read.
        LogAnswer a{rom(CROM_INT15_CALL, r), rom_carry(r), rom_ah(r), rom_high(r.edx), rom_low(r.edx), rom_word(r.ecx), ""};
        // Bounded by both the CX answered and the CX offered, so a larger answer cannot make it
        // read past the buffer. A last piece may be short: with 12 bytes offered, the second entry
        // shows only 4.
        for (size_t at = 0; cx && !a.carry && at < std::min<size_t>(a.cx, cx); at += ROM_LOG_ENTRY_LEN)
            a.bytes += (at ? " | " : "") + hex(buffer.p + at, std::min<size_t>(ROM_LOG_ENTRY_LEN, a.cx - at));
        return a;
    }
    // The whole log as the agent reads it: the probe, then the read.
    std::string entries(uint8_t log) {
        // Success needs all three: the request went through, no carry, and AH 0. Each kind of
        // failure has its own text, and an empty log gives an empty string, so a test can tell
        // them apart.
        LogAnswer probe = log_call(log, 0);
        if (probe.outcome != kOk || probe.carry || probe.ah != 0)
            return "probe failed";
        if (probe.cx == 0)
            return "";
        // Uses the size the probe returned, so a fault on reads shows up only after a good probe.
        LogAnswer read = log_call(log, probe.cx);
        return read.outcome == kOk && !read.carry ? read.bytes : "read failed";
    }
    json state() { return vsx::sim::SimState(state_dir_).read(); }
};

constexpr uint8_t kCorr = ROM_LOG_CORRECTABLE, kCrit = ROM_LOG_CRITICAL;
// Packs to 05 2D D2 00 23 01 40 00, the bytes the tests below expect for it.
const char *const kEntryA = R"({"count": 5, "time": "2003-04-17 13", "syndrome": "0x0123", "ddr": 64})";

TEST_F(MemoryLogs, ProbeReadAndTheirFaults) {
    // One entry by fields, one as hex without spaces and one as short hex show that the forms can
    // be mixed in one log.
    profile_["crom"]["memory_log"] = {
        {"correctable", {{"entries", {json::parse(kEntryA), "0000000000000000", "01 2C 04 14"}}, {"start", 2}}},
        {"critical", {{"entries", {"00", {{"type", 37}, {"info", "02 02 00 00"}}}}}}};
    write_profile();
    const std::string a = "05 2D D2 00 23 01 40 00", zero = "00 00 00 00 00 00 00 00", c = "01 2C 04 14 00 00 00 00";
    // Three entries of 8 bytes make the 24 in CX.
    const LogAnswer probe24{kOk, false, 0, 8, 0, 24, ""};
    const LogAnswer refused{kOk, true, ROM_RC_NOT_SUPPORTED, 0, 0, 0, ""};
    const LogAnswer read_all{kOk, false, 0, 0, 2, 24, a + " | " + zero + " | " + c};
    // The steps run in order without a reset, so later ones depend on earlier injections. The
    // fail_probe count of 2 is used up by the two probes of the correctable log alone, not by the
    // read or the other log's probe between them. A failed read returns the caller's CX of 64, a
    // failed probe 0. An out-of-range start such as 9 is passed on as it is and does not change
    // the entries.
    struct Step {
        const char *key, *value;  // injected first (null: nothing)
        uint8_t log;
        uint16_t cx;
        LogAnswer answer;
    } steps[] = {
        {nullptr, nullptr, kCorr, 0, probe24},
        {nullptr, nullptr, kCorr, 64, read_all},
        {nullptr, nullptr, kCrit, 0, {kOk, false, 0, 8, 0, 16, ""}},
        {nullptr, nullptr, kCrit, 64, {kOk, false, 0, 0, 0, 16, zero + " | 25 00 00 00 02 02 00 00"}},
        {nullptr, nullptr, kCorr, 12, {kOk, false, 0, 0, 2, 12, a + " | 00 00 00 00"}},  // what the caller offers
        {nullptr, nullptr, 2, 0, {kOk, true, ROM_RC_BAD_PARAMETER, 0, 0, 0, ""}},
        {"crom.memory_log.correctable.fail_probe", "2", kCorr, 0, refused},
        {nullptr, nullptr, kCorr, 64, read_all},  // reads go on
        {nullptr, nullptr, kCrit, 0, {kOk, false, 0, 8, 0, 16, ""}},  // the other log too
        {nullptr, nullptr, kCorr, 0, refused},
        {nullptr, nullptr, kCorr, 0, probe24},
        {"crom.memory_log.correctable.fail_read", "1", kCorr, 64, {kOk, true, ROM_RC_NOT_SUPPORTED, 0, 0, 64, ""}},
        {nullptr, nullptr, kCorr, 64, read_all},
        {"crom.memory_log.correctable.dh", "0", kCorr, 0, {kOk, false, 0, 0, 0, 24, ""}},
        {"crom.memory_log.correctable.dh", "16", kCorr, 0, {kOk, false, 0, 16, 0, 24, ""}},
        {"crom.memory_log.correctable.start", "9", kCorr, 64, {kOk, false, 0, 0, 9, 24, read_all.bytes}},
        {"crom.memory_log.critical.start", "2", kCrit, 64, {kOk, false, 0, 0, 2, 16, zero + " | 25 00 00 00 02 02 00 00"}},
    };
    for (const Step &s : steps) {
        if (s.key)
            inject(s.key, s.value);
        EXPECT_EQ(log_call(s.log, s.cx), s.answer) << (s.key ? s.key : "") << " log " << int(s.log) << " cx " << s.cx;
    }
    const std::string log = requests_log();
    EXPECT_NE(log.find("crom: injected memory_log.correctable.fail_probe (0 left)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("crom: injected memory_log.correctable.fail_read (0 left)\n"), std::string::npos) << log;
    // find_dotted points into the temporary that state() returns, so the value must be taken
    // within the same statement.
    EXPECT_EQ(vsx::sim::find_dotted(state(), "crom.memory_log.correctable.fail_probe")->get<int>(), 0);

    // The state lays entries over the profile's by index, past its end too;
    // an entry that does not pack reads as empty, and says why.
    vsxsim({"reset"});
    inject("crom.memory_log.correctable.entries.1", R"({"count": 7})");
    // Index 4 lies two past the profile's last entry, so entry 3 appears too and reads as empty.
    inject("crom.memory_log.correctable.entries.4", "AA");
    inject("crom.memory_log.correctable.entries.0.bogus", "1");
    // Entry 1 was a hex string in the profile, and the injected object replaces it whole: only the
    // count of 7 is set. Entry 0 is void because of its unknown field.
    EXPECT_EQ(entries(kCorr), zero + " | 07 00 00 00 00 00 00 00 | " + c + " | " + zero + " | AA 00 00 00 00 00 00 00");
    EXPECT_NE(requests_log().find("crom: memory_log.correctable entry 0 reads as empty: unknown field \"bogus\"\n"),
              std::string::npos)
        << requests_log();
    vsxsim({"reset"});
    EXPECT_EQ(entries(kCorr), read_all.bytes);

    // A log the profile leaves out is not kept, until the state gives it entries.
    profile_["crom"]["memory_log"].erase("critical");
    write_profile();
    // A missing log is refused like an unsupported function and not answered with a size of 0.
    EXPECT_EQ(log_call(kCrit, 0), refused);
    inject("crom.memory_log.critical.fail_read", "1");
    // A fault setting alone does not bring the log into being, and this refused probe leaves the
    // fail_read count untouched.
    EXPECT_EQ(log_call(kCrit, 0), refused);
    inject("crom.memory_log.critical.entries.0", R"({"type": 2, "time": "2003-04-17 13"})");
    // The injected entry makes the log exist, so the probe succeeds and the pending fault then
    // hits the read. The next attempt gets the entry.
    EXPECT_EQ(entries(kCrit), "read failed");
    EXPECT_EQ(entries(kCrit), "02 2D D2 00 00 00 00 00");
}

TEST_F(MemoryLogs, EccRequestsChangeTheLogsForTheRun) {
    profile_["crom"]["memory_log"] = {
        {"correctable", {{"entries", {json::parse(kEntryA), "07 2D D2 00 23 01 40 00"}}}},
        {"critical", {{"entries", {"09 2D D2 00 00 00 00 01", {{"type", 37}, {"info", "02 02 00 00"}}}}}}};
    write_profile();
    // These two requests take the entry's number as the ioctl argument itself, not a pointer to
    // it.
    auto index = [](uintptr_t i) { return reinterpret_cast<void *>(i); };
    // The logs after each step.
    const char *const crit_first = "89 2D D2 00 00 00 00 01 | 25 00 00 00 02 02 00 00",
                      *const crit_both = "89 2D D2 00 00 00 00 01 | A5 00 00 00 02 02 00 00",
                      *const corr_none = "05 2D D2 00 23 01 40 00 | 07 2D D2 00 23 01 40 00",
                      *const corr_first = "00 2D D2 00 23 01 40 00 | 07 2D D2 00 23 01 40 00",
                      *const corr_both = "00 2D D2 00 23 01 40 00 | 00 2D D2 00 23 01 40 00";
    // Marking sets bit 7 of the type, 09 to 89 and 25 to A5, and marking twice changes nothing
    // more. Clearing zeroes only the count byte and keeps time and syndrome. With two entries the
    // valid indexes are 0 and 1. 0x10000 would be 0 if cut to 16 bits, so its refusal shows that
    // the whole number is checked.
    struct Step {
        unsigned long request;
        uintptr_t index;
        Outcome outcome;
        const char *critical, *correctable;
        const char *logged;
    } steps[] = {
        {ECC_MARK_REPAIRED, 0, kOk, crit_first, corr_none, "cecc: mark repaired critical entry 0\n"},
        {ECC_MARK_REPAIRED, 1, kOk, crit_both, corr_none, "cecc: mark repaired critical entry 1\n"},
        {ECC_MARK_REPAIRED, 1, kOk, crit_both, corr_none, "cecc: mark repaired critical entry 1\n"},
        {ECC_MARK_REPAIRED, 2, failed(EINVAL), crit_both, corr_none,
         "cecc: mark repaired critical entry 2: refused, the log holds 2 entries\n"},
        {ECC_CLEAR_COUNT, 0, kOk, crit_both, corr_first, "cecc: clear count of correctable entry 0\n"},
        {ECC_CLEAR_COUNT, 1, kOk, crit_both, corr_both, "cecc: clear count of correctable entry 1\n"},
        {ECC_CLEAR_COUNT, 0x10000, failed(EINVAL), crit_both, corr_both,
         "cecc: clear count of correctable entry 65536: refused, the log holds 2 entries\n"},
    };
    // Both logs are read after each step, so a request that touched the wrong log would be seen.
    for (const Step &s : steps) {
        EXPECT_EQ(call("cecc", s.request, index(s.index)), s.outcome) << s.request << " " << s.index;
        EXPECT_EQ(entries(kCrit), s.critical) << s.request << " " << s.index;
        EXPECT_EQ(entries(kCorr), s.correctable) << s.request << " " << s.index;
        EXPECT_NE(requests_log().find(s.logged), std::string::npos) << s.logged << requests_log();
    }
    // An entry given by fields keeps its form in the state; a hex one is
    // written as hex.
    const json st = state();
    // The state holds only the difference where an entry has fields, here repaired for entry 1. A
    // hex entry has no fields to overlay, so it is stored whole with the changed byte.
    EXPECT_EQ(*vsx::sim::find_dotted(st, "crom.memory_log.critical.entries"),
              json::parse(R"(["89 2D D2 00 00 00 00 01", {"repaired": 1}])"));
    EXPECT_EQ(*vsx::sim::find_dotted(st, "crom.memory_log.correctable.entries"),
              json::parse(R"([{"count": 0}, "00 2D D2 00 23 01 40 00"])"));

    // An entry a test injected is cleared where it lies.
    vsxsim({"reset"});
    // Entry 1 is hex in the profile, so this object replaces it, and the clear must then work on
    // the injected entry.
    inject("crom.memory_log.correctable.entries.1", R"({"count": 9, "time": "1980-01-01 12", "ddr": "0x0102"})");
    EXPECT_EQ(call("cecc", ECC_CLEAR_COUNT, index(1)), kOk);
    EXPECT_EQ(entries(kCorr), "05 2D D2 00 23 01 40 00 | 00 2C 04 14 00 00 02 01");

    // The words of requests 20 and 21, from the profile and the state.
    EXPECT_EQ(word("cecc", ECC_GET_SUPPORTED), 1u);
    // Enabled and supported are separate words: switching one off leaves the other at 1.
    inject("ecc.enabled", "0");
    EXPECT_EQ(word("cecc", ECC_GET_ENABLED), 0u);
    EXPECT_EQ(word("cecc", ECC_GET_SUPPORTED), 1u);
    vsxsim({"reset"});
    EXPECT_EQ(word("cecc", ECC_GET_ENABLED), 1u);
    // A profile without an ecc section still answers both requests, with 0 and no error.
    profile_.erase("ecc");
    profile_["crom"].erase("memory_log");
    write_profile();
    EXPECT_EQ(word("cecc", ECC_GET_SUPPORTED), 0u);
    EXPECT_EQ(word("cecc", ECC_GET_ENABLED), 0u);
    // Without the logs there is no entry to change.
    EXPECT_EQ(call("cecc", ECC_MARK_REPAIRED, index(0)), failed(EINVAL));
    EXPECT_EQ(call("cecc", ECC_CLEAR_COUNT, index(0)), failed(EINVAL));
}

TEST_F(HealthNodes, AsrTimerRequests) {
    auto state_word = [&] { return word("casr", ASR_GET_STATE); };
    // The start state is enabled. Repeating a request is allowed, but the argument must be 0: a
    // refused call leaves the timer as it was, which the state column shows after each step.
    struct Step {
        unsigned long request;
        uintptr_t argument;
        Outcome outcome;
        std::optional<uint32_t> state;  // ASR_GET_STATE afterwards
        const char *logged;
    } steps[] = {
        {ASR_DISABLE, 0, kOk, 0u, "casr: disable (state 0)\n"},
        {ASR_DISABLE, 0, kOk, 0u, "casr: disable (state 0)\n"},
        {ASR_ENABLE, 1, failed(EINVAL), 0u, "casr: enable: refused, the argument is not 0\n"},
        {ASR_ENABLE, 0, kOk, 1u, "casr: enable (state 1)\n"},
        {ASR_DISABLE, 4, failed(EINVAL), 1u, "casr: disable: refused, the argument is not 0\n"},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(call("casr", s.request, reinterpret_cast<void *>(s.argument)), s.outcome) << s.request;
        EXPECT_EQ(state_word(), s.state) << s.request;
        EXPECT_NE(requests_log().find(s.logged), std::string::npos) << s.logged << requests_log();
    }
    // The enable and disable results live in the state, so a reset brings back what the profile
    // says.
    vsxsim({"reset"});
    EXPECT_EQ(state_word(), 1u);

    // The status word and the information block from the state.
    struct Case {
        const char *key, *value;
        unsigned long request;
        const char *bytes;
    } cases[] = {
        {"asr.status", "-1", ASR_GET_STATUS, "FF FF FF FF"},
        {"asr.status", "0", ASR_GET_STATUS, "00 00 00 00"},
        {"asr.info.base_io", "\"0x0E00\"", ASR_GET_INFO, "00 01 00 0A 00 00 0E 00"},
        {"asr.info", R"({"major": 2, "minor": 3, "timeout": 255})", ASR_GET_INFO, "00 02 03 FF 00 6C 0C 00"},
    };
    for (const Case &c : cases) {
        vsxsim({"reset"});
        inject(c.key, c.value);
        asr_info_block area;
        EXPECT_EQ(call("casr", c.request, &area), kOk) << c.key;
        // A status request fills only the first 4 bytes, and the rest of the block is never
        // initialised, so only those 4 are compared.
        EXPECT_EQ(hex(&area, c.request == ASR_GET_INFO ? sizeof area : 4), c.bytes) << c.key;
    }
}

TEST_F(HealthNodes, AsrDaemonCheckAndStart) {
    // The simulation answers this command line as the check for the daemon; another ps command
    // gets 127.
    const std::string check = "/bin/ps -u root | /bin/grep vdnasrd";
    auto run = [&](const std::string &command, std::string *output = nullptr) {
        std::string out;
        int status = sim_->run_command(command, out);
        if (output)
            *output = out;
        return status;
    };
    // Status and output must agree: 0 exactly when the daemon's name is listed, as grep behaves.
    auto running = [&] {
        std::string out;
        int status = run(check, &out);
        EXPECT_EQ(status == 0, out.find("vdnasrd") != std::string::npos) << out;
        return status == 0;
    };
    // A start counts when it names exactly this path, with nohup, setsid or exec in front,
    // redirections to /dev/null and a trailing & all allowed. An argument, a redirection to
    // another file, a longer file name or another directory makes it an unsimulated command,
    // answered 127, and the daemon stays down.
    struct Case {
        const char *command;
        int status;    // of the start
        bool started;  // the check finds the daemon afterwards
    } cases[] = {
        {"/usr/bin/varden/asr/vdnasrd", 0, true},
        {"/usr/bin/varden/asr/vdnasrd </dev/null >/dev/null 2>&1 &", 0, true},
        {"nohup /usr/bin/varden/asr/vdnasrd > /dev/null 2> /dev/null < /dev/null &", 0, true},
        {"setsid /usr/bin/varden/asr/vdnasrd >>/dev/null 2>&1&", 0, true},
        {"exec /usr/bin/varden/asr/vdnasrd &>/dev/null", 0, true},
        {"/usr/bin/varden/asr/vdnasrd -d", 127, false},
        {"/usr/bin/varden/asr/vdnasrd >/tmp/asr.log &", 127, false},
        {"/usr/bin/varden/asr/vdnasrd.old &", 127, false},
        {"/opt/vdnasrd &", 127, false},
    };
    // The "] " in front and the line end behind pin the text to a whole record, so a command that
    // is only the beginning of a longer one does not match.
    auto logged = [&](const std::string &line) {
        return slurp(state_dir_ + "/commands.log").find("] " + line + "\n") != std::string::npos;
    };
    for (const Case &c : cases) {
        // The reset must also empty commands.log: later cases expect no "vdnasrd: running" line,
        // though earlier ones wrote one.
        vsxsim({"reset"});
        // Runs the check before the start, which both proves the daemon is down and writes the
        // "answered 1" line looked for next.
        EXPECT_FALSE(running()) << c.command;
        EXPECT_TRUE(logged("answered 1 " + check)) << c.command;
        EXPECT_EQ(run(c.command), c.status) << c.command;
        EXPECT_EQ(running(), c.started) << c.command;
        EXPECT_TRUE(logged((c.started ? "answered 0 " : "unsimulated 127 ") + std::string(c.command))) << c.command;
        EXPECT_EQ(logged("vdnasrd: running"), c.started) << c.command;
    }
    EXPECT_EQ(run("/bin/ps -ef"), 127);  // other ps commands are not the check

    // A daemon that fails to start: the start is recorded, the check finds nothing.
    vsxsim({"reset"});
    inject("asr.daemon_fails", "1");
    // In the foreground the failure is the command's own status. The background form below returns
    // 0, as a shell does for &, so only the check can tell that the start failed.
    EXPECT_EQ(run("/usr/bin/varden/asr/vdnasrd"), 1);
    EXPECT_EQ(run("/usr/bin/varden/asr/vdnasrd >/dev/null 2>&1 &"), 0);
    EXPECT_FALSE(running());
    EXPECT_TRUE(logged("vdnasrd: injected daemon_fails, not started"));
    EXPECT_TRUE(logged("answered 1 /usr/bin/varden/asr/vdnasrd"));
    // Setting the fault to 0 ends it without a reset, so the next start succeeds in the same run.
    inject("asr.daemon_fails", "0");
    EXPECT_EQ(run("/usr/bin/varden/asr/vdnasrd"), 0);
    EXPECT_TRUE(running());
    // The running daemon is kept as a value in the state, which is where the check finds it on
    // later calls.
    EXPECT_EQ(vsx::sim::SimState(state_dir_).read()["asr"]["daemon"], "running");

    // A machine whose profile has the daemon running already.
    vsxsim({"reset"});
    // The same key in the profile makes the daemon run from the beginning, with no start command.
    profile_["asr"]["daemon"] = "running";
    write_profile();
    EXPECT_TRUE(running());
}

TEST_F(MemoryLogs, BundledServersAreHealthyWithAsrEnabled) {
    // Reset "4" keeps the condition ok, with no count against the limit; a
    // reboot count of 0 announces no recovery at start.
    const std::pair<const char *, const char *> asr_variables[] = {
        {"VXHSTS", "1"}, {"VXHRST", "4"}, {"VXHBOS", "1"}, {"VXHRLM", "3"}, {"VXHRCN", "0"},
        {"VXHPGN", "0"}, {"VXHPNM", ""},  {"VXHCOM", "0"}, {"VXHBPS", "4"}, {"VXHMSG", ""},
        {"VXHDIS", "0"}, {"VXHDOS", "0"}, {"VXHDON", ""},  {"VXHNET", "0"},
    };
    // Four entries of zeros: the logs exist with four free places, which differs from an empty
    // log, "", and from a missing one, "probe failed".
    const std::string empty4 = "00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | "
                               "00 00 00 00 00 00 00 00";
    for (const char *name : {"server", "test-fast", "server-eisa", "server-rich"}) {
        profile_ = json::parse(slurp(vsx::sim::locate_profile(name).profile_path), nullptr, false, true);
        // Each bundled profile replaces the one in the scratch directory, so the platform started
        // in SetUp serves all four in turn.
        write_profile();
        for (const auto &[variable, value] : asr_variables)
            EXPECT_EQ(nvram(variable, 512), std::optional<std::string>(value)) << name << " " << variable;
        std::optional<std::string> abend = nvram("ABEND", 256);
        // The size checks below dereference the value, so a failed read has to stop here.
        ASSERT_TRUE(abend.has_value()) << name;
        EXPECT_GT(abend->size(), 20u) << name;
        // Less than the 256 bytes offered, so the text does not fill the whole buffer.
        EXPECT_LT(abend->size(), 256u) << name;
        EXPECT_EQ(word("cecc", ECC_GET_SUPPORTED), 1u) << name;
        EXPECT_EQ(word("cecc", ECC_GET_ENABLED), 1u) << name;
        EXPECT_EQ(word("casr", ASR_GET_STATUS), 1u) << name;
        EXPECT_EQ(word("casr", ASR_GET_STATE), static_cast<uint32_t>(ASR_STATE_ENABLED)) << name;
        EXPECT_EQ(entries(kCorr), empty4) << name;
        EXPECT_EQ(entries(kCrit), empty4) << name;
    }
}

}  // namespace
