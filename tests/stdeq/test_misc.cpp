// The misc object and the module object stdeq/common.1 against the
// simulated server, each test on a profile, state and registry directory
// of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "agent.h"
#include "hwlib.h"
#include "misc.h"
#include "platform.h"
#include "rom.h"
#include "stdeq.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string and no error. For the profile, the JSON
// parser then throws on the empty text.
std::string read_text(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The older layout, with a heading line and then byte counts, the total being the first number
// after "Mem:". The newer layout has one "MemTotal:" style line per value.
constexpr const char kMeminfo[] =
    "        total:    used:    free:  shared: buffers:  cached:\n"
    "Mem:  1055952896 387497984 668454912        0 45752320 210894848\n"
    "Swap: 2097434624        0 2097434624\n";

// Each test may edit profile_ and then calls start(). Built objects can be checked in two ways:
// misc_obj() for the one in memory and from_file() for what was written.
class Misc : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/misc_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "registry/stdeq");
        agent_obj_set_dir((dir_ / "registry/stdeq").string());
        profile_ = json::parse(read_text(fs::path(VSX_SOURCE_DIR) / "sim/profiles/test-fast.json"), nullptr, true,
                               true);
        ASSERT_TRUE(profile_.is_object());
        // The simulated machine gets its own memory figures, so the results do not depend on the
        // host running the tests.
        profile_["files"]["/proc/meminfo"] = kMeminfo;
        // The poll period belongs to the process and several tests change it, so it is kept here
        // and put back in TearDown.
        saved_poll_ = get_poll_time();
    }
    void TearDown() override
    {
        misc_reset_for_tests();
        set_poll_time(saved_poll_);
        ev_close_for_tests();
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }
    void start()
    {
        // start() also runs inside loops. Dropping the object of the previous round makes the next
        // build_misc() work from the new profile.
        misc_reset_for_tests();
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the variables below point to it.
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
    }
    fs::path file(const char *name) const { return dir_ / "registry/stdeq" / name; }
    // The object as its file holds it (null when there is none).
    obj_rec *from_file(const char *name) const
    {
        return fs::exists(file(name)) ? read_obj_file(file(name).c_str()) : nullptr;
    }
    // Calls the item's set hook directly, as a set request would. A missing item or hook gives -2,
    // which no case expects, so it cannot be mistaken for a hook refusing a value with -1.
    static int set(obj_rec *obj, uint16_t id, uint32_t op, const void *value, uint32_t length)
    {
        item_desc *item = agent_item_of(obj, id);
        set_action hook = item != nullptr ? item_set_hook(item) : nullptr;
        if (hook == nullptr)
            return -2;
        return hook(op, obj, item, static_cast<const uint8_t *>(value), length);
    }

    fs::path dir_;
    json profile_;
    // The starting value matters only if SetUp stops before saving the real one, as TearDown
    // restores from here in any case.
    uint32_t saved_poll_ = 30;
};

TEST_F(Misc, ObjectLayoutAndStartValues)
{
    start();
    // Differs from the 30 and 50 used elsewhere, so finding 45 in the object shows that the period
    // was copied during the build.
    set_poll_time(45);
    ASSERT_EQ(build_misc(), 0);
    // The file is 252 bytes, then 80 for each of the 12 items, then the data: 252 + 960 + 1368 =
    // 2580. A changed item record or data size shows up here first.
    EXPECT_EQ(fs::file_size(file("misc")), 252u + 12u * 80u + 1368u);

    obj_rec *obj = from_file("misc");
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(obj->item_count, 12u);
    ASSERT_EQ(obj->data_size, 1368u);
    // In id order, as the loop uses the index as the id. The poll frequency is the one item that
    // can be written. The last text starts at 1112 and takes 256 bytes, which gives the data size
    // of 1368.
    const struct {
        const char *name;
        uint8_t type, access;
        uint16_t size;
        uint32_t offset;
    } layout[] = {
        {"vdnSeMibRevMajor", ITEM_SIGNED, ACCESS_RD, 4, 0},
        {"vdnSeMibRevMinor", ITEM_SIGNED, ACCESS_RD, 4, 4},
        {"vdnSeMibCondition", ITEM_SIGNED, ACCESS_RD, 4, 8},
        {"vdnSeOsCommonPollFreq", ITEM_SIGNED, ACCESS_RDWR, 4, 12},
        {"vdnSeSysRomVer", ITEM_STRING, ACCESS_RD, 256, 16},
        {"vdnSeBaseMem", ITEM_UNSIGNED, ACCESS_RD, 4, 272},
        {"vdnSeTotalMem", ITEM_UNSIGNED, ACCESS_RD, 4, 276},
        {"vdnSeVideoDesc", ITEM_STRING, ACCESS_RD, 256, 280},
        {"vdnSeKeyboardDesc", ITEM_STRING, ACCESS_RD, 256, 536},
        {"vdnSeIsaCmosRaw", ITEM_RAW, ACCESS_RD, 64, 792},
        {"vdnSeRedundantSysRomVer", ITEM_STRING, ACCESS_RD, 256, 856},
        {"vdnSeBiosRomDataRaw", ITEM_STRING, ACCESS_RD, 256, 1112},
    };
    for (uint16_t id = 0; id < 12; ++id) {
        SCOPED_TRACE(layout[id].name);
        const item_desc *item = &obj_items(obj)[id];
        EXPECT_EQ(item->id, id);
        EXPECT_STREQ(item->name, layout[id].name);
        EXPECT_EQ(item->type, layout[id].type);
        EXPECT_EQ(item->access, layout[id].access);
        EXPECT_EQ(item->status, STATUS_ENABLED);
        EXPECT_EQ(item->size, layout[id].size);
        // Pointers differ from one load to the next, but their distance from the start of the data
        // is the stored offset.
        EXPECT_EQ(item_value(item) - obj_data(obj), static_cast<ptrdiff_t>(layout[id].offset));
    }
    EXPECT_EQ(agent_get_int(obj, MISC_REV_MAJOR), 1);
    EXPECT_EQ(agent_get_int(obj, MISC_REV_MINOR), 12);
    EXPECT_EQ(agent_get_int(obj, MISC_CONDITION), 2);
    EXPECT_EQ(agent_get_int(obj, MISC_POLL_FREQ), 45);
    EXPECT_EQ(agent_get_int(obj, MISC_BASE_MEM), 0x0280);       // CMOS 0x15 = 0x80, 0x16 = 0x02
    EXPECT_EQ(agent_get_int(obj, MISC_TOTAL_MEM), 1031204);     // 1055952896 / 1024
    free_obj(obj);

    // Every later build copies the poll period again.
    set_poll_time(50);
    ASSERT_EQ(build_misc(), 0);
    obj = from_file("misc");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(agent_get_int(obj, MISC_POLL_FREQ), 50);
    free_obj(obj);
}

TEST_F(Misc, TotalMemoryOnlyFromTheOldMemLine)
{
    // Anything but a positive number after "Mem:" on the second line gives 0: the newer layout, a
    // missing line, a negative total, a number too large for 64 bits, or no file. The build itself
    // still succeeds.
    const struct {
        const char *meminfo;  // null: no file
        int32_t kb;
    } cases[] = {
        {kMeminfo, 1031204},
        {"MemTotal:      1031204 kB\nMemFree:        652788 kB\n", 0},
        {"header only, no second line", 0},
        {"header\nMem:  -4096 0 0 0 0 0\n", 0},
        {"header\nMem:  99999999999999999999999 0 0 0 0 0\n", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.meminfo ? c.meminfo : "(none)");
        if (c.meminfo != nullptr)
            profile_["files"]["/proc/meminfo"] = c.meminfo;
        else
            profile_["files"].erase("/proc/meminfo");
        start();
        ASSERT_EQ(build_misc(), 0);
        EXPECT_EQ(agent_get_int(misc_obj(), MISC_TOTAL_MEM), c.kb);
    }
}

TEST_F(Misc, PollFrequencySet)
{
    start();
    ASSERT_EQ(build_misc(), 0);
    set_poll_time(30);
    // Named variables because the table holds pointers to the values, which is the form a set hook
    // receives.
    const int32_t zero = 0, negative = -5, seconds = 120;
    // The cases share one poll period and run in this order. The commit that succeeds comes last,
    // so every case before it must leave the 30 set above. A check accepts 120 without applying
    // it, and 2 bytes are too short for the 4-byte item.
    const struct {
        const char *what;
        const int32_t *value;
        uint32_t length;
        uint32_t op;
        int rc;
        uint32_t poll;  // poll period afterwards
    } cases[] = {
        {"zero check", &zero, 4, SET_OP_CHECK, -1, 30},
        {"zero commit", &zero, 4, SET_OP_COMMIT, -1, 30},
        {"negative", &negative, 4, SET_OP_COMMIT, -1, 30},
        {"short value", &seconds, 2, SET_OP_COMMIT, -1, 30},
        {"check only", &seconds, 4, SET_OP_CHECK, 0, 30},
        {"commit", &seconds, 4, SET_OP_COMMIT, 0, 120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set(misc_obj(), MISC_POLL_FREQ, c.op, c.value, c.length), c.rc);
        EXPECT_EQ(get_poll_time(), c.poll);
    }
    // A commit has to reach the file as well as the running agent, since readers of the registry
    // see only the file.
    obj_rec *obj = from_file("misc");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(agent_get_int(obj, MISC_POLL_FREQ), 120);
    free_obj(obj);
}

TEST_F(Misc, SettersNeedTheObjectAndBoundTheirTexts)
{
    start();
    // Without a built object there is nothing to store into, so the setters refuse instead of
    // creating one.
    EXPECT_EQ(misc_set_video("VGA"), -1);
    EXPECT_EQ(misc_set_keyboard("101-key"), -1);
    EXPECT_EQ(misc_condition(2), -1);
    ASSERT_EQ(build_misc(), 0);

    // A text item has 256 bytes including the terminator, so 255 characters are the most that fit
    // and 256 is the first length refused.
    const std::string longest(255, 'x'), too_long(256, 'x');
    // The order matters for the last two rows: the refused text must leave the one stored just
    // before it. The word "unknown" anywhere in the text, as in the Mach64 row, replaces the whole
    // description.
    const struct {
        const char *text;
        int rc;
        const char *published;
    } video[] = {
        {"ATI Rage XL", 0, "ATI Rage XL"},
        {"unknown", 0, "VGA-compatible Adapter"},
        {"Mach64 (unknown model)", 0, "VGA-compatible Adapter"},
        {"Unknown", 0, "Unknown"},   // the rule is exact about case
        {longest.c_str(), 0, longest.c_str()},
        {too_long.c_str(), -1, longest.c_str()},   // refused: the last value stays
    };
    for (const auto &c : video) {
        SCOPED_TRACE(std::string(c.text).substr(0, 30));
        EXPECT_EQ(misc_set_video(c.text), c.rc);
        obj_rec *obj = from_file("misc");
        ASSERT_NE(obj, nullptr);
        EXPECT_STREQ(agent_get_text(obj, MISC_VIDEO_DESC), c.published);
        free_obj(obj);
    }

    // One text that is too long is enough for the call to fail, although the other two would fit.
    EXPECT_EQ(misc_set_rom_texts(too_long.c_str(), "R", "T"), -1);
    EXPECT_EQ(misc_set_rom_texts("P29 v2.10", "P29 v2.04", "ROM"), 0);
    EXPECT_EQ(misc_set_keyboard(too_long.c_str()), -1);
    EXPECT_EQ(misc_set_keyboard("101-Key"), 0);
    uint8_t cmos[64];
    // The values run from 0 to 63 * 3 = 189, so none wraps and no two are alike; a shifted or
    // shortened copy cannot pass.
    for (int i = 0; i < 64; ++i)
        cmos[i] = static_cast<uint8_t>(i * 3);
    EXPECT_EQ(misc_set_cmos(cmos), 0);
    obj_rec *obj = from_file("misc");
    ASSERT_NE(obj, nullptr);
    EXPECT_STREQ(agent_get_text(obj, MISC_SYS_ROM_VER), "P29 v2.10");
    EXPECT_STREQ(agent_get_text(obj, MISC_REDUNDANT_ROM_VER), "P29 v2.04");
    EXPECT_STREQ(agent_get_text(obj, MISC_BIOS_ROM_DATA_RAW), "ROM");
    EXPECT_STREQ(agent_get_text(obj, MISC_KEYBOARD_DESC), "101-Key");
    item_desc *raw = agent_item_of(obj, MISC_ISA_CMOS_RAW);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->length, 64);
    // Compared as bytes because the first one is 0, where a string comparison would stop at once.
    EXPECT_EQ(std::memcmp(item_value(raw), cmos, 64), 0);
    free_obj(obj);
}

TEST_F(Misc, ConditionRollUpWritesOnlyChanges)
{
    start();
    ASSERT_EQ(build_misc(), 0);
    // 0 and 5 are refused, while 3 and 4 are accepted below. The build starts the item at 2, so
    // the 3 is a real change and has to be written.
    EXPECT_EQ(misc_condition(0), -1);
    EXPECT_EQ(misc_condition(5), -1);

    EXPECT_EQ(misc_condition(3), 0);
    obj_rec *obj = from_file("misc");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(agent_get_int(obj, MISC_CONDITION), 3);
    free_obj(obj);

    // The same value again writes nothing: the removed file stays away.
    fs::remove(file("misc"));
    EXPECT_EQ(misc_condition(3), 0);
    EXPECT_FALSE(fs::exists(file("misc")));

    // A different value writes again and brings back the file removed above, which shows that the
    // missing write was due to the equal value.
    EXPECT_EQ(misc_condition(4), 0);
    obj = from_file("misc");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(agent_get_int(obj, MISC_CONDITION), 4);
    free_obj(obj);
}

TEST_F(Misc, ModuleObjectVersionFromTheFirstOutputLine)
{
    // The item has exactly 6 bytes: shorter versions are filled up with zeros, longer ones cut
    // without a terminator, so "10.20.30" becomes "10.20.". The explicit length keeps the zero
    // bytes in the expected strings, which would otherwise end at the first one.
    const struct {
        const char *what;
        json answer;          // the version command's answer, null: not simulated
        std::string version;  // the 6 bytes of the item
    } cases[] = {
        {"plain line", "1.2.3\n", std::string("1.2.3\0", 6)},
        {"empty output", "", std::string(6, '\0')},
        {"six or more characters", "10.20.30\n", "10.20."},
        {"first of two lines", "2.0\nREV=7\n", std::string("2.0\0\0\0", 6)},
        {"last line without a line end", "4.5", std::string("4.5\0\0\0", 6)},
        {"long line", std::string(100, '9') + "\n", "999999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        profile_["commands"][MISC_VERSION_COMMAND] = c.answer;
        start();
        ASSERT_EQ(build_common(), 0);
        // The same sum as for the misc object, with 5 items and 532 bytes of data: 252 + 400 + 532
        // = 1184.
        EXPECT_EQ(fs::file_size(file("common.1")), 252u + 5u * 80u + 532u);
        obj_rec *obj = from_file("common.1");
        ASSERT_NE(obj, nullptr);
        // The single instance number matches the ".1" at the end of the object's name.
        EXPECT_EQ(obj->instance_count, 1);
        EXPECT_EQ(obj->instance[0], 1);
        item_desc *version = agent_item_of(obj, 2);
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(item_value(version) - obj_data(obj), 260);
        // Takes six bytes whatever they hold, since a full item has no terminator and reading it
        // as a string would run on into the date.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(item_value(version)), 6), c.version);
        EXPECT_EQ(agent_get_int(obj, 0), 1);
        EXPECT_STREQ(agent_get_text(obj, 1), "Varden Standard Equipment Agent for Linux");
        EXPECT_STREQ(agent_get_text(obj, 4), "To gather Standard Equipment data for Linux.");
        item_desc *date = agent_item_of(obj, 3);
        ASSERT_NE(date, nullptr);
        EXPECT_EQ(date->length, 7);
        // The date follows the version directly, 260 + 6 = 266. Only its length and place are
        // checked, not its contents.
        EXPECT_EQ(item_value(date) - obj_data(obj), 266);
        free_obj(obj);
    }
}

}  // namespace
