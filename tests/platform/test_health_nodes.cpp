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
#include "sim_device.h"
#include "sim_internal.h"
#include "sim_platform.h"
#include "sim_scratch.h"

using nlohmann::json;

namespace {

std::string hex(const void *p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", static_cast<const uint8_t *>(p)[i]);
        out += b;
    }
    return out;
}

struct Low {
    explicit Low(size_t n) : p(static_cast<uint8_t *>(vsx::low_alloc(n))), size(n) {}
    ~Low() { vsx::low_free(p); }
    Low(const Low &) = delete;
    Low &operator=(const Low &) = delete;
    uint32_t addr() const { return vsx::low_addr(p); }
    uint8_t *p;
    size_t size;
};

// A request's outcome: the result and, when it failed, errno.
struct Outcome {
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
        int e = r < 0 ? errno : 0;
        sim_->close(h);
        return {r, e};
    }

    // A uint32 request; nullopt when it failed.
    std::optional<uint32_t> word(const std::string &node, unsigned long request) {
        uint32_t v = 0xA5A5A5A5;
        return call(node, request, &v) == kOk ? std::optional<uint32_t>(v) : std::nullopt;
    }

    // cdt request 69 for a table header into a reply area of length bytes
    // (filled with 0xEE first); the reply's bytes, or the failure.
    Outcome table(uint16_t command, uint32_t length, std::string *reply = nullptr, uint8_t instance = 0,
                  uint8_t p1 = 0, uint8_t p2 = 0) {
        Low area(16);
        std::memset(area.p, 0xEE, area.size);
        cdt_request req{length, command, instance, 0, p1, p2, {0, 0}, area.addr()};
        Outcome o = call("cdt", CDT_READ_TABLE, &req);
        if (reply)
            *reply = hex(area.p, 8);
        return o;
    }

    // The vsxsim tool on this run's profile and state.
    void vsxsim(const std::vector<std::string> &args) {
        std::string cmd = std::string(VSXSIM_TOOL) + " -p '" + profile_path_ + "'";
        for (const std::string &a : args)
            cmd += " '" + a + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void inject(const std::string &key, const std::string &value) { vsxsim({"inject", key, value}); }

    std::string requests_log() { return slurp(state_dir_ + "/requests.log"); }
};

const char *const kNodes[] = {"ccsm", "cecc", "casr", "cevt", "cdt"};

TEST_F(HealthNodes, NodesExistOnlyWhenTheProfileListsThem) {
    for (const char *node : kNodes)
        EXPECT_NE(call(node, 0, nullptr).result, -2) << node << " missing from the bundled server";
    for (const char *missing : kNodes) {
        profile_["health_driver"]["nodes"] = json::array({"crom"});
        for (const char *node : kNodes)
            if (node != missing)
                profile_["health_driver"]["nodes"].push_back(node);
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
        {"cevt", EVT_PRESENT, kOk, "00 00 00 00 AA AA AA AA AA AA AA AA AA AA AA AA"},
    };
    for (const Case &c : cases) {
        uint8_t area[16];
        std::memset(area, 0xAA, sizeof area);
        EXPECT_EQ(call(c.node, c.request, area), c.outcome) << c.node << " " << c.request;
        EXPECT_EQ(hex(area, sizeof area), c.bytes) << c.node << " " << c.request;
    }
    const std::vector<std::pair<const char *, std::vector<unsigned long>>> unserved = {
        {"ccsm", {CSM_GET_FAN_FAULTS, CSM_GET_TEMP_STATUS, CSM_GET_POWER_STATUS, CSM_GET_EISA_UTIL, CSM_GET_PCI_UTIL, 53,
                  0x4501}},
        {"cecc", {ECC_GET_SUPPORTED, ECC_GET_ENABLED, ECC_REQ_23, ECC_MARK_REPAIRED, ECC_CLEAR_COUNT}},
        {"casr", {ASR_DISABLE, ASR_ENABLE, ASR_GET_INFO, ASR_GET_STATUS, ASR_GET_STATE}},
        {"cevt", {EVT_PASSTHROUGH, EVT_JALOG, 82}},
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
             {"ccsm", CSM_GET_CONFIG}, {"ccsm", CSM_GET_CSM_STATUS}, {"cevt", EVT_PRESENT}, {"cdt", CDT_READ_TABLE}})
        EXPECT_EQ(call(node, r, nullptr), failed(EFAULT)) << node << " " << r;
}

TEST_F(HealthNodes, ManagementControllerVariants) {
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
        profile_.erase("csm");
        profile_.erase("event_log");
        if (!c.csm.is_null())
            profile_["csm"] = c.csm;
        if (!c.event_log.is_null())
            profile_["event_log"] = c.event_log;
        write_profile();
        config_block block;
        std::memset(&block, 0xAA, sizeof block);
        EXPECT_EQ(call("ccsm", CSM_GET_CONFIG, &block), kOk) << c.what;
        EXPECT_EQ(hex(&block, sizeof block), c.config) << c.what;
        EXPECT_EQ(word("ccsm", CSM_GET_CSM_STATUS), c.status) << c.what;
        EXPECT_EQ(word("ccsm", CSM_GET_FLAG_54), c.flag) << c.what;
        EXPECT_EQ(word("cevt", EVT_PRESENT), c.present) << c.what;
    }
    uint32_t v;
    EXPECT_EQ(call("ccsm", CSM_GET_FLAG_54, &v), failed(ENOTTY));
}

TEST_F(HealthNodes, DataTableRequestsAreCheckedAndLogged) {
    struct Case {
        uint16_t command;
        uint32_t length;
        Outcome outcome;
        const char *reply;  // first 8 bytes of the 16-byte area
    } cases[] = {
        {CDT_POWER_SUPPLY_TABLE, CDT_POWER_SUPPLY_TABLE_LEN, kOk, "02 01 00 00 00 EE EE EE"},
        {CDT_TEMPERATURE_TABLE, CDT_TEMPERATURE_TABLE_LEN, kOk, "03 01 00 EE EE EE EE EE"},
        {CDT_FAN_TABLE, CDT_FAN_TABLE_LEN, kOk, "04 01 00 00 EE EE EE EE"},
        {CDT_FAN_TABLE, 1, kOk, "04 EE EE EE EE EE EE EE"},    // only what the length allows
        {CDT_FAN_TABLE, 0, kOk, "EE EE EE EE EE EE EE EE"},
        {CDT_FAN_TABLE, 17, failed(EFAULT), "EE EE EE EE EE EE EE EE"},  // past the area
        {252, 48, failed(EFAULT), "EE EE EE EE EE EE EE EE"},
        {252, 16, failed(EINVAL), "EE EE EE EE EE EE EE EE"},  // no such table yet
    };
    for (const Case &c : cases) {
        std::string reply;
        EXPECT_EQ(table(c.command, c.length, &reply), c.outcome) << c.command << " " << c.length;
        EXPECT_EQ(reply, c.reply) << c.command << " " << c.length;
    }

    // Reply addresses a driver refuses: none, outside low memory, freed.
    uint32_t freed;
    {
        Low gone(16);
        freed = gone.addr();
    }
    uint32_t stack_word = 0;
    for (uint32_t address : {0u, 0x1000u, freed, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&stack_word))}) {
        cdt_request req{3, CDT_TEMPERATURE_TABLE, 0, 0, 0, 0, {0, 0}, address};
        EXPECT_EQ(call("cdt", CDT_READ_TABLE, &req), failed(EFAULT)) << std::hex << address;
    }

    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, nullptr, 2, 1, 3), kOk);
    const std::string log = requests_log();
    EXPECT_NE(log.find("cdt: command 151 instance 0 parameters 0 0 length 5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cdt: command 251 instance 2 parameters 1 3 length 3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cdt: command 252 instance 0 parameters 0 0 length 48\n"), std::string::npos) << log;

    // A table the profile does not describe is there but unsupported.
    profile_.erase("fans");
    profile_["sensors"] = {{"supported", 0}, {"entries", json::array({json::object()})}};
    write_profile();
    std::string reply;
    EXPECT_EQ(table(CDT_FAN_TABLE, 4, &reply), kOk);
    EXPECT_EQ(reply, "00 00 00 00 EE EE EE EE");
    EXPECT_EQ(table(CDT_TEMPERATURE_TABLE, 3, &reply), kOk);
    EXPECT_EQ(reply, "01 00 00 EE EE EE EE EE");
}

TEST_F(HealthNodes, InjectedDriverFaultsCountDown) {
    using Probe = std::function<std::string()>;
    // Each probe gives a short text of one request's outcome.
    auto text = [](Outcome o, const std::string &ok) { return o == kOk ? ok : "errno " + std::to_string(o.error); };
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
    Probe ecc = [&] { return text(call("cecc", ECC_GET_SUPPORTED, nullptr), "?"); };
    auto header = [&](uint16_t command) {
        return Probe([&, command] {
            std::string reply;
            Outcome o = table(command, 2, &reply);
            return text(o, reply.substr(0, 5));
        });
    };
    const int eio = EIO, enotty = ENOTTY;
    auto err = [](int e) { return "errno " + std::to_string(e); };
    struct Case {
        const char *key, *value;
        Probe probe, bystander;
        std::vector<std::string> seen;  // probe, four times
        std::string bystander_seen;
        const char *logged;
        int64_t left;  // the fault's value in the state afterwards
    } cases[] = {
        {"ccsm.fail.51", "2", status, config, {err(eio), err(eio), "1", "1"}, "config", "ccsm: injected fail.51 (0 left)", 0},
        {"ccsm.dead", "1", config, present, {err(eio), err(eio), err(eio), err(eio)}, "0", "ccsm: injected dead", 1},
        {"cevt.fail.80", "1", present, status, {err(eio), "0", "0", "0"}, "1", "cevt: injected fail.80 (0 left)", 0},
        {"cecc.dead", "true", ecc, present, {err(eio), err(eio), err(eio), err(eio)}, "0", "cecc: injected dead", 1},
        {"cecc.fail.20", "1", ecc, status, {err(eio), err(enotty), err(enotty), err(enotty)}, "1",
         "cecc: injected fail.20 (0 left)", 0},
        {"cdt.fail.69", "1", header(CDT_FAN_TABLE), status, {err(eio), "04 01", "04 01", "04 01"}, "1",
         "cdt: injected fail.69 (0 left)", 0},
        {"cdt.fail.151", "2", header(CDT_POWER_SUPPLY_TABLE), header(CDT_TEMPERATURE_TABLE),
         {err(eio), err(eio), "02 01", "02 01"}, "03 01", "cdt: injected fail.151 (1 left)", 0},
        {"cdt.unsupported.251", "3", header(CDT_TEMPERATURE_TABLE), header(CDT_FAN_TABLE),
         {"03 00", "03 00", "03 00", "03 01"}, "04 01", "cdt: injected unsupported.251 (2 left)", 0},
        {"cdt.dead", "1", header(CDT_FAN_TABLE), status, {err(eio), err(eio), err(eio), err(eio)}, "1",
         "cdt: injected dead", 1},
    };
    for (const Case &c : cases) {
        vsxsim({"reset"});
        inject(c.key, c.value);
        EXPECT_EQ(c.bystander(), c.bystander_seen) << c.key;
        for (size_t i = 0; i < c.seen.size(); ++i)
            EXPECT_EQ(c.probe(), c.seen[i]) << c.key << " request " << i + 1;
        EXPECT_NE(requests_log().find(c.logged), std::string::npos) << c.key << "\n" << requests_log();
        json state = vsx::sim::SimState(state_dir_).read();
        const json *fault = vsx::sim::find_dotted(state, c.key);
        ASSERT_NE(fault, nullptr) << c.key;
        EXPECT_EQ(vsx::sim::json_number(*fault, -1), c.left) << c.key;
    }
}

TEST_F(HealthNodes, StateOverlaysTheProfileForOneRun) {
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
    auto unchanged = [&] {
        EXPECT_EQ(config(), "00 00 00 03 0F 03");
        EXPECT_EQ(word("ccsm", CSM_GET_CSM_STATUS), 1u);
        EXPECT_EQ(count(CDT_TEMPERATURE_TABLE), "03 01");
        EXPECT_EQ(count(CDT_FAN_TABLE), "04 01");
        EXPECT_EQ(count(CDT_POWER_SUPPLY_TABLE), "02 01");
    };
    unchanged();
    // Read-only requests leave the state directory without a state file.
    struct stat st {};
    EXPECT_NE(::stat((state_dir_ + "/state.json").c_str(), &st), 0);

    inject("csm.fans.present", "0x01");           // a nested key: its siblings stay
    inject("csm.status", "null");                 // null keeps the profile's
    inject("sensors.entries.4", "{}");            // an element past the profile's list
    inject("fans.entries.1", "null");             // null element: the profile's stays
    inject("fans.entries.3.speed", "2");          // into an element of the profile's
    inject("power_supplies", "{\"supported\": 0}");
    EXPECT_EQ(config(), "00 00 00 03 01 03");
    EXPECT_EQ(word("ccsm", CSM_GET_CSM_STATUS), 1u);
    EXPECT_EQ(count(CDT_TEMPERATURE_TABLE), "05 01");
    EXPECT_EQ(count(CDT_FAN_TABLE), "04 01");
    EXPECT_EQ(count(CDT_POWER_SUPPLY_TABLE), "02 00");

    // Reading does not rewrite the state file.
    struct stat before {}, after {};
    ASSERT_EQ(::stat((state_dir_ + "/state.json").c_str(), &before), 0);
    config();
    count(CDT_FAN_TABLE);
    word("cevt", EVT_PRESENT);
    ASSERT_EQ(::stat((state_dir_ + "/state.json").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    vsxsim({"reset"});
    unchanged();
}

TEST(StateOverlay, ObjectsByKeyArraysByIndexNullKeeps) {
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
    uint16_t offset = 0;
    if (p.read_phys(0xF8026, &offset, 2) != 0)
        return std::nullopt;
    uint64_t at = 0xF0000 + offset;
    char sig[4];
    if (p.read_phys(at, sig, 4) != 0 || std::memcmp(sig, "!SIT", 4) != 0)
        return std::nullopt;
    at += 4;
    for (int n = 0; n < 16; ++n) {
        uint8_t head[2];
        if (p.read_phys(at, head, 2) != 0)
            return std::nullopt;
        if (head[0] == type) {
            std::vector<uint8_t> data(head[1]);
            if (!data.empty() && p.read_phys(at + 2, data.data(), data.size()) != 0)
                return std::nullopt;
            return data;
        }
        if (head[0] == 0)
            break;
        at += 2 + head[1];
    }
    return std::nullopt;
}

TEST_F(HealthNodes, RomInformationRecordsOfMemoryAndIrc) {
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
    json &sit = profile_["firmware"]["sit"];
    for (const Case &c : cases) {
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
        EXPECT_EQ(r12 ? hex(r12->data(), r12->size()) : "none", c.record12 ? c.record12 : "none") << c.what;
        EXPECT_EQ(r15 ? hex(r15->data(), r15->size()) : "none", c.record15 ? c.record15 : "none") << c.what;
        // The other records stay where they were.
        EXPECT_TRUE(rom_record(*sim_, 16).has_value()) << c.what;
    }
}

TEST(SimProfiles, BundledServersKeepTheirBusAndListTheHealthNodes) {
    for (const char *name : {"server", "test-fast", "server-eisa"}) {
        json p = json::parse(slurp(vsx::sim::locate_profile(name).profile_path), nullptr, false, true);
        ASSERT_TRUE(p.is_object()) << name;
        for (const char *node : kNodes)
            EXPECT_TRUE(vsx::sim::health_node_listed(p, node)) << name << " " << node;
        // Record 15's EISA bits follow the machine: the PCI servers stay PCI.
        EXPECT_EQ(p["firmware"]["sit"].value("eisa", false), std::string(name) == "server-eisa") << name;
        EXPECT_EQ(p["firmware"]["sit"]["irc_query"], true) << name;
        EXPECT_EQ(p["firmware"]["sit"]["memory"]["type"], 7) << name;
    }
}

// A ROM call through crom: AX (or AH alone), the result and the registers.
struct RomAnswer {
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
        rom_set_high(r.eax, ah);
        int h = sim_->open(CROM_DEVICE, O_RDONLY);
        EXPECT_GE(h, 0);
        errno = 0;
        int res = sim_->ioctl(h, CROM_ROM_CALL, &r);
        Outcome o{res, res < 0 ? errno : 0};
        sim_->close(h);
        return RomAnswer{o, rom_carry(r), rom_ah(r), rom_word(r.ebx), rom_word(r.ecx)};
    };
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
    profile_["crom"].erase("irc");
    write_profile();
    EXPECT_EQ(irc(ROM_IRC_STATUS), (RomAnswer{kOk, true, ROM_RC_NOT_SUPPORTED, 0, 0}));
}

TEST_F(HealthNodes, PostMessagesAreAnNvramVariableThatCanBeInjected) {
    auto read_pms = [&] {
        Low name(8), value(16);
        std::memcpy(name.p, "VXHPMS", 7);
        rom_regs r;
        rom_regs_clear(&r);
        rom_set_word(r.eax, ROM_NVRAM_READ);
        rom_set_word(r.ecx, 9);
        r.esi = {name.addr(), 1, 7};
        r.edi = {value.addr(), 1, 9};
        int h = sim_->open(CROM_DEVICE, O_RDWR);
        EXPECT_GE(h, 0);
        int res = sim_->ioctl(h, CROM_INT15_CALL, &r);
        sim_->close(h);
        if (res != 0 || rom_carry(r))
            return std::string("failed");
        return hex(value.p, rom_word(r.ecx));
    };
    EXPECT_EQ(read_pms(), "00 00 00 00 00 00 00 00 00");
    inject("crom.nvram.VXHPMS", "04 BA 00 00 00 00 00 00 00");
    EXPECT_EQ(read_pms(), "04 BA 00 00 00 00 00 00 00");
    inject("crom.nvram.VXHPMS", "[8, 200, 0, 0, 0, 0, 0, 0, 1]");
    EXPECT_EQ(read_pms(), "08 C8 00 00 00 00 00 00 01");
    vsxsim({"reset"});
    EXPECT_EQ(read_pms(), "00 00 00 00 00 00 00 00 00");
}

}  // namespace
