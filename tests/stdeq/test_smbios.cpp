// SMBIOS tables and the ROM signature scan against the simulated server's
// firmware image, each test on a profile of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform.h"
#include "smbios.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Checks the SMBIOS and ROM readers against a firmware image that the simulator builds from a JSON
// profile. A test changes the profile through sm() and fw(); start() writes it out and drops the
// old platform, and scan() then looks for the entry point. The record and lookup functions work on
// what the last scan found, so they come after it. Scan result, platform and environment are
// process-wide, which is why start() and TearDown release them. The SmbiosText tests need none of
// this and call the text and code tables directly.
class Smbios : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/smbios_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        load();
    }
    // The bundled test profile, afresh.
    void load() {
        std::ifstream in(fs::path(VSX_SOURCE_DIR) / "sim/profiles/test-fast.json");
        std::stringstream s;
        s << in.rdbuf();
        // The last two arguments make a syntax error throw and let the profile contain comments.
        profile_ = json::parse(s.str(), nullptr, true, true);
        ASSERT_TRUE(profile_.is_object());
        // operator[] adds a missing key as null, so a profile without this section fails here and
        // not later as an odd image.
        ASSERT_TRUE(profile_["firmware"].is_object());
        ASSERT_TRUE(profile_["smbios"].is_object());
    }
    // The result of the scan is released first, then the platform it was read from, and the
    // directory with the state goes last.
    void TearDown() override {
        smbios_release();
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }

    // A fresh simulated platform on the profile as it stands.
    void start() {
        // Nothing of an earlier scan may survive into the new platform; a test that calls start()
        // more than once would otherwise see old structures.
        smbios_release();
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        // The call returns the platform in use so far, which the caller has to delete. It comes
        // after the file and the environment are in place, so a new platform finds the changed
        // profile.
        delete vsx::set_platform_for_tests(nullptr);
    }
    int scan() {
        start();
        return smbios_scan();
    }
    // EXPECT is used because the ASSERT macros need a function that returns void. After a failed
    // read the caller still gets len bytes, zero unless the read wrote some.
    std::vector<uint8_t> phys(uint64_t address, size_t len) {
        std::vector<uint8_t> b(len);
        EXPECT_EQ(vsx::platform().read_phys(address, b.data(), len), 0) << std::hex << address;
        return b;
    }

    // Both helpers return references into profile_, so an edit can replace the whole section, as
    // the "no SMBIOS" case does with false. load() assigns a new document, so the reference has to
    // be fetched again after it.
    json &sm() { return profile_["smbios"]; }
    json &fw() { return profile_["firmware"]; }

    fs::path dir_;
    json profile_;
};

// Building a std::string from a null pointer is undefined, and smbios_string returns null for a
// missing string.
std::string str(const char *s) { return s ? s : "(none)"; }

// One processor with the given overrides.
json processor(json extra) {
    // These are the defaults; keys in extra replace them or come on top, such as "slot" or
    // "caches".
    json p = {{"socket", "Proc 1"}, {"family", "Pentium III Xeon"}, {"manufacturer", "Intel"},
              {"signature", "0x0683"}, {"speed_mhz", 700}, {"bus_mhz", 100}};
    for (auto &[k, v] : extra.items())
        p[k] = v;
    return p;
}

// A candidate with a bad checksum or a version below 2.1 is passed over, and the search goes on to
// the next one. The revision has one hexadecimal digit per part, so "2.1" gives 0x21; it is 0 when
// nothing was found.
TEST_F(Smbios, EntryPointChoice) {
    struct Case {
        const char *what;
        std::function<void(json &)> edit;
        int found;
        int revision;
    } cases[] = {
        {"bundled profile", [](json &) {}, 1, 0x23},
        {"version 2.1", [](json &s) { s["version"] = "2.1"; }, 1, 0x21},
        {"table above 1 MB", [](json &s) { s["table_address"] = "0x3FF00000"; }, 1, 0x23},
        {"version 3.0", [](json &s) { s["version"] = "3.0"; }, 1, 0x30},
        {"version 2.0", [](json &s) { s["damage"] = "version_2_0"; }, 0, 0},
        {"version 1.9", [](json &s) { s["version"] = "1.9"; }, 0, 0},
        {"bad checksum", [](json &s) { s["damage"] = "bad_checksum"; }, 0, 0},
        {"bad checksum first, good one after", [](json &s) { s["decoy"] = "bad_checksum"; }, 1, 0x23},
        {"2.0 first, good one after", [](json &s) { s["decoy"] = "version_2_0"; }, 1, 0x23},
        {"table unreadable", [](json &s) { s["damage"] = "no_table"; }, 0, 0},
        {"no SMBIOS", [](json &s) { s = false; }, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the bundled profile again, so the damage of one row does not carry
        // over into the next.
        load();
        c.edit(sm());
        EXPECT_EQ(scan(), c.found);
        EXPECT_EQ(smbios_present(), c.found);
        EXPECT_EQ(smbios_bcd_revision(), c.revision);
        // A found entry point must also give access to its table, here through the first structure
        // of type 1.
        EXPECT_EQ(smbios_structure(1, 0) != nullptr, c.found == 1);
    }
}

TEST_F(Smbios, UnreadableSegmentIsNotScanned) {
    profile_.erase("firmware");
    // The platform starts before the capture does, so the captured text comes from the scan alone.
    // That is why the test does not use scan().
    start();
    testing::internal::CaptureStdout();
    EXPECT_EQ(smbios_scan(), 0);
    // The hardware library's own line for the failed read, then the scan's.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "read_buf FAILED\nReadPhysMem failed\n");
    EXPECT_EQ(smbios_present(), 0);
    smbios_processors p;
    EXPECT_EQ(smbios_processor_records(p), 0);
    // Both buffers hold text beforehand to show that they are emptied even when the function
    // returns 0; a caller can use them without looking at the result.
    char serial[256] = "x", asset[256] = "y";
    EXPECT_EQ(smbios_chassis_strings(serial, asset), 0);
    EXPECT_STREQ(serial, "");
    EXPECT_STREQ(asset, "");
}

// The walk stops at the first structure that does not end inside the table;
// it and everything after it are missing.
TEST_F(Smbios, DamagedTablesEndTheWalk) {
    // The edits get the whole profile here, since some rows patch physical memory as well. The
    // second byte of a structure is its formatted length, and the rows patch it at 0xE8001, in the
    // first structure. 2 is less than the four-byte header, and 0xFF = 255 reaches past a table
    // cut to 200 bytes.
    struct Case {
        const char *what;
        std::function<void(json &)> edit;  // of the profile
        int structures;                      // found before the damage
    } cases[] = {
        {"cut inside the last processor's strings", [](json &p) { p["smbios"]["damage"] = "truncate"; }, 4},
        {"cut inside the BIOS structure", [](json &p) { p["smbios"]["table_length"] = 10; }, 0},
        {"cut after the BIOS structure's first string", [](json &p) { p["smbios"]["table_length"] = 0x14 + 3; }, 0},
        {"formatted length below 4", [](json &p) { p["memory"] = {{{"address", "0xE8001"}, {"hex", "02"}}}; }, 0},
        {"formatted length past the end",
         [](json &p) {
             p["memory"] = {{{"address", "0xE8001"}, {"hex", "ff"}}};
             p["smbios"]["table_length"] = 200;
         },
         0},
        {"empty table", [](json &p) { p["smbios"]["table_length"] = 0; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load();
        // With two processors, a cut in the last one still leaves a complete one to find. The edit
        // follows, so it applies to this list.
        sm()["processors"] = {processor({{"socket", "Proc 1"}}),
                              processor({{"socket", "Proc 2"}, {"speed_mhz", 800}})};
        c.edit(profile_);
        // A damaged table still counts as found, even an empty one; the damage shows in the number
        // of structures.
        ASSERT_EQ(scan(), 1);
        // There is no call that counts structures, so every type from 0 to 255 is asked for its
        // first, second and further structure until the answer is null.
        int n = 0;
        for (int t = 0; t < 256; ++t)
            for (int k = 0; smbios_structure(static_cast<uint8_t>(t), k); ++k)
                ++n;
        EXPECT_EQ(n, c.structures);
        // The end marker, type 127, comes last in the table, so it is lost wherever the damage is.
        EXPECT_EQ(smbios_structure(127, 0), nullptr);
    }
    // With the cut table the first processor in table order is the only one.
    load();
    sm()["processors"] = {processor({{"socket", "Proc 1"}}), processor({{"socket", "Proc 2"}, {"speed_mhz", 800}})};
    sm()["damage"] = "truncate";
    ASSERT_EQ(scan(), 1);
    smbios_processors p;
    ASSERT_EQ(smbios_processor_records(p), 1);
    // 700 MHz belongs to "Proc 1"; the complete table would have a second processor with 800.
    EXPECT_EQ(p.cpus[0].speed, 700);
    EXPECT_EQ(p.cpus[0].socket, 1);
    EXPECT_TRUE(p.caches.empty());  // the cache structures lay past the cut
    smbios_modules m;
    EXPECT_EQ(smbios_module_records(m), 0);
}

// Records come in reverse table order. Unit numbers count populated processors, while the bitmap
// index counts empty sockets too: from the end, Proc 3 gets 0, the empty Proc 2 takes 1 and Proc 1
// gets 2. Proc 9 is of another kind and counts for neither.
TEST_F(Smbios, ProcessorsLastToFirst) {
    sm()["processors"] = {
        processor({{"socket", "Proc 1"}, {"status", "idle"}, {"slot", 2}}),
        processor({{"socket", "Proc 2"}, {"populated", false}}),
        processor({{"socket", "SLOT 4 Proc 3"}, {"family", 9}, {"manufacturer", "AuthenticAMD"},
                   {"speed_mhz", 800}, {"bus_mhz", 133}, {"signature", "0x0612"}, {"status", "disabled"}}),
        processor({{"kind", 4}, {"socket", "Proc 9"}}),  // not a central processor
    };
    ASSERT_EQ(scan(), 1);
    smbios_processors p;
    ASSERT_EQ(smbios_processor_records(p), 2);
    // The stepping is the low byte of the signature, so 0x0612 gives 0x12. Slot and socket of the
    // first record come from the words in "SLOT 4 Proc 3". The second has "slot" 2 in the profile
    // and reports 2 for both, not the 1 in its name.
    struct Want {
        int unit, bitmap, speed, ext, stepping, status, designer, slot, socket;
        const char *name, *fpu;
    } want[] = {
        {0, 0, 800, 133, 0x12, 1, 3, 4, 3, "80387", "80387"},
        {1, 2, 700, 100, 0x83, 2, 2, 2, 2, "Pentium III Xeon", "FPU"},
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const smbios_cpu_record &r = p.cpus[i];
        EXPECT_EQ(r.unit, want[i].unit);
        EXPECT_EQ(r.bitmap_index, want[i].bitmap);
        EXPECT_EQ(r.speed, want[i].speed);
        EXPECT_EQ(r.ext_speed, want[i].ext);
        EXPECT_EQ(r.stepping, want[i].stepping);
        EXPECT_EQ(r.status, want[i].status);
        EXPECT_EQ(r.designer, want[i].designer);
        EXPECT_EQ(r.slot, want[i].slot);
        EXPECT_EQ(r.socket, want[i].socket);
        // No case sets a threshold; 255 is what each record carries.
        EXPECT_EQ(r.threshold, 255);
        EXPECT_STREQ(r.name, want[i].name);
        // Each processor has a coprocessor record at the same index, with the same unit and speed.
        // Its name is "FPU" unless the family itself is a coprocessor, as 80387 is.
        EXPECT_EQ(p.fpus[i].unit, want[i].unit);
        EXPECT_STREQ(p.fpus[i].name, want[i].fpu);
        EXPECT_EQ(p.fpus[i].speed, want[i].speed);
        EXPECT_EQ(p.fpus[i].type, 2);
    }
}

TEST_F(Smbios, CacheRecords) {
    // Sizes have to come out in KB whatever unit the table uses. 0x7FFF is the most that the
    // 15-bit size field can say in units of 1 KB; 65536 KB needs units of 64 KB, 1024 of them. For
    // the policy, back gives 2 and through gives 3, while "varies" and "unknown" both fall to 1.
    struct Case {
        json cache;
        int size_kb, level, policy;
    } cases[] = {
        {{{"level", 2}, {"kb", 512}, {"write", "back"}, {"speed_ns", 7}}, 512, 2, 2},
        {{{"level", 2}, {"kb", 2048}, {"granularity", 64}, {"write", "through"}}, 2048, 2, 3},
        {{{"level", 3}, {"kb", 65536}, {"write", "varies"}}, 65536, 3, 1},
        {{{"level", 3}, {"kb", 0x7FFF}, {"write", "unknown"}}, 0x7FFF, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cache.dump());
        load();
        sm()["processors"] = {processor({{"caches", {{{"level", 1}, {"kb", 32}}, c.cache}}})};
        ASSERT_EQ(scan(), 1);
        smbios_processors p;
        ASSERT_EQ(smbios_processor_records(p), 1);
        // Stops the test if the list has another size, because the lines below read its first
        // element.
        ASSERT_EQ(p.caches.size(), 1u);  // level 1 is not reported
        EXPECT_EQ(p.caches[0].unit, 0);
        EXPECT_EQ(p.caches[0].level, c.level);
        EXPECT_EQ(p.caches[0].size_kb, c.size_kb);
        EXPECT_EQ(p.caches[0].write_policy, c.policy);
        // A cache without "speed_ns" in its row has to report 0.
        EXPECT_EQ(p.caches[0].speed, c.cache.value("speed_ns", 0));
        EXPECT_EQ(p.caches[0].status, 1);
    }
}

TEST_F(Smbios, MemoryModules) {
    json video = {{"use", "video"}, {"modules", {{{"locator", "VRAM"}, {"size_mb", 8}}}}};
    // The raw sizes use the unit bit of the table: 0x8200 has the top bit set and means 0x200 =
    // 512 KB, while 0x0100 without it means 256 MB, or 262144 KB.
    json system = {{"use", "system"},
                   {"modules",
                    {
                        {{"locator", "J12"}, {"size_raw", "0x8200"}, {"form", "SIMM"}, {"detail", "edo"}, {"speed_mhz", 0}},
                        {{"locator", "SLOT 1 DIMM 3"}, {"size_raw", "0x0100"}, {"speed_mhz", 100}},
                        {{"locator", "SLOT 1 DIMM 3"}, {"size_mb", 64}, {"location", {{"board", 0}, {"module", 7}}},
                         {"form", "RIMM"}, {"detail", "fast_paged"}},
                        {{"locator", "DIMM"}, {"size_kb", 768}, {"form", 2}, {"detail", 0}},
                    }}};
    sm()["memory_arrays"] = {video, system};
    // Drops any plain module list of the bundled profile, so the four expected modules come from
    // the two arrays.
    sm().erase("memory_modules");
    // The rows follow table order, and the video device gives no record. A module without a usable
    // locator takes its running number: VRAM is 1, so J12 becomes 2 and the bare "DIMM", the fifth
    // device, becomes 5. The speed is a cycle time in nanoseconds: 100 MHz gives 1000 / 100 = 10,
    // and 0 stays 0.
    struct Want {
        int board, module, size_kb, type, speed, technology;
    } want[] = {
        {1, 2, 512, 5, 0, 3},         // j counts the video device too
        {1, 3, 262144, 8, 10, 5},     // from the locator's keywords
        {0, 7, 65536, 10, 0, 2},      // from the module location record
        {1, 5, 768, 1, 0, 1},         // "DIMM" without a number: the default
    };
    ASSERT_EQ(scan(), 1);
    smbios_modules m;
    ASSERT_EQ(smbios_module_records(m), 4);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.modules[i].board, want[i].board);
        EXPECT_EQ(m.modules[i].module, want[i].module);
        EXPECT_EQ(m.modules[i].size_kb, want[i].size_kb);
        EXPECT_EQ(m.modules[i].type, want[i].type);
        EXPECT_EQ(m.modules[i].speed, want[i].speed);
        EXPECT_EQ(m.modules[i].technology, want[i].technology);
    }
    // The order list holds indexes into modules, sorted by board and then by module: (0,7), (1,2),
    // (1,3), (1,5). The records themselves stay in table order.
    EXPECT_EQ(m.order, (std::vector<size_t>{2, 0, 1, 3}));

    // A 2.1 table has no speed field: the speed is not given.
    sm()["version"] = "2.1";
    ASSERT_EQ(scan(), 1);
    // The same object is filled again, and the 10 of the first pass must give way to the new
    // speed.
    ASSERT_EQ(smbios_module_records(m), 4);
    EXPECT_EQ(m.modules[1].speed, 0);
}

TEST_F(Smbios, StringsAndLookups) {
    sm()["chassis"]["serial"] = "SER-123";
    // An empty text takes no place in the string area, so the chassis ends up with two strings and
    // number 3 is past them.
    sm()["chassis"]["asset_tag"] = "";
    sm()["slots"] = {{{"designation", "ISA 1"}, {"type", "isa"}, {"id", 3}},
                     {{"designation", "PCI 3"}, {"type", "pcix"}, {"width", 64}, {"id", 3},
                      {"extended", {{"info", "0x12345678"}, {"max_speed", 66}, {"length", 12}}}}};
    ASSERT_EQ(scan(), 1);
    const uint8_t *chassis = smbios_structure(3, 0);
    ASSERT_NE(chassis, nullptr);
    EXPECT_EQ(str(smbios_string(chassis, 1)), "Varden");       // manufacturer
    EXPECT_EQ(str(smbios_string(chassis, 2)), "SER-123");
    // String number 0 means that the field has no string, so it is not an index.
    EXPECT_EQ(smbios_string(chassis, 0), nullptr);
    EXPECT_EQ(smbios_string(chassis, 3), nullptr);              // past its strings
    EXPECT_EQ(smbios_string(chassis, 255), nullptr);
    // The lookup accepts the start of a structure and nothing else; one byte further in, it
    // returns null without reading on from there.
    EXPECT_EQ(smbios_string(chassis + 1, 1), nullptr);          // not a structure
    const uint8_t *end = smbios_structure(127, 0);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(smbios_string(end, 1), nullptr);                  // no strings at all

    // The old text shows that an absent asset tag empties the buffer, while the function still
    // reports success.
    char serial[256], asset[256] = "stale";
    EXPECT_EQ(smbios_chassis_strings(serial, asset), 1);
    EXPECT_STREQ(serial, "SER-123");
    EXPECT_STREQ(asset, "");

    // Fields past the formatted length read as their defaults.
    EXPECT_EQ(smbios_u8(end, 4, 0x55), 0x55);
    // The whole field has to lie inside the formatted part. The read at 0x0B succeeds with the
    // bytes 0x0B and 0x0C, but the one at 0x0C would need 0x0D, which is past the end, so it gives
    // the default.
    EXPECT_EQ(smbios_u16(chassis, 0x0C, 0xBEEF), 0xBEEF);
    EXPECT_EQ(smbios_u16(chassis, 0x0B), 0x0303);

    // The first byte of a structure is its type, and 4 is a processor. A handle that no structure
    // carries gives null.
    const uint8_t *cpu = smbios_by_handle(0x0401);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu[0], 4);
    EXPECT_EQ(smbios_by_handle(0x0499), nullptr);

    const uint8_t *slot = smbios_find_system_slot(3);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(str(smbios_string_at(slot, 4)), "PCI 3");  // the ISA slot 3 does not count
    EXPECT_EQ(smbios_find_system_slot(2), nullptr);
    const uint8_t *ext = smbios_find_extended_slot(3);
    ASSERT_NE(ext, nullptr);
    // The four bytes of info start at 6 and the two of the maximum speed at 10, so together they
    // fill the record up to its end at 12.
    EXPECT_EQ(smbios_u32(ext, 6), 0x12345678u);
    EXPECT_EQ(smbios_u16(ext, 10), 66);
    EXPECT_EQ(smbios_u16(ext, 12, 0xFFFF), 0xFFFF);  // a 12-byte record
}

// The keyword has to be a whole word, in upper or lower case, and the number is the first run of
// digits in the word after it: "#12x4" gives 12. "DIMMS" and "PROC-1" are other words and do not
// match. A number too large to hold stops at 999999999.
TEST(SmbiosText, KeywordNumbers) {
    struct Case {
        const char *text, *keyword;
        int found, number;
    } cases[] = {
        {"SLOT 1 DIMM 3", "SLOT", 1, 1},
        {"SLOT 1 DIMM 3", "DIMM", 1, 3},
        {"slot\t12", "SLOT", 1, 12},
        {"  Proc   3  ", "proc", 1, 3},
        {"Proc A7b", "Proc", 1, 7},
        {"Proc #12x4", "Proc", 1, 12},
        {"DIMM", "DIMM", 0, 0},
        {"DIMM x", "DIMM", 0, 0},
        {"DIMMS 4", "DIMM", 0, 0},
        {"PROC-1 2", "Proc", 0, 0},
        {"", "SLOT", 0, 0},
        {"SLOT 99999999999999", "SLOT", 1, 999999999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.keyword);
        // -1 is no possible result, so it shows that the function leaves the output alone when it
        // finds nothing.
        int n = -1;
        EXPECT_EQ(keyword_number(c.text, c.keyword, &n), c.found);
        if (c.found)
            EXPECT_EQ(n, c.number);
        else
            EXPECT_EQ(n, -1);
    }
    // Only the first 255 characters count.
    std::string longer(250, 'x');
    int n = -1;
    // 250 characters, a space and "DIMM" make exactly 255, so the keyword is still seen but its
    // number is cut off. With 240 in front the whole text has 247 characters and the number
    // counts.
    EXPECT_EQ(keyword_number((longer + " DIMM 4").c_str(), "DIMM", &n), 0);
    EXPECT_EQ(keyword_number((std::string(240, 'x') + " DIMM 4").c_str(), "DIMM", &n), 1);
    EXPECT_EQ(n, 4);
    // A null text is allowed and counts as not found.
    EXPECT_EQ(keyword_number(nullptr, "DIMM", &n), 0);
}

TEST(SmbiosText, Tables) {
    // Codes without an entry of their own, here 0x13, 0x00 and 0xFF, get the same name as code 1.
    struct Family {
        int code;
        const char *name;
    } families[] = {{0x01, "Other"},       {0x02, "Unknown"}, {0x09, "80387"},     {0x0B, "Pentium"},
                    {0x0E, "Pentium MMX"}, {0x10, "Pentium II Xeon"}, {0x11, "Pentium III"},
                    {0xB0, "Pentium III Xeon"}, {0x0F, "Celeron"}, {0x19, "K5"}, {0x82, "Itanium"},
                    {0xB2, "Pentium 4"},  {0x13, "Other"},   {0x00, "Other"},     {0xFF, "Other"}};
    for (const Family &f : families)
        EXPECT_STREQ(smbios_family_name(f.code), f.name) << f.code;
    // Each pair is a chassis type and the form factor expected for it. 1 is the answer for types
    // without a form factor of their own, up to values such as 0x7F.
    int chassis[][2] = {{0, 1}, {1, 1}, {3, 4}, {6, 6}, {7, 5}, {8, 2}, {11, 3}, {12, 1}, {13, 4},
                        {14, 3}, {17, 1}, {22, 1}, {23, 7}, {24, 1}, {25, 1}, {0x7F, 1}};
    for (auto &c : chassis)
        EXPECT_EQ(chassis_form_factor(c[0]), c[1]) << c[0];
    int forms[][2] = {{3, 5}, {8, 7}, {9, 8}, {0x0C, 10}, {0x0D, 9}, {0x0E, 11}, {0, 1}, {0x0A, 1}};
    for (auto &f : forms)
        EXPECT_EQ(memory_module_type(f[0]), f[1]) << f[0];
    // The argument is a set of bits, and more than one can be on, so the order of the tests
    // matters: 0x0008 wins over 0x0080 (0x0088 gives 2), and 0x0080 wins over 0x0200 (0x0280 gives
    // 5). With none of these bits the result is 1.
    int details[][2] = {{0x0008, 2}, {0x0088, 2}, {0x0080, 5}, {0x0280, 5}, {0x0200, 3}, {0x0004, 1}, {0, 1}};
    for (auto &d : details)
        EXPECT_EQ(memory_technology(d[0]), d[1]) << d[0];
}

TEST_F(Smbios, RomSignature) {
    // The two id bytes follow the three signature bytes and are read low byte first, so 0x0B 0x2C
    // gives 0x2C0B. The option-ROM area ends before 0xF0000: a signature at 0xEFFFA has its id at
    // 0xEFFFD and 0xEFFFE and fits, while one at 0xEFFFC would need 0xF0000 and is not reported.
    struct Case {
        const char *what;
        json signature;
        json memory;
        int found;
        uint16_t value;
    } cases[] = {
        {"in the system ROM", {{"address", "0xFFFC0"}, {"id", "0x0B2C"}}, json::array(), 1, 0x2C0B},
        {"none", false, json::array(), 0, 0x1234},
        {"the option-ROM area first", {{"address", "0xFFFC0"}, {"id", "0x0B2C"}},
         {{{"address", "0xC8000"}, {"hex", "24 58 8e 11 22"}}}, 1, 0x2211},
        {"at the option-ROM area's end", {{"address", "0xEFFFA"}, {"id", "0x3344"}}, json::array(), 1, 0x4433},
        {"id bytes past the option-ROM area", {{"address", "0xEFFFC"}, {"id", "0x3344"}}, json::array(), 0, 0x1234},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load();
        fw()["signature"] = c.signature;
        profile_["memory"] = c.memory;
        start();
        // Neither start value is a regular result. After a search without success found must be 0,
        // while the value must still be 0x1234.
        int found = -1;
        uint16_t value = 0x1234;
        EXPECT_EQ(rom_signature_scan(&found, &value), c.found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(value, c.value);
    }
}

// The fixed places of the image that other readers rely on.
TEST_F(Smbios, FirmwareImageLayout) {
    fw()["rom_date"] = "1999-07-04";
    fw()["eisa"] = false;
    start();
    // 0xFFFD9 + 0x27 is 0x100000, so this reads exactly up to the 1 MB limit.
    std::vector<uint8_t> b = phys(0xFFFD9, 0x27);
    EXPECT_NE(std::string(b.begin(), b.begin() + 4), "EISA");
    EXPECT_EQ(std::string(b.begin() + 0x11, b.begin() + 0x17), "VARDEN");  // 0xFFFEA
    EXPECT_EQ(std::string(b.begin() + 0x1C, b.begin() + 0x24), "07/04/99");  // 0xFFFF5

    std::vector<uint8_t> bda = phys(0x400, 0x100);
    // The first word of the BIOS data area is the port of the first serial line, low byte first.
    EXPECT_EQ(bda[0] | bda[1] << 8, 0x3F8);
    // The word at 0x0E is a real-mode segment, so the address of the extended area is 16 times its
    // value.
    uint16_t ebda = static_cast<uint16_t>(bda[0x0E] | bda[0x0F] << 8);
    ASSERT_NE(ebda, 0);
    EXPECT_EQ(phys(ebda * 16u, 1)[0], 1);  // its size in KB

    // The BIOS32 directory header: 16 bytes summing to 0, length 1.
    bool header = false;
    std::vector<uint8_t> seg = phys(0xE0000, 0x20000);
    // The header lies on a 16-byte boundary, so it is enough to look at each sixteenth byte from
    // 0xE0000 up to 1 MB.
    for (size_t off = 0; off < seg.size(); off += 16) {
        if (std::memcmp(&seg[off], "_32_", 4) != 0)
            continue;
        // The sum is kept in one byte and wraps at 256, which is how the checksum is defined.
        uint8_t sum = 0;
        for (int i = 0; i < 16; ++i)
            sum = static_cast<uint8_t>(sum + seg[off + i]);
        EXPECT_EQ(sum, 0);
        EXPECT_EQ(seg[off + 9], 1);
        header = true;
    }
    // Without this flag an image that has no header would pass, because the checks in the loop
    // would never run.
    EXPECT_TRUE(header);

    // The ROM information table, its date record first.
    std::vector<uint8_t> off = phys(0xF8026, 2);
    // The word at 0xF8026 is an offset from 0xF0000, not an address.
    std::vector<uint8_t> sit = phys(0xF0000 + (off[0] | off[1] << 8), 10);
    EXPECT_EQ(std::string(sit.begin(), sit.begin() + 4), "!SIT");
    // After the first two bytes of the record come month and day, 7 and 4, then the year with its
    // low byte first: 0x07CF is 1999.
    EXPECT_EQ(std::vector<uint8_t>(sit.begin() + 4, sit.end()), (std::vector<uint8_t>{128, 4, 7, 4, 0xCF, 0x07}));

    // A read that crosses 1 MB fails; "EISA" only on an EISA machine.
    char buf[32];
    // 0xFFFF0 + 32 is 0x100010, 16 bytes past the limit. The read fails as a whole instead of
    // returning the part below 1 MB.
    EXPECT_EQ(vsx::platform().read_phys(0xFFFF0, buf, 32), -1);
    fw()["eisa"] = true;
    // The changed "eisa" value needs a new platform, as the running one was started on the profile
    // without it.
    start();
    b = phys(0xFFFD9, 4);
    EXPECT_EQ(std::string(b.begin(), b.end()), "EISA");
}

}  // namespace
