// The memory module objects against the simulated server: from SMBIOS, from
// the ROM information records, and from the board families' scan chain and
// EBDA codes, each test on a profile and registry directory of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent.h"
#include "cpu.h"
#include "eisa.h"
#include "hwlib.h"
#include "inventory.h"
#include "obj.h"
#include "platform.h"
#include "rom.h"
#include "sinfo.h"
#include "smbios.h"
#include "stdeq.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The four values published() reads from items 2 to 5 of a module file, in that order. All are
// plain ints filled by position, so reordering the fields would compile and silently change the
// meaning of every expected table below.
struct Module {
    int size_kb, type, speed, technology;
    bool operator==(const Module &) const = default;
};
// gtest finds this through the namespace of Module and prints it when a comparison fails; without
// it a mismatch would show as raw bytes.
std::ostream &operator<<(std::ostream &os, const Module &m) {
    return os << "{" << m.size_kb << " KB, type " << m.type << ", " << m.speed << " ns, tech " << m.technology << "}";
}
using Modules = std::map<std::string, Module>;

// The last two arguments let parse throw on bad text and skip comments, so profiles may carry
// comments. A missing file reads as an empty text, which throws and fails the test instead of
// giving it an empty profile.
json read_profile(const char *name) {
    std::ifstream in(fs::path(VSX_SOURCE_DIR) / "sim/profiles" / name);
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str(), nullptr, true, true);
}

class MemoryModules : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/memmod_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The state is global to the process. Starting from a default value keeps flags such as
        // not_eisa, which one test sets to -1, from reaching the next test.
        g_stdeq = stdeq_state();
        agent_obj_set_dir((dir_ / "registry" / STDEQ_SUBDIR).string());
        g_stdeq.set_flag = -1;  // no system-partition probe for sinfo
        g_stdeq.reboot_flag = -1;
        fs::create_directories(agent_obj_dir());
        profile_ = read_profile("test-fast.json");
        // Indexing a non-const json object with an absent key adds a null there, so a profile
        // without firmware would only show up later, as odd results. This stops the test at once.
        ASSERT_TRUE(profile_["firmware"].is_object());
        memory_modules_reset_for_tests();
        eisa_reset_for_tests();  // the initial slot map: slot number 9 at index 9
    }
    // Runs after each test, failed ones included. Agent objects and SMBIOS data go first, then the
    // platform, which set_platform_for_tests hands back for deletion. The variables are cleared
    // because they name files in the directory, and the directory goes last.
    void TearDown() override {
        sinfo_reset_for_tests();
        delete_obj(&obj_list, nullptr, 0);
        smbios_release();
        ev_close_for_tests();
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        g_stdeq = stdeq_state();
        fs::remove_all(dir_);
    }

    // A fresh simulated platform on the profile, its SMBIOS scanned.
    void start() {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the platform can read it. Changes made to profile_ after this point have
        // no effect until start() runs again.
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        // The old platform is dropped once the variables name the new profile, and before the
        // SMBIOS scan, so that nothing made from an earlier profile answers the scan. Deleting a
        // null pointer, as on a first call, does nothing.
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
        smbios_scan();
    }

    // A machine of a board family: no SMBIOS, no ROM information table, EISA.
    void board_family(int system_id) {
        // Both switches have to be set before start() writes the profile out. With neither table
        // there, the modules can only come from the methods chosen by system id.
        profile_["smbios"] = false;
        profile_["firmware"]["sit"] = false;
        start();
        g_stdeq.not_eisa = 0;
        ASSERT_EQ(build_sinfo(true), 0);
        ASSERT_NE(sinfo_obj(), nullptr);
        // The id is put in after build_sinfo() has made the object, replacing whatever the build
        // stored, so one profile can stand for every board family.
        agent_set_int(sinfo_obj(), SI_SYSTEM_ID, system_id);
    }

    // What the processor step and the EISA step leave for this one.
    static void processor_in_slot(int slot) {
        static const agent_item items[] = {
            {CPU_UNIT_INDEX, "vdnSeCpuUnitIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
            {CPU_SLOT, "vdnSeCpuSlot", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
        };
        obj_rec *cpu = agent_obj_create("cpu.0", CPU_DATA_SIZE, items);
        ASSERT_NE(cpu, nullptr);
        agent_set_int(cpu, CPU_SLOT, slot);
    }
    // The index is stored twice, in the object's name and in item 0. The id item has 8 bytes, just
    // enough for a seven-character id such as VDN0001 and its terminator.
    static void eisa_slot(int index, const char *board_id) {
        static const agent_item items[] = {
            {0, "vdnSeEisaSlotIndex", ITEM_UNSIGNED, ACCESS_RD, 4, 0, nullptr},
            {2, "vdnSeEisaSlotBoardId", ITEM_STRING, ACCESS_RD, 8, 16, nullptr},
        };
        obj_rec *slot = agent_obj_create(agent_obj_name("slot", index), 290, items);
        ASSERT_NE(slot, nullptr);
        agent_set_int(slot, 0, index);
        agent_set_text(slot, 2, board_id);
    }

    // The module files in the registry directory, read back.
    Modules published() {
        // Reads the files and not the objects in memory, so a module counts only once it has been
        // written. The map sorts by name, which makes the directory's order irrelevant. It holds
        // everything found, so a surplus module fails a comparison just as a missing one does.
        Modules out;
        for (const auto &e : fs::directory_iterator(agent_obj_dir())) {
            const std::string name = e.path().filename().string();
            // With a start position of 0, rfind matches only at the beginning of the name. This
            // passes over the other objects in the directory, such as cpu.0 and slot.9.
            if (name.rfind("memodule.", 0) != 0)
                continue;
            obj_rec *obj = read_obj_file(e.path().c_str());
            // ASSERT_NE cannot be used in a function that returns a value, so an unreadable file
            // is recorded as a failure and then skipped.
            EXPECT_NE(obj, nullptr) << name;
            if (obj == nullptr)
                continue;
            out[name] = {agent_get_int(obj, 2), agent_get_int(obj, 3), agent_get_int(obj, 4), agent_get_int(obj, 5)};
            // The object read from the file belongs to the caller, and the four values have
            // already been copied out.
            free_obj(obj);
        }
        return out;
    }

    fs::path dir_;
    // Each test edits this copy first and then calls start(), which writes it to the file the
    // simulator is pointed at.
    json profile_;
};

// The bundled server publishes its four DIMMs from SMBIOS, with the file
// layout the peer manager reads.
TEST_F(MemoryModules, BundledServerModulesFromSmbios) {
    profile_ = read_profile("server.json");
    start();
    ASSERT_EQ(smbios_present(), 1);
    EXPECT_EQ(collect_memory_modules(), 0);

    Modules expected;
    const json &dimms = profile_["smbios"]["memory_modules"];
    ASSERT_EQ(dimms.size(), 4u);
    // Names count modules from 1 while the array counts from 0. The profile gives MB and MHz, the
    // object KB and nanoseconds: 100 MHz becomes 1000 / 100 = 10 ns, and integer division drops
    // any fraction.
    for (size_t j = 0; j < dimms.size(); ++j)
        expected["memodule.0." + std::to_string(j + 1)] = {dimms[j]["size_mb"].get<int>() * 1024, 8,
                                                           1000 / dimms[j]["speed_mhz"].get<int>(), 5};
    EXPECT_EQ(published(), expected);

    obj_rec *obj = read_obj_file((fs::path(agent_obj_dir()) / "memodule.0.3").c_str());
    ASSERT_NE(obj, nullptr);
    // The last item starts at 800 and takes 4 bytes, so the data ends at 804 with no padding
    // behind it.
    EXPECT_EQ(obj->data_size, 804u);
    ASSERT_EQ(obj->item_count, 11u);
    // Listed in id order, because the loop uses the position in the table as the item id. Each
    // offset is the previous offset plus the previous size, for example 24 + 256 = 280.
    const struct {
        const char *name;
        uint8_t type;
        uint16_t size;
        uint32_t offset;
    } table[] = {
        {"vdnSiMemBoardIndex", ITEM_SIGNED, 4, 0},           {"vdnSiMemModuleIndex", ITEM_SIGNED, 4, 4},
        {"vdnSiMemModuleSize", ITEM_SIGNED, 4, 8},           {"vdnSiMemModuleType", ITEM_SIGNED, 4, 12},
        {"vdnSiMemModuleSpeed", ITEM_SIGNED, 4, 16},         {"vdnSiMemModuleTechnology", ITEM_SIGNED, 4, 20},
        {"vdnSiMemModuleManufacturer", ITEM_STRING, 256, 24}, {"vdnSiMemModulePartNo", ITEM_STRING, 256, 280},
        {"vdnSiMemModuleDate", ITEM_RAW, 8, 536},            {"vdnSiMemModuleSerialNo", ITEM_STRING, 256, 544},
        {"vdnSiMemModuleECCStatus", ITEM_SIGNED, 4, 800},
    };
    item_desc *items = obj_items(obj);
    for (uint16_t id = 0; id < 11; ++id) {
        SCOPED_TRACE(table[id].name);
        EXPECT_EQ(items[id].id, id);
        EXPECT_STREQ(items[id].name, table[id].name);
        EXPECT_EQ(items[id].type, table[id].type);
        EXPECT_EQ(items[id].size, table[id].size);
        EXPECT_EQ(items[id].access, ACCESS_RD);
        EXPECT_EQ(items[id].status, STATUS_ENABLED);
        // The distance between the two pointers gives the item's offset in the data, which can be
        // compared whatever address the object was loaded at.
        EXPECT_EQ(static_cast<uint32_t>(item_value(&items[id]) - obj_data(obj)), table[id].offset);
    }
    // Items 0 and 1 repeat the board and module numbers of the file name, here 0 and 3.
    EXPECT_EQ(agent_get_int(obj, 0), 0);
    EXPECT_EQ(agent_get_int(obj, 1), 3);
    free_obj(obj);
}

// Without SMBIOS the ROM's module lists give the same modules, and the
// processor board's own memory follows the board's modules without taking
// one of their names.
TEST_F(MemoryModules, RomRecordsWithoutSmbios) {
    // Module 1 of board 2 is already taken by the list below. The extra module for the processor
    // in slot 2 then gets number 0 with record 129 and number 2 with record 8.
    const struct {
        int record;
        const char *board_module;
    } cases[] = {{129, "memodule.2.0"}, {8, "memodule.2.2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        profile_ = read_profile("test-fast.json");
        profile_["smbios"]["damage"] = "bad_checksum";  // tables the agent cannot take
        // The first two entries give their place as locator text, the third as numbers. The
        // largest shows the unit change: 255 MB is 255 * 1024 = 261120 KB. It has no speed, which
        // is published as 0.
        profile_["smbios"]["memory_modules"] = {
            {{"locator", "SLOT 1 DIMM 3"}, {"size_mb", 128}, {"speed_mhz", 100}, {"form", "DIMM"}, {"detail", "edo"}},
            {{"locator", "SLOT 2 DIMM 1"}, {"size_mb", 64}, {"speed_mhz", 50}, {"form", "SIMM"}, {"detail", "fast_paged"}},
            {{"location", {{"board", 4}, {"module", 2}}}, {"size_mb", 255}, {"form", "RIMM"}, {"detail", "synchronous"}},
        };
        profile_["firmware"]["sit"]["memory_modules"] = c.record;
        profile_["firmware"]["sit"]["cache"]["board_memory_mb"] = 32;
        start();
        // Makes sure the ROM lists are really what is tested: had the damaged tables been
        // accepted, the same modules could have come from SMBIOS.
        ASSERT_EQ(smbios_present(), 0);
        processor_in_slot(2);
        EXPECT_EQ(collect_memory_modules(), 0);
        EXPECT_EQ(published(), (Modules{{"memodule.1.3", {131072, 8, 10, 3}},
                                        {"memodule.2.1", {65536, 5, 20, 2}},
                                        {"memodule.4.2", {261120, 10, 0, 5}},
                                        {c.board_module, {32768, 2, 0, 1}}}));
        // published() looks at the whole directory, so memodule.2.0 from the first round must be
        // gone before the second round expects memodule.2.2.
        delete_obj(&obj_list, nullptr, 0);
        smbios_release();
    }
}

// A ROM list whose count runs past its record, or past the buffer the
// record is read into, publishes the entries that are there and says so
// once.
TEST_F(MemoryModules, OversizeRomCountsAreBounded) {
    // Builds a record's bytes as hex text: the count, then n entries of 9 bytes for record 129 or
    // 4 bytes for record 8. The longest entry prints 27 characters, which fits b with its
    // terminator.
    auto entries = [](int record, int n) {
        std::string hex = "FF";  // the count: more than any record holds
        char b[40];
        for (int e = 0; e < n; ++e) {
            if (record == 129)
                std::snprintf(b, sizeof b, " %02X 03 01 00 3C 02 05 00 00", e);  // module e, board 3, 1 MB, 60 ns
            else
                std::snprintf(b, sizeof b, " %02X 02 3C E3", e);  // board e / 16, module e % 16 + 1, 2 MB
            hex += b;
        }
        return hex;
    };
    // An entry counts only if it lies wholly inside the buffer. For record 129, 1 + 24 * 9 = 217
    // bytes fit in 224, while a 25th entry would end at 226. For record 8, 1 + 35 * 4 = 141 fit in
    // 144, while a 36th would end at 145.
    const struct {
        int record;
        int written;     // entries the record carries
        size_t published;  // entries inside the record and the buffer
        int repeat;      // records of the kind
    } cases[] = {
        {129, 3, 3, 2},     // count past the record
        {129, 28, 24, 1},   // 253 bytes: past the 224-byte buffer too
        {8, 5, 5, 1},
        {8, 63, 35, 1},     // past the 144-byte record buffer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.record) + " with " + std::to_string(c.written));
        // Every case expects its own message, so the collector's state has to start over each time
        // and not just once per test.
        memory_modules_reset_for_tests();
        profile_ = read_profile("test-fast.json");
        profile_["smbios"] = false;
        profile_["firmware"]["sit"].erase("memory_modules");
        json records = json::array();
        // Two copies of a record name the same three modules, so the number published stays 3.
        // What the second copy tests is that the message does not appear twice.
        for (int r = 0; r < c.repeat; ++r)
            records.push_back({{"type", c.record}, {"hex", entries(c.record, c.written)}});
        profile_["firmware"]["sit"]["records"] = records;
        start();
        // No published entry lies on board 7, and the expected counts cover the listed entries
        // alone, so this processor must not add a module here.
        processor_in_slot(7);
        testing::internal::CaptureStderr();
        EXPECT_EQ(collect_memory_modules(), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        Modules got = published();
        EXPECT_EQ(got.size(), c.published);
        if (c.record == 129)
            EXPECT_EQ(got["memodule.3.0"], (Module{1024, 7, 60, 1}));  // technology 7: other
        else
            EXPECT_EQ(got["memodule.0.1"], (Module{2048, 8, 60, 1}));  // technology 9: other
        // Counts the occurrences, stepping one character past each match so that the search moves
        // on. A plain find would not notice a repeated message.
        size_t said = 0;
        for (size_t at = log.find("lists more modules"); at != std::string::npos;
             at = log.find("lists more modules", at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << log;
        delete_obj(&obj_list, nullptr, 0);
    }
}

// The board families' scan chain and EBDA codes.
TEST_F(MemoryModules, BoardFamilies) {
    constexpr int T3 = 3, T4 = 4, T5 = 5;
    // The EBDA codes give sizes only, so the other three values are the same for every module
    // found that way.
    auto coded = [](int kb) { return Module{kb, T5, 0, 1}; };
    const struct {
        const char *what;
        int system_id;
        // Worked example for the pairs: the low byte of 0x5500F021 is 0x21, whose digits stand for
        // 1 MB and 2 MB, together the 3 MB of memodule.0.1. A digit n gives 2^(n-1) MB, so the
        // byte 0x55 gives 16 + 16 = 32 MB.
        json ebda;               // memory codes of the EBDA
        // The first two 0x1501 cases share their memory codes and slot board and differ only in
        // the second chain byte, 07 or 00. That byte alone decides between the two sets of sizes.
        const char *chain;       // scan chain bytes ("" none)
        std::vector<std::pair<int, const char *>> slots;  // slot objects
        // A size of 0 is still a module with a file of its own, as in memodule.0.3 of the pairs
        // case. An empty map means that no module file may exist at all.
        Modules expected;
    } cases[] = {
        {"scan chain 1: slot types, processor id, boards 8 and 11", 0x101, json::object(),
         "84 11  19 26  03 44 0E",
         {},
         {{"memodule.8.0", {8192, T3, 0, 1}},    // 0x19: single 8 MB, speed bits 2
          {"memodule.8.1", {8192, T3, 100, 1}},  // its high nibble 0x1
          {"memodule.8.2", {131072, T4, 80, 1}}, // 0x26: double, size bits 2
          {"memodule.11.0", {0, T3, 100, 1}},
          {"memodule.11.1", {2048, T3, 100, 1}},
          {"memodule.11.2", {2048, T3, 80, 1}},
          {"memodule.11.3", {2048, T3, 80, 1}},
          {"memodule.11.4", {8192, T4, 0, 1}}}},
        {"scan chain 2: processor id, board 9", 0x401, json::object(), "AA  32 D6 01", {},
         {{"memodule.9.0", {0, T4, 100, 1}},     // double, size bits 3
          {"memodule.9.2", {32768, T4, 80, 1}},  // 0xD6: double, size bits 1
          {"memodule.9.4", {8192, T3, 100, 1}},
          {"memodule.9.5", {2048, T3, 100, 1}}}},
        {"scan chain 3: board 9", 0x1301, json::object(), "00 00 00", {},
         {{"memodule.9.0", {2048, T3, 100, 1}}, {"memodule.9.1", {2048, T3, 100, 1}},
          {"memodule.9.2", {2048, T3, 100, 1}}, {"memodule.9.3", {2048, T3, 100, 1}},
          {"memodule.9.4", {2048, T3, 100, 1}}, {"memodule.9.5", {2048, T3, 100, 1}}}},
        {"EBDA pairs of size codes", 0x629, {{"memory_banks", 0x5500F021}}, "", {},
         {{"memodule.0.1", coded(3 * 1024)}, {"memodule.0.2", coded(16384 * 1024)},
          {"memodule.0.3", coded(0)}, {"memodule.0.4", coded(32 * 1024)}}},
        {"EBDA single code", 0x611, {{"memory_single", 0x00000004}}, "", {},
         {{"memodule.0.0", coded(8192)}, {"memodule.0.1", coded(8192)},
          {"memodule.0.2", coded(8192)}, {"memodule.0.3", coded(8192)}}},
        {"EBDA single code 0xF: no module", 0x631, {{"memory_single", 0x0000001F}}, "", {}, {}},
        {"EBDA 2-bit banks forward", 0x1409, {{"memory_banks", 0xF4AD}}, "", {},
         {{"memodule.0.0", coded(3072)}, {"memodule.0.1", coded(8192)},
          {"memodule.0.2", coded(1024)}, {"memodule.0.3", coded(4096)}}},
        {"bank map of slot 9, reversed", 0x519, {{"memory_banks", 0x40000002}}, "", {{9, "VDN0001"}},
         {{"memodule.9.0", coded(1024)}, {"memodule.9.1", coded(0)}, {"memodule.9.2", coded(0)},
          {"memodule.9.3", coded(0)}, {"memodule.9.4", coded(0)}, {"memodule.9.5", coded(0)},
          {"memodule.9.6", coded(0)}, {"memodule.9.7", coded(4096)}}},
        {"bank map without a board in slot 9", 0x501, {{"memory_banks", 0x40000002}}, "", {{9, "VDN0000"}}, {}},
        {"four banks with the processor slot, codes as they lie", 0x1501, {{"memory_banks", 0x44332211}},
         "00 07 00 00 00 00", {{9, "VDNFA1D"}},
         {{"memodule.0.0", coded(512)}, {"memodule.0.1", coded(512)}, {"memodule.0.2", coded(512)},
          {"memodule.0.3", coded(512)}, {"memodule.0.4", coded(1024)}, {"memodule.0.5", coded(1024)},
          {"memodule.0.6", coded(1024)}, {"memodule.0.7", coded(1024)}, {"memodule.9.0", coded(2048)},
          {"memodule.9.1", coded(2048)}, {"memodule.9.2", coded(2048)}, {"memodule.9.3", coded(2048)},
          {"memodule.9.4", coded(4096)}, {"memodule.9.5", coded(4096)}, {"memodule.9.6", coded(4096)},
          {"memodule.9.7", coded(4096)}}},
        {"four banks with the processor slot, codes moved", 0x1501, {{"memory_banks", 0x44332211}},
         "00 00 00 00 00 00", {{9, "VDNFA1D"}},
         {{"memodule.0.0", coded(256)}, {"memodule.0.1", coded(256)}, {"memodule.0.2", coded(256)},
          {"memodule.0.3", coded(256)}, {"memodule.0.4", coded(768)}, {"memodule.0.5", coded(768)},
          {"memodule.0.6", coded(768)}, {"memodule.0.7", coded(768)}, {"memodule.9.0", coded(1024)},
          {"memodule.9.1", coded(1024)}, {"memodule.9.2", coded(1024)}, {"memodule.9.3", coded(1024)},
          {"memodule.9.4", coded(3072)}, {"memodule.9.5", coded(3072)}, {"memodule.9.6", coded(3072)},
          {"memodule.9.7", coded(3072)}}},
        {"two banks without the processor board", 0x1501, {{"memory_banks", 0x44332211}},
         "00 07 00 00 00 00", {},
         {{"memodule.0.0", coded(512)}, {"memodule.0.1", coded(512)}, {"memodule.0.2", coded(512)},
          {"memodule.0.3", coded(512)}, {"memodule.0.4", coded(1024)}, {"memodule.0.5", coded(1024)},
          {"memodule.0.6", coded(1024)}, {"memodule.0.7", coded(1024)}}},
        {"a board id of no family", 0x701, {{"memory_banks", 0x44332211}}, "00 00", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded anew for every case, since the codes of the previous case and the switches set by
        // board_family() would otherwise stay in the profile.
        profile_ = read_profile("test-fast.json");
        // Only the named keys are replaced; the rest of the profile's EBDA settings stay as they
        // are.
        for (auto &[key, value] : c.ebda.items())
            profile_["firmware"]["ebda"][key] = value;
        if (*c.chain)
            profile_["firmware"]["scan_chain"] = c.chain;
        // Has to come after the edits above, because start() writes the profile out in there, and
        // before the slot objects, which are added to the machine it sets up.
        board_family(c.system_id);
        for (const auto &[index, id] : c.slots)
            eisa_slot(index, id);
        // The result is 0 for the cases without modules too: finding none is not a failure, and
        // the return value is not a count.
        EXPECT_EQ(collect_memory_modules(), 0);
        EXPECT_EQ(published(), c.expected);
        sinfo_reset_for_tests();
        delete_obj(&obj_list, nullptr, 0);
    }
}

// The board methods read nothing when the hardware does not answer, and
// nothing at all on a machine that is not EISA.
TEST_F(MemoryModules, BoardMethodsThatCannotRead) {
    // The chain bytes are in the profile, so the refused port access is what makes the read fail.
    profile_["port_access"] = false;
    profile_["firmware"]["scan_chain"] = "00 00 00";
    board_family(0x1201);
    testing::internal::CaptureStderr();
    EXPECT_EQ(collect_memory_modules(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("request_slot_scan_chain: failed\n"), std::string::npos);
    EXPECT_TRUE(published().empty());
    sinfo_reset_for_tests();

    // This family takes its sizes from the EBDA. A missing EBDA must end in -1, which sets it
    // apart from a machine that simply has no modules.
    profile_["firmware"]["ebda"] = false;  // segment 0 in the BIOS data area
    board_family(0x601);
    EXPECT_EQ(collect_memory_modules(), -1);
    EXPECT_TRUE(published().empty());
    sinfo_reset_for_tests();

    // Usable codes are put back, so the flag set below is the only thing left that can keep
    // modules from being published.
    profile_["firmware"]["ebda"] = {{"memory_banks", 0x11111111}};
    board_family(0x601);
    // Set after board_family(), which clears the flag. A machine that is not EISA is no error,
    // hence 0 here where the failed reads gave -1.
    g_stdeq.not_eisa = -1;
    EXPECT_EQ(collect_memory_modules(), 0);
    EXPECT_TRUE(published().empty());
}

}  // namespace
