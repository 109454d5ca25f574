// Processor, coprocessor, cache and micro-patch objects and the processor
// refresh, against the simulated server (a profile of each test's own) and a
// shared segment on a key of the test's own. Traps go to a recorder in place
// of the skeleton's sender, so nothing is mailed.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent.h"
#include "cpu.h"
#include "hwlib.h"
#include "log.h"
#include "misc.h"
#include "platform.h"
#include "private_ipc.h"
#include "rom.h"
#include "seheshm.h"
#include "smbios.h"
#include "stdeq.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The fields are copies, so the checks do not depend on how long the sender's arguments live.
struct SentTrap {
    std::string object;
    std::vector<int32_t> items;
    std::string text;
    int32_t trap;
};
// The recorder is a plain function without a context argument, so its record and its result sit at
// namespace scope. SetUp clears both, or one test's traps would count in the next.
std::vector<SentTrap> g_traps;
int g_trap_result = 0;

// Stands in for the trap sender. The call is recorded before the result is returned, so a send
// made to fail is counted as well. A null object or message becomes an empty string; indices must
// hold count entries.
int record_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap)
{
    g_traps.push_back({obj != nullptr ? obj->name : "", std::vector<int32_t>(indices, indices + count),
                       message != nullptr ? message : "", trap});
    return g_trap_result;
}

// SetUp only loads the base profile into memory. A test edits profile_ first and then calls
// start(), which writes it out and builds everything from it; an edit made after start() has no
// effect on the running platform.
class Cpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/cpu_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::ifstream in(fs::path(VSX_SOURCE_DIR) / "sim/profiles/test-fast.json");
        std::stringstream s;
        s << in.rdbuf();
        // The two last arguments let the parser throw on bad input and skip comments in the
        // profile.
        profile_ = json::parse(s.str(), nullptr, true, true);
        ASSERT_TRUE(profile_.is_object());
        g_traps.clear();
        g_trap_result = 0;
        cpu_set_trap_sender_for_tests(record_trap);
    }
    void TearDown() override
    {
        seheshm_remove();
        // With size 0 and no flags shmget only looks up an existing segment, so this removes one
        // left under the test's key and creates none. The key is still -1 if the test never got as
        // far as choosing one in start().
        if (key_ != -1)
            if (int id = shmget(key_, 0, 0); id != -1)
                shmctl(id, IPC_RMID, nullptr);
        seheshm_set_key_for_tests(-1);
        cpu_set_trap_sender_for_tests(nullptr);
        forget_objects();
        smbios_release();
        ev_close_for_tests();
        // The call hands back the platform that was in use, and the caller has to delete it.
        // Deleting null is harmless, so this also works when there was none.
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
        // The environment belongs to the whole process, so the variables would otherwise point
        // later tests at a directory that is about to be removed.
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }

    // Empties the object list together with the state that the misc and processor modules keep
    // beside it. The copies in files_ are not on that list and are freed separately.
    static void forget_objects()
    {
        misc_reset_for_tests();
        delete_obj(&obj_list, nullptr, 0);
        cpu_reset_for_tests();
    }

    // A fresh simulated platform on the profile as it stands, an empty
    // object list and registry directory, the misc object, and the shared
    // segment.
    void start()
    {
        // What an earlier run left behind is dropped before anything new is built. The assertions
        // below only return from start() itself, so tests wrap the call in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        forget_objects();
        smbios_release();
        ev_close_for_tests();
        // The temporary stream is closed at the end of this statement, so the profile is complete
        // on disk before the platform reads it.
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        // The old platform goes only after both variables are set, so that the next one is made
        // from this profile and state directory. The SMBIOS scan has to follow, since it reads
        // from the new platform.
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
        smbios_scan();
        agent_obj_set_dir((dir_ / "stdeq").string());
        make_path(agent_obj_dir().c_str(), 1);
        // The misc object carries the overall condition, so it must exist before a test can ask
        // for condition().
        ASSERT_EQ(build_misc(), 0);

        // The segment is removed while the old key is still set; after the key changes it could no
        // longer be reached this way.
        seheshm_remove();
        key_ = fresh_seheshm_key();
        seheshm_set_key_for_tests(key_);
        const uint8_t board[5] = {};
        ASSERT_EQ(seheshm_create(-1, -1, board), 0);
    }

    // An object as its registry file holds it.
    obj_rec *file_of(const std::string &name)
    {
        obj_rec *obj = read_obj_file((fs::path(agent_obj_dir()) / name).c_str());
        // The fixture owns the copy, so tests must not free it. Every call reads the file again,
        // and a pointer from an earlier call keeps the older values.
        files_.push_back(obj);
        return obj;
    }
    // Runs after TearDown, so the copies stay valid through the whole test and its cleanup.
    ~Cpu() override
    {
        for (obj_rec *obj : files_)
            free_obj(obj);
    }

    // The health agent marks these units (none: clears every mark), then
    // the poll hook runs its refresh.
    int mark_and_refresh(std::vector<int> units)
    {
        // Marks are kept by slot and socket, not by unit, so each unit is first looked up in the
        // segment. After an SMBIOS inventory unit 0 sits in socket 2, and its pair is its slot
        // followed by 2. A unit that is not entered there adds no pair, without any error.
        seheshm_area *a = seheshm();
        std::vector<uint8_t> pairs;
        for (int unit : units)
            for (int i = 0; i < a->cpu_count; ++i)
                if (a->cpu_unit[i] == unit) {
                    pairs.push_back(a->cpu_slot[i]);
                    pairs.push_back(a->cpu_socket[i]);
                }
        // The flat bytes are passed as rows of two, slot before socket, and the count is in rows:
        // four bytes make two marks. An empty list passes a count of 0.
        EXPECT_EQ(seheshm_write_marks(reinterpret_cast<const uint8_t(*)[2]>(pairs.data()), pairs.size() / 2), 1);
        const int rc = cpu_refresh();
        // Set back to 1 for the next round, whatever the refresh left in it; each call of this
        // helper expects the marks to be accepted.
        a->cpu_marks_wanted = 1;
        return rc;
    }

    static int condition() { return agent_get_int(misc_obj(), MISC_CONDITION); }
    // Reads the object in the list, not its registry file; file_of shows what was written out. The
    // false argument means an absent object is not created, so the unit must exist.
    static int status_of(int unit) { return agent_get_int(cpu_object(false, unit), CPU_STATUS); }

    fs::path dir_;
    json profile_;
    key_t key_ = -1;
    std::vector<obj_rec *> files_;
};

// Units are numbered against the order of the sockets here: unit 0 is in socket 2 and unit 1 in
// socket 1, which is what 2 - unit checks.
TEST_F(Cpu, SmbiosProcessorsFromTheProfile)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(collect_smbios_processors(), 0);

    // The last processor structure ("Proc 2") comes first.
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        obj_rec *cpu = file_of("cpu." + std::to_string(unit));
        ASSERT_NE(cpu, nullptr);
        EXPECT_EQ(cpu->data_size, CPU_DATA_SIZE);
        EXPECT_EQ(cpu->item_count, 10u);
        EXPECT_EQ(agent_get_int(cpu, CPU_UNIT_INDEX), unit);
        EXPECT_STREQ(agent_get_text(cpu, CPU_NAME), "Pentium III Xeon");
        EXPECT_EQ(agent_get_int(cpu, CPU_SPEED), 700);
        EXPECT_EQ(agent_get_int(cpu, CPU_EXT_SPEED), 100);
        EXPECT_EQ(agent_get_int(cpu, CPU_STEP), 0x83);
        EXPECT_EQ(agent_get_int(cpu, CPU_STATUS), CPU_STATUS_OK);
        EXPECT_EQ(agent_get_int(cpu, CPU_DESIGNER), 2);
        EXPECT_EQ(agent_get_int(cpu, CPU_SOCKET_NUMBER), 2 - unit);
        // The SMBIOS path starts at 255. Only a refresh turns this into 3 for a passed threshold
        // or 2 for one not passed.
        EXPECT_EQ(agent_get_int(cpu, CPU_THRESH_PASSED), 255);
        // This byte gives the processor's bit in the NVRAM bitmaps, so unit 1 goes with bit 1, the
        // value 02.
        EXPECT_EQ(obj_data(cpu)[CPU_BITMAP_BYTE], unit);
        item_desc *name = agent_item_of(cpu, CPU_NAME);
        EXPECT_EQ(name->type, ITEM_STRING);
        EXPECT_EQ(name->size, 256);
        EXPECT_EQ(std::string(agent_item_of(cpu, CPU_THRESH_PASSED)->name), "vdnSeCpuThreshPassed");
        // Pins the byte offset of the value within the object's data, so a change to the layout of
        // the items before it is noticed.
        EXPECT_EQ(item_value(agent_item_of(cpu, CPU_THRESH_PASSED)) - obj_data(cpu), 288);

        // The object names carry the indices: processor and chip for a coprocessor, processor and
        // cache level for a cache.
        obj_rec *fpu = file_of("fpu." + std::to_string(unit) + ".0");
        ASSERT_NE(fpu, nullptr);
        EXPECT_EQ(fpu->data_size, FPU_DATA_SIZE);
        EXPECT_STREQ(agent_get_text(fpu, FPU_NAME), "FPU");
        EXPECT_EQ(agent_get_int(fpu, FPU_SPEED), 700);
        EXPECT_EQ(agent_get_int(fpu, FPU_TYPE), 2);

        obj_rec *cache = file_of("cache." + std::to_string(unit) + ".2");
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->data_size, CACHE_DATA_SIZE);
        EXPECT_EQ(agent_get_int(cache, CACHE_LEVEL_INDEX), 2);
        EXPECT_EQ(agent_get_int(cache, CACHE_SIZE), 1024);
        EXPECT_EQ(agent_get_int(cache, CACHE_STATUS), 1);
        EXPECT_EQ(agent_get_int(cache, CACHE_WRITE_POLICY), 2);
    }

    // Entered in the segment for the refresh.
    seheshm_area *a = seheshm();
    // The count is asserted first because the entries read below mean something only if both
    // processors were entered.
    ASSERT_EQ(a->cpu_count, 2);
    EXPECT_EQ(a->cpu_unit[1], 1);
    EXPECT_EQ(a->cpu_socket[0], 2);
    EXPECT_EQ(a->cpu_status[1], CPU_STATUS_OK);
}

// Status of processor unit 0 (and 1 when there is one) by path and NVRAM.
struct StatusCase {
    const char *name;
    // Applied to the profile before start(); run follows it and makes the processors by one of the
    // two paths.
    std::function<void(json &)> edit;
    std::function<void()> run;
    std::vector<int> statuses;   // empty: no processor object
    int condition;
};

// GoogleTest finds this by the argument's namespace and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

// Units are numbered in the order of the calls, so slot 1 becomes unit 0 and slot 2 becomes unit
// 1.
void eisa_cpu_texts()
{
    cpu_from_eisa_function(1, "CPU,80486,SPD=66,STEP=3");
    cpu_from_eisa_function(2, "CPU,80486,SPD=66,STEP=3");
}
void one_eisa_cpu_text()
{
    cpu_from_eisa_function(1, "CPU,80486,SPD=66,STEP=3");
}
void smbios_path()
{
    collect_smbios_processors();
}
// Leaves the first entry in place. The profile must list at least two, as the JSON library throws
// when the index is out of range.
void one_table_entry(json &p)
{
    p["processors_table"]["entries"].erase(1);
}
// Takes the variable away altogether, which is not the same as a bitmap of zeros: with two
// processors the status then becomes "other" instead of "OK".
void no_vxhcpf(json &p)
{
    p["nvram"].erase("VXHCPF");
}

class CpuStatus : public Cpu, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CpuStatus, ByPathAndBitmaps)
{
    const StatusCase &c = GetParam();
    c.edit(profile_);
    ASSERT_NO_FATAL_FAILURE(start());
    c.run();
    // Both units are always looked at, so a processor that should not exist is caught as well as
    // one with the wrong status.
    for (size_t unit = 0; unit < 2; ++unit) {
        SCOPED_TRACE(unit);
        obj_rec *cpu = cpu_object(false, static_cast<int>(unit));
        if (unit >= c.statuses.size()) {
            EXPECT_EQ(cpu, nullptr);
            continue;
        }
        ASSERT_NE(cpu, nullptr);
        EXPECT_EQ(agent_get_int(cpu, CPU_STATUS), c.statuses[unit]);
    }
    EXPECT_EQ(condition(), c.condition);
}

// In VXHCPF a set bit marks the unit of that number as failed: 02 is bit 1, so unit 1 fails and
// unit 0 stays OK. On the EISA path a failed processor raises the condition to 3 at once, with no
// refresh needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuStatus,
    ::testing::Values(
        StatusCase{"OneProcessorWithoutVxhcpf", [](json &p) { one_table_entry(p); no_vxhcpf(p); }, one_eisa_cpu_text,
                   {CPU_STATUS_OK}, 2},
        StatusCase{"TwoProcessorsWithoutVxhcpf", no_vxhcpf, eisa_cpu_texts, {CPU_STATUS_OTHER, CPU_STATUS_OTHER}, 2},
        StatusCase{"FailedBitOfUnit1", [](json &p) { p["nvram"]["VXHCPF"] = "02 00 00 00"; }, eisa_cpu_texts,
                   {CPU_STATUS_OK, CPU_STATUS_FAILED}, 3},
        StatusCase{"NoProcessorTable", [](json &p) { p.erase("processors_table"); }, eisa_cpu_texts, {}, 2},
        StatusCase{"SmbiosFailedAndDisabled",
                   [](json &p) {
                       // Unit 0 has its bit set in both bitmaps, 01 and 03, and failed wins over
                       // disabled; unit 1 is only in the second. The condition stays at 2 because
                       // the SMBIOS inventory does not raise it, and no refresh has run yet.
                       p["nvram"]["VXHCPF"] = "01";
                       p["nvram"]["VXHCPD"] = "03";
                   },
                   smbios_path, {CPU_STATUS_FAILED, CPU_STATUS_DISABLED}, 2},
        StatusCase{"SmbiosSingleProcessorIsOk",
                   [](json &p) {
                       // With a single processor left its failed bit is ignored, so the status is
                       // OK although bit 0 is set.
                       p["smbios"]["processors"].erase(1);
                       p["nvram"]["VXHCPF"] = "01";
                   },
                   smbios_path, {CPU_STATUS_OK}, 2},
        StatusCase{"SmbiosWithoutProcessorTable", [](json &p) { p.erase("processors_table"); }, smbios_path,
                   {CPU_STATUS_OK, CPU_STATUS_OK}, 2}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return info.param.name; });

TEST_F(Cpu, EisaTextsMakeProcessorAndCoprocessor)
{
    ASSERT_NO_FATAL_FAILURE(start());
    cpu_from_eisa_function(3, "NPX,80387,SPD=33");          // no processor yet: nothing
    // The semicolon after the processor type is taken as a separator just like the comma, and STEP
    // is read as decimal, giving 12.
    cpu_from_eisa_function(3, "CPU,80386;SPD=33,STEP=12");
    cpu_from_eisa_function(3, "NPX,80387,SPD=25");
    cpu_from_eisa_function(3, "NPX,80287,SPD=25");          // not an 80387: nothing
    // The refused 80287 uses up no chip index, so this coprocessor becomes chip 1 of the same
    // processor.
    cpu_from_eisa_function(3, "NPX,80387,SPD=20");

    obj_rec *cpu = cpu_object(false, 0);
    ASSERT_NE(cpu, nullptr);
    EXPECT_STREQ(agent_get_text(cpu, CPU_NAME), "80386");
    EXPECT_EQ(agent_get_int(cpu, CPU_SLOT), 3);
    EXPECT_EQ(agent_get_int(cpu, CPU_SPEED), 33);
    EXPECT_EQ(agent_get_int(cpu, CPU_STEP), 12);
    EXPECT_EQ(agent_get_int(cpu, CPU_SOCKET_NUMBER), 1);
    EXPECT_EQ(agent_get_int(cpu, CPU_THRESH_PASSED), 2);
    EXPECT_EQ(agent_get_int(cpu, CPU_DESIGNER), 1);
    obj_rec *first = fpu_object(false, 0, 0), *second = fpu_object(false, 0, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(fpu_object(false, 0, 2), nullptr);
    EXPECT_EQ(agent_get_int(first, FPU_TYPE), 3);
    EXPECT_EQ(agent_get_int(first, FPU_SPEED), 25);
    EXPECT_EQ(agent_get_int(second, FPU_CHIP_INDEX), 1);
    EXPECT_EQ(agent_get_int(second, FPU_SPEED), 20);
    EXPECT_EQ(seheshm()->cpu_count, 1);
}

// Two texts are fed in, but the record is applied only with the first. It makes both processors,
// so no unit 2 may appear. Units follow the record's order here: entry 0 becomes unit 0, while the
// SMBIOS path begins with the last structure.
TEST_F(Cpu, RomProcessorRecordAppliedOnce)
{
    profile_["firmware"]["sit"]["processors"] = true;
    profile_["smbios"]["processors"][0]["slot"] = 5;
    profile_["smbios"]["processors"][0]["socket_number"] = 3;
    // Without a speed the processor still gets an object and a coprocessor named "Unknown", but it
    // is disabled, has speed 0 and gets no cache.
    profile_["smbios"]["processors"][1].erase("speed_mhz");   // present, not identified
    ASSERT_NO_FATAL_FAILURE(start());
    cpu_from_eisa_function(1, "CPU,80486,SPD=66,STEP=3");   // the record wins over the texts
    cpu_from_eisa_function(2, "CPU,80486,SPD=66,STEP=3");

    obj_rec *cpu = cpu_object(false, 0);
    ASSERT_NE(cpu, nullptr);
    EXPECT_STREQ(agent_get_text(cpu, CPU_NAME), "Pentium III Xeon");
    EXPECT_EQ(agent_get_int(cpu, CPU_SLOT), 5);
    EXPECT_EQ(agent_get_int(cpu, CPU_SOCKET_NUMBER), 3);
    EXPECT_EQ(agent_get_int(cpu, CPU_SPEED), 700);
    EXPECT_EQ(agent_get_int(cpu, CPU_EXT_SPEED), 100);
    // This path gives 3 for the processor that the SMBIOS path reports with step 0x83, so the two
    // values cannot be compared.
    EXPECT_EQ(agent_get_int(cpu, CPU_STEP), 3);
    EXPECT_EQ(agent_get_int(cpu, CPU_DESIGNER), 2);
    EXPECT_EQ(agent_get_int(cpu, CPU_STATUS), CPU_STATUS_OK);
    EXPECT_EQ(agent_get_int(cpu, CPU_THRESH_PASSED), 2);   // cmca reports thresholds
    obj_rec *cache = cache_object(false, 0, 2);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(agent_get_int(cache, CACHE_SIZE), 1024);
    EXPECT_EQ(agent_get_int(cache, CACHE_STATUS), 1);

    obj_rec *unknown = cpu_object(false, 1);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(agent_get_int(unknown, CPU_STATUS), CPU_STATUS_DISABLED);
    EXPECT_EQ(agent_get_int(unknown, CPU_SPEED), 0);
    EXPECT_EQ(agent_get_int(unknown, CPU_SOCKET_NUMBER), 2);
    EXPECT_EQ(obj_data(unknown)[CPU_BITMAP_BYTE], 1);
    EXPECT_STREQ(agent_get_text(fpu_object(false, 1, 0), FPU_NAME), "Unknown");
    EXPECT_EQ(cache_object(false, 1, 2), nullptr);

    // Only the identified processor is entered in the segment.
    ASSERT_EQ(seheshm()->cpu_count, 1);
    EXPECT_EQ(seheshm()->cpu_slot[0], 5);
    EXPECT_EQ(cpu_object(false, 2), nullptr);
}

// Caches of the ROM's cache record or the ISA system id, for the processors
// the EISA texts made.
struct CacheCase {
    const char *name;
    std::function<void(json &)> edit;
    std::vector<std::pair<std::string, std::pair<int, int>>> caches;   // name: size KB, speed ns
    // Objects that must not be made; a cache of size 0 would be an object and would fail here.
    std::vector<std::string> absent;
};

void PrintTo(const CacheCase &c, std::ostream *os)
{
    *os << c.name;
}

class CpuCaches : public Cpu, public ::testing::WithParamInterface<CacheCase> {};

// The caches are attached to processors already in the list, so the EISA texts have to come before
// collect_rom_caches.
TEST_P(CpuCaches, FromRomOrBoard)
{
    const CacheCase &c = GetParam();
    c.edit(profile_);
    ASSERT_NO_FATAL_FAILURE(start());
    cpu_from_eisa_function(1, "CPU,80486,SPD=66,STEP=3");
    cpu_from_eisa_function(2, "CPU,80486,SPD=66,STEP=3");
    ASSERT_EQ(collect_rom_caches(), 0);
    for (const auto &[name, want] : c.caches) {
        SCOPED_TRACE(name);
        obj_rec *cache = agent_obj_find(name);
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(agent_get_int(cache, CACHE_SIZE), want.first);
        EXPECT_EQ(agent_get_int(cache, CACHE_SPEED), want.second);
        EXPECT_EQ(agent_get_int(cache, CACHE_STATUS), 1);
    }
    for (const std::string &name : c.absent)
        EXPECT_EQ(agent_obj_find(name), nullptr) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CpuCaches,
    ::testing::Values(
        CacheCase{"RomRecordLevels2And3",
                  [](json &p) {
                      // The level 2 values go to every processor, while level 3 has one entry for
                      // each, in order. The second entry has 0 KB, so cache.1.3 is not made at
                      // all.
                      p["firmware"]["sit"]["cache"] = {
                          {"l2_kb", 512},
                          {"l2_speed_ns", 15},
                          {"l3", {{{"kb", 1024}, {"speed_ns", 10}}, {{"kb", 0}, {"speed_ns", 0}}}}};
                  },
                  {{"cache.0.2", {512, 15}}, {"cache.1.2", {512, 15}}, {"cache.0.3", {1024, 10}}},
                  {"cache.1.3"}},
        // Without the speed bit neither size nor speed is given.
        CacheCase{"RomRecordWithoutSpeeds",
                  [](json &p) {
                      // The objects are still made because the sizes in the record are not zero;
                      // only the reported numbers are 0. The level 3 list has one entry, so the
                      // second processor gets no such cache.
                      p["firmware"]["sit"]["cache"] = {{"l2_kb", 1024}, {"l2_speed_ns", 0}, {"l3", {{{"kb", 1024}}}}};
                  },
                  {{"cache.0.2", {0, 0}}, {"cache.0.3", {0, 0}}},
                  {"cache.1.3"}},
        CacheCase{"IsaSystemIdWithCache", [](json &p) { p["firmware"]["sit"].erase("cache"); },
                  {{"cache.0.2", {64, 0}}, {"cache.1.2", {64, 0}}},
                  {"cache.0.3"}},
        CacheCase{"IsaSystemIdWithoutCache",
                  [](json &p) {
                      p["firmware"]["sit"].erase("cache");
                      // With the cache record gone the system id decides alone. This value stands
                      // for a board without a cache, so nothing is made, and the call still
                      // succeeds.
                      p["crom"]["isa_system_id"]["bx"] = "0x0028";
                  },
                  {},
                  {"cache.0.2", "cache.1.2"}}),
    [](const ::testing::TestParamInfo<CacheCase> &info) { return info.param.name; });

// The ROM collection succeeds but leaves existing cache objects as they are, so the size and write
// policy from SMBIOS survive. The order of the two calls is what is tested.
TEST_F(Cpu, SmbiosCachesAreNotChangedByTheRom)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(collect_smbios_processors(), 0);
    ASSERT_EQ(collect_rom_caches(), 0);
    EXPECT_EQ(agent_get_int(cache_object(false, 0, 2), CACHE_SIZE), 1024);
    EXPECT_EQ(agent_get_int(cache_object(false, 0, 2), CACHE_WRITE_POLICY), 2);
}

TEST_F(Cpu, RefreshPublishesMarksWithOneTrapPerMark)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(collect_smbios_processors(), 0);
    seheshm_area *a = seheshm();

    ASSERT_EQ(mark_and_refresh({0}), 0);
    EXPECT_EQ(status_of(0), CPU_STATUS_DEGRADED);
    EXPECT_EQ(status_of(1), CPU_STATUS_OK);
    // Read back from the registry file: the refresh must write the new values out and not only
    // change the object in memory.
    EXPECT_EQ(agent_get_int(file_of("cpu.0"), CPU_THRESH_PASSED), 3);
    EXPECT_EQ(agent_get_int(file_of("cpu.0"), CPU_STATUS), CPU_STATUS_DEGRADED);
    EXPECT_EQ(a->cpu_mib_status[0], CPU_STATUS_DEGRADED);
    EXPECT_EQ(condition(), 3);
    ASSERT_EQ(g_traps.size(), 1u);
    EXPECT_EQ(g_traps[0].trap, TRAP_CPU_THRESHOLD);
    EXPECT_EQ(g_traps[0].object, "stdeq/cpu.0");
    EXPECT_EQ(g_traps[0].items, (std::vector<int32_t>{CPU_SLOT, CPU_SOCKET_NUMBER}));
    EXPECT_EQ(g_traps[0].text, "CPU internal corrected errors have passed a set threshold.");

    // Seen again on the next rounds: no second trap.
    ASSERT_EQ(mark_and_refresh({0}), 0);
    ASSERT_EQ(mark_and_refresh({0}), 0);
    EXPECT_EQ(g_traps.size(), 1u);
    EXPECT_EQ(status_of(0), CPU_STATUS_DEGRADED);
    // A status change while still marked: published, no second trap.
    seheshm_register_cpu(0, a->cpu_slot[0], a->cpu_socket[0], CPU_STATUS_FAILED);
    // Registering the same unit, slot and socket again replaced its status. Failed now shows
    // through although the mark is still there, since degraded only covers a processor that is
    // otherwise OK.
    ASSERT_EQ(mark_and_refresh({0}), 0);
    EXPECT_EQ(g_traps.size(), 1u);
    EXPECT_EQ(status_of(0), CPU_STATUS_FAILED);
    // Put back to OK so that clearing the mark below has a good status to return to.
    seheshm_register_cpu(0, a->cpu_slot[0], a->cpu_socket[0], CPU_STATUS_OK);

    ASSERT_EQ(mark_and_refresh({}), 0);
    EXPECT_EQ(status_of(0), CPU_STATUS_OK);
    EXPECT_EQ(agent_get_int(cpu_object(false, 0), CPU_THRESH_PASSED), 2);
    EXPECT_EQ(condition(), 2);

    // A new mark is a new event; a trap that cannot be sent still leaves
    // the threshold passed.
    g_trap_result = -1;
    ASSERT_EQ(mark_and_refresh({0}), 0);
    // The recorder notes the call before it fails, so the count rises to 2: the first mark and
    // this new one.
    EXPECT_EQ(g_traps.size(), 2u);
    EXPECT_EQ(agent_get_int(cpu_object(false, 0), CPU_THRESH_PASSED), 3);
}

// The value 02 sets bit 1, so unit 1 is the failed one. Both units are marked, yet only unit 0 may
// turn to degraded.
TEST_F(Cpu, FailedProcessorIsNeverShownDegraded)
{
    profile_["nvram"]["VXHCPF"] = "02";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(collect_smbios_processors(), 0);
    ASSERT_EQ(status_of(1), CPU_STATUS_FAILED);

    ASSERT_EQ(mark_and_refresh({0, 1}), 0);
    EXPECT_EQ(status_of(0), CPU_STATUS_DEGRADED);
    EXPECT_EQ(status_of(1), CPU_STATUS_FAILED);
    EXPECT_EQ(seheshm()->cpu_mib_status[1], CPU_STATUS_FAILED);
    EXPECT_EQ(condition(), 3);

    ASSERT_EQ(mark_and_refresh({}), 0);
    EXPECT_EQ(status_of(1), CPU_STATUS_FAILED);
    // Unit 0 is OK again, but the failed unit 1 is in the segment and alone keeps the condition at
    // 3.
    EXPECT_EQ(condition(), 3);
}

// A disabled SMBIOS processor is not entered in the segment, so it never
// holds the condition at degraded.
TEST_F(Cpu, DisabledSmbiosProcessorStaysOutOfTheSegment)
{
    // Bit 1 disables unit 1, which leaves unit 0 as the only entry in the segment.
    profile_["nvram"]["VXHCPD"] = "02";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(collect_smbios_processors(), 0);
    ASSERT_EQ(status_of(1), CPU_STATUS_DISABLED);
    ASSERT_EQ(seheshm()->cpu_count, 1);
    EXPECT_EQ(seheshm()->cpu_unit[0], 0);
    ASSERT_EQ(mark_and_refresh({}), 0);
    EXPECT_EQ(status_of(1), CPU_STATUS_DISABLED);
    EXPECT_EQ(condition(), 2);
}

TEST_F(Cpu, RefreshStopsWhenAProcessorObjectIsMissing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The entry must be in the segment first, or mark_and_refresh would find no slot and socket to
    // mark for unit 4.
    seheshm_register_cpu(4, 1, 1, 2);   // no stdeq/cpu.4
    EXPECT_EQ(mark_and_refresh({4}), -1);
    EXPECT_TRUE(g_traps.empty());
}

TEST_F(Cpu, MicropatchesFromSmbios)
{
    // A day above 12 that differs from the month makes a swap of the two visible in the date
    // bytes.
    profile_["smbios"]["processor_patches"][0]["date"] = "2001-11-22";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(collect_micropatches(), 0);

    obj_rec *patch = file_of("cpumicropatch.0");
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->data_size, MICROPATCH_DATA_SIZE);
    // The index in the object counts from 1 while the object's name counts from 0, so
    // cpumicropatch.0 holds 1 and cpumicropatch.1 holds 2.
    EXPECT_EQ(agent_get_int(patch, MICROPATCH_INDEX), 1);
    EXPECT_EQ(agent_item_of(patch, MICROPATCH_INDEX)->type, ITEM_SIGNED);
    EXPECT_EQ(agent_get_int(patch, MICROPATCH_ID), 0x13);
    item_desc *date = agent_item_of(patch, MICROPATCH_DATE);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->type, ITEM_RAW);
    EXPECT_EQ(date->length, 7);
    // Year bytes as they are, then month and day (stored day, month).
    const uint8_t want_date[7] = {0x07, 0xD1, 11, 22, 0, 0, 0};
    EXPECT_EQ(std::memcmp(item_value(date), want_date, 7), 0);
    item_desc *family = agent_item_of(patch, MICROPATCH_FAMILY);
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->length, 3);
    const uint8_t want_family[3] = {6, 8, 3};
    EXPECT_EQ(std::memcmp(item_value(family), want_family, 3), 0);
    EXPECT_EQ(agent_get_int(file_of("cpumicropatch.1"), MICROPATCH_INDEX), 2);
    EXPECT_EQ(cpu_object(false, 2), nullptr);
    EXPECT_EQ(agent_obj_find("cpumicropatch.2"), nullptr);
}

TEST_F(Cpu, MicropatchesFromTheRomRecordBoundedByItsLength)
{
    // Without the SMBIOS patches the inventory turns to the ROM record. An entry takes 12 bytes,
    // so the 30 bytes below hold two entries, and the 6 left over must not become a third.
    profile_["smbios"].erase("processor_patches");
    // Two whole entries and 6 bytes of a third.
    profile_["firmware"]["sit"]["records"] = {
        {{"type", 18},
         {"hex", "01 00 00 00 07 D0 05 03 06 08 03 00 "
                 "02 00 00 00 07 D0 09 0C 06 08 06 00 "
                 "03 00 00 00 07 D0"}}};
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(collect_micropatches(), 0);
    ASSERT_NE(agent_obj_find("cpumicropatch.1"), nullptr);
    EXPECT_EQ(agent_obj_find("cpumicropatch.2"), nullptr);
    obj_rec *second = agent_obj_find("cpumicropatch.1");
    EXPECT_EQ(agent_get_int(second, MICROPATCH_ID), 2);
    // The record holds 07 D0 09 0C; the year bytes are kept and the last two change places, giving
    // 0C 09. The rest of the seven bytes is zero.
    const uint8_t want_date[7] = {0x07, 0xD0, 0x0C, 0x09, 0, 0, 0};
    EXPECT_EQ(std::memcmp(item_value(agent_item_of(second, MICROPATCH_DATE)), want_date, 7), 0);

    // An object that cannot be made fails the inventory.
    delete_obj(&obj_list, agent_obj_find("cpumicropatch.1"), 0);
    EXPECT_EQ(collect_micropatches(), -1);
}

// Having no source at all is not a failure: the inventory returns 0 and makes no objects.
TEST_F(Cpu, NoMicropatchesWithoutEitherSource)
{
    profile_["smbios"].erase("processor_patches");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(collect_micropatches(), 0);
    EXPECT_EQ(agent_obj_find("cpumicropatch.0"), nullptr);
}

}  // namespace
