// The system information objects, the system-partition probe, the reboot,
// form-factor and rack-server SETs and the reboot of the poll hook, against
// the simulated server (its command log shows what would have run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "hwlib.h"
#include "platform.h"
#include "rom.h"
#include "sim_device.h"
#include "sinfo.h"
#include "stdeq.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Runs the system information code against a simulated server and judges it by item values, NVRAM
// variables, the saved object files and the log of commands. A test edits profile_ and the g_stdeq
// flags, then calls start(), which writes the profile to a temporary directory, points the
// environment at it and drops the old platform. build_sinfo then fills the object, and set()
// drives an item's hook through its check and commit phases. Profile edits made after start() do
// not reach the simulator; inject() changes the running state instead. Flags, environment and
// platform are process-wide, so SetUp and TearDown put them back around each case.
std::string read_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search goes on one character after each hit, so overlapping matches count as well: "aa"
// occurs twice in "aaa".
int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// The result is a key of profile_["commands"], so it has to equal the probe's command line
// character for character. The caller supplies the quoting: mount points from the mount list go in
// single quotes, the probe's own /CFmnt goes bare.
std::string find_cf(const std::string &where)
{
    return "find " + where + " -name cf.exe -print 2>/dev/null";
}

// Fixture for a server without a system partition; a case adds one through with_partition() or by
// answers of its own before start().
class Sinfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/sinfo_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "registry/stdeq");
        // The object files go under the temporary directory, which is where file() looks for them.
        // This has to happen before the first build.
        agent_obj_set_dir((dir_ / "registry/stdeq").string());
        // Zero in both flags allows sets and reboots; the disabled cases put -1 in one of them
        // after SetUp has run.
        g_stdeq.set_flag = 0;
        g_stdeq.reboot_flag = 0;
        // The last two arguments make a syntax error throw and let the profile contain comments. A
        // missing file reads as empty text and throws too, so it cannot pass as an empty profile.
        profile_ = json::parse(read_text(fs::path(VSX_SOURCE_DIR) / "sim/profiles/test-fast.json"), nullptr, true,
                               true);
        ASSERT_TRUE(profile_.is_object());
        profile_["health_driver"]["nodes"] = {"crom"};
        profile_["nvram"]["VXHUV"] = "01";
        profile_["nvram"]["VXHCIM"] = "F0 12";
        // A machine without a system partition: the mounted DOS file system
        // holds no cf.exe, and there is no disk slice.
        profile_["commands"][SINFO_MOUNT_COMMAND] = "/mnt/dos\n";
        profile_["commands"][find_cf("'/mnt/dos'")] = "";
    }
    // next_case() calls this in the middle of a test as well, so it must leave nothing behind that
    // the following SetUp does not expect. The directory goes last, after the platform that works
    // on the state in it.
    void TearDown() override
    {
        sinfo_reset_for_tests();
        g_stdeq.set_flag = 0;
        g_stdeq.reboot_flag = 0;
        ev_close_for_tests();
        // set_platform_for_tests hands back the platform installed so far and the caller owns it.
        // If there was none, deleting the null pointer does nothing.
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }
    void start()
    {
        sinfo_reset_for_tests();
        ev_close_for_tests();
        // The temporary stream closes at the end of this statement, so the whole profile is on
        // disk before the environment names it and before the old platform is dropped.
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
    }
    // A fresh directory, profile and state for the next case of a table.
    void next_case()
    {
        // The framework calls SetUp and TearDown once per test, not per table row. The first call
        // here clears away the framework's own SetUp, and the framework's TearDown cleans up after
        // the last row. Flags and profile edits must follow this call, because SetUp resets them.
        TearDown();
        SetUp();
    }
    // A system partition that the mounted DOS file system holds.
    void with_partition() { profile_["commands"][find_cf("'/mnt/dos'")] = "/mnt/dos/cf.exe\n"; }
    // Writes into the state document and not into the profile, so a test can break the device
    // after start(), for example between a check and its commit.
    void inject(const json &values)
    {
        vsx::sim::SimState((dir_ / "state").string()).update([&](json &doc) {
            for (auto &[k, v] : values.items())
                doc["crom"][k] = v;
        });
    }
    // A log that does not exist yet reads as empty text, so a test for absent commands also holds
    // when nothing has run at all.
    std::string commands() const { return read_text(dir_ / "state/commands.log"); }
    fs::path file(const char *name) const { return dir_ / "registry/stdeq" / name; }

    // Finds the hook through the item, as a set request would need it. The result -2 means that
    // the item or its hook is missing, which keeps that apart from -1, the hook's own refusal.
    static int set(uint16_t id, uint32_t op, const void *value, uint32_t length)
    {
        obj_rec *obj = sinfo_obj();
        item_desc *item = agent_item_of(obj, id);
        set_action hook = item != nullptr ? item_set_hook(item) : nullptr;
        if (hook == nullptr)
            return -2;
        return hook(op, obj, item, static_cast<const uint8_t *>(value), length);
    }
    static int set_int(uint16_t id, uint32_t op, int32_t value) { return set(id, op, &value, 4); }
    // The length goes in as the buffer size and comes back as the variable's length, so the text
    // is cut to the smaller of the two. A failed read gives a text that matches no expected value.
    static std::string nvram(const char *name, uint32_t size)
    {
        std::string buf(size, '\0');
        uint32_t length = size;
        if (ev_read(name, buf.data(), &length) != 0)
            return "(unreadable)";
        buf.resize(length < size ? length : size);
        return buf;
    }

    fs::path dir_;
    json profile_;
};

// Both texts are set between the two builds, so the file shows that build_sinfo(false) writes out
// the values the object already holds.
TEST_F(Sinfo, FileKeepsTheServerIdWhereTheHealthAgentReadsIt)
{
    start();
    ASSERT_EQ(build_sinfo(true), 0);
    ASSERT_EQ(build_sinfo1(true), 0);
    agent_set_text(sinfo_obj(), SI_SERVER_SYSTEM_ID, "SRV-00042");
    agent_set_text(sinfo_obj(), SI_PRODUCT_NAME, "ProLine 6400R");
    ASSERT_EQ(build_sinfo(false), 0);

    const std::string bytes = read_text(file("sinfo"));
    ASSERT_EQ(bytes.size(), SINFO_FILE_SIZE);
    // The id is the last item of the file. "SRV-00042" has nine characters, but its field holds
    // nine bytes with the final NUL, so the last digit is cut off. The field starts at offset 1393
    // of the data, and 1393 + 9 = 1402, the data size expected below.
    EXPECT_EQ(bytes.substr(SINFO_SERVER_ID_FILE_OFFSET), std::string("SRV-0004") + '\0');

    // The object read back is a separate one that the test owns, hence the free_obj before the
    // pointer is used again.
    obj_rec *obj = read_obj_file(file("sinfo").c_str());
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->item_count, 31u);
    EXPECT_EQ(obj->data_size, 1402u);
    // The offsets are part of the file format: a reader that uses fixed positions breaks if an
    // item before it grows. The serial number, for instance, starts at 8 and takes 256 bytes,
    // which puts the asset tag at 264.
    const struct {
        uint16_t id;
        const char *name;
        uint32_t offset;
    } places[] = {
        {SI_SYS_SERIAL_NUM, "vdnSiSysSerialNum", 8},  {SI_ASSET_TAG, "vdnSiAssetTag", 264},
        {SI_PRODUCT_ID, "vdnSiProductId", 520},       {SI_REBOOT_FLAGS, "vdnSiRebootFlags", 1133},
        {SI_SYS_SERVICE_NUM, "vdnSiSysServiceNum", 1137}, {SI_SERVER_SYSTEM_ID, "vdnSiServerSystemId", 1393},
    };
    for (const auto &p : places) {
        // The id doubles as the index into the item array, so this also fails if an item changes
        // its place.
        const item_desc *item = &obj_items(obj)[p.id];
        EXPECT_STREQ(item->name, p.name);
        EXPECT_EQ(item_value(item) - obj_data(obj), static_cast<ptrdiff_t>(p.offset)) << p.name;
    }
    EXPECT_STREQ(agent_get_text(obj, SI_CUR_REV_DATE), "N/A");
    EXPECT_EQ(agent_get_int(obj, SI_MIB_REV_MAJOR), 1);
    EXPECT_EQ(agent_get_int(obj, SI_MIB_REV_MINOR), 18);
    EXPECT_EQ(agent_get_int(obj, SI_AUXILIARY_INPUT), 3);
    EXPECT_EQ(agent_get_int(obj, SI_OS_COMMON_POLL_FREQ), 60);
    EXPECT_EQ(agent_item_of(obj, SI_QUICK_TEST_ROM_DATE)->length, 7);
    free_obj(obj);

    // The number after the dot is the object's instance, which the file repeats in instance[0].
    obj = read_obj_file(file("sinfo1.1").c_str());
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->data_size, 529u);
    EXPECT_EQ(obj->instance[0], 1);
    EXPECT_STREQ(obj_items(obj)[2].name, "vdnSiOsCommonModuleVersion");
    EXPECT_STREQ(agent_get_text(obj, 2), "NA");
    free_obj(obj);
}

// Three outcomes are possible here: reboot 1 with flags 0 when sets or reboots are disabled, 3
// with 10 when no system partition is found, and 2 with 14 when one is.
TEST_F(Sinfo, RebootItemsFollowOptionsAndTheProbe)
{
    // The shell would split this mount point at the space and at the semicolon if it stood bare.
    // In single quotes it stays one argument of find.
    const std::string hostile = "/mnt/a b;reboot";
    const struct {
        const char *what;
        int32_t set_flag, reboot_flag;
        json nvram;                            // added to the profile's variables
        std::vector<std::pair<std::string, json>> answers;  // command answers
        int32_t reboot, flags;
        bool lists_mounts;   // the probe got as far as the mounted file systems
    } cases[] = {
        {"reboots disabled", 0, -1, json::object(), {{find_cf("'/mnt/dos'"), "/mnt/dos/cf.exe\n"}}, 1, 0, false},
        {"sets disabled", -1, 0, json::object(), {{find_cf("'/mnt/dos'"), "/mnt/dos/cf.exe\n"}}, 1, 0, false},
        {"no partition", 0, 0, json::object(), {}, 3, 10, true},
        {"mounted partition", 0, 0, json::object(), {{find_cf("'/mnt/dos'"), "/mnt/dos/cf.exe\n"}}, 2, 14, true},
        {"find answers only line ends", 0, 0, json::object(), {{find_cf("'/mnt/dos'"), "\n\n"}}, 3, 10, true},
        {"no VXHUV", 0, 0, {{"VXHUV", nullptr}}, {{find_cf("'/mnt/dos'"), "/mnt/dos/cf.exe\n"}}, 3, 10, false},
        {"partition on a disk slice", 0, 0, json::object(),
         {{SINFO_LS_COMMAND, "/dev/dsk/0s1\n/dev/dsk/1s2\n"},
          {find_cf("/CFmnt"), "/CFmnt/cf.exe\n"}},
         2, 14, true},
        {"mount point passed quoted", 0, 0, json::object(),
         {{SINFO_MOUNT_COMMAND, "relative/dir\n/mnt/\x1b[2J\n" + hostile + "\n"},
          {find_cf("'" + hostile + "'"), hostile + "/cf.exe\n"}},
         2, 14, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        g_stdeq.set_flag = c.set_flag;
        g_stdeq.reboot_flag = c.reboot_flag;
        // In the "no VXHUV" case the value is JSON null; it overwrites the "01" from SetUp and
        // leaves the key in place.
        for (auto &[k, v] : c.nvram.items())
            profile_["nvram"][k] = v;
        // An answer given here replaces the one SetUp stored under the same command, such as the
        // empty find result for /mnt/dos.
        for (const auto &[command, answer] : c.answers)
            profile_["commands"][command] = answer;
        start();
        ASSERT_EQ(build_sinfo(true), 0);
        EXPECT_EQ(agent_get_int(sinfo_obj(), SI_REBOOT), c.reboot);
        EXPECT_EQ(agent_get_int(sinfo_obj(), SI_REBOOT_FLAGS), c.flags);
        const std::string log = commands();
        // The item values alone cannot tell an early stop from a search without result: "no VXHUV"
        // and "no partition" both give 3 and 10. The log shows whether the mount list was asked
        // for.
        EXPECT_EQ(log.find(SINFO_MOUNT_COMMAND) != std::string::npos, c.lists_mounts);
        // Nothing but absolute paths without control characters reaches a
        // command, and only quoted.
        EXPECT_EQ(log.find("relative/dir"), std::string::npos);
        EXPECT_EQ(log.find("\x1b"), std::string::npos);
        // The probe's bare "find /CFmnt" does not contain this text, so the check catches just the
        // unquoted mount points.
        EXPECT_EQ(log.find("find /mnt"), std::string::npos);
    }
}

TEST_F(Sinfo, DiskSlicesComeOnlyFromRealListLines)
{
    // Of the three lines one names a slice. The error message contains /dev/dsk/ but does not
    // begin with it, and the last line is an absolute path outside that directory.
    profile_["commands"][SINFO_LS_COMMAND] =
        "ls: /dev/dsk/[0-9]s*: No such file or directory\n/dev/dsk/0s1\n/etc/passwd\n";
    // The slice mounts but holds no cf.exe, so the search fails and SI_REBOOT ends at 3.
    profile_["commands"][find_cf("/CFmnt")] = "";
    start();
    ASSERT_EQ(build_sinfo(true), 0);
    EXPECT_EQ(agent_get_int(sinfo_obj(), SI_REBOOT), 3);
    const std::string log = commands();
    EXPECT_EQ(count_of(log, "mount -F dosfs"), 1);
    EXPECT_NE(log.find("mount -F dosfs '/dev/dsk/0s1' /CFmnt 2>/dev/null"), std::string::npos);
    // The slice is unmounted and the mount point removed again.
    EXPECT_NE(log.find("umount /CFmnt 2>/dev/null"), std::string::npos);
    EXPECT_NE(log.find("rmdir /CFmnt 2>/dev/null"), std::string::npos);
}

// The codes as documented: vdnSiReboot 2 system partition, 3 normal boot,
// 4 normal boot target and halt now; vdnSiRebootFlags 14 and 15 system
// partition, 11 halt now, any other value a normal boot.
TEST_F(Sinfo, RebootSetCodes)
{
    // A null target marks a refused code. The target strings contain a NUL byte, so they are
    // compared with an explicit length of 2; as plain C strings "\x00\x01" would be empty.
    const struct {
        const char *what;
        int32_t reboot_flag;
        bool partition;
        uint16_t id;
        int32_t code;
        int check, commit;
        const char *target;    // VXTBT1 after the commit
        bool halts;
    } cases[] = {
        {"normal", 0, false, SI_REBOOT, 3, 0, 0, "\x00\x01", false},
        {"normal and halt", 0, false, SI_REBOOT, 4, 0, 0, "\x00\x01", true},
        {"partition without one", 0, false, SI_REBOOT, 2, -1, -1, nullptr, false},
        {"partition", 0, true, SI_REBOOT, 2, 0, 0, "\x10\x01", false},
        {"unknown code", 0, true, SI_REBOOT, 1, -1, -1, nullptr, false},
        {"unknown code 5", 0, true, SI_REBOOT, 5, -1, -1, nullptr, false},
        {"flags normal", 0, false, SI_REBOOT_FLAGS, 10, 0, 0, "\x00\x01", false},
        {"flags any value", 0, false, SI_REBOOT_FLAGS, 12345, 0, 0, "\x00\x01", false},
        {"flags halt", 0, false, SI_REBOOT_FLAGS, 11, 0, 0, "\x00\x01", true},
        {"flags partition without one", 0, false, SI_REBOOT_FLAGS, 14, -1, -1, nullptr, false},
        {"flags second partition code without one", 0, false, SI_REBOOT_FLAGS, 15, -1, -1, nullptr, false},
        {"flags partition", 0, true, SI_REBOOT_FLAGS, 14, 0, 0, "\x10\x01", false},
        {"flags second partition code", 0, true, SI_REBOOT_FLAGS, 15, 0, 0, "\x10\x01", false},
        {"reboots disabled", -1, true, SI_REBOOT, 3, -1, -1, nullptr, false},
        {"reboots disabled, halt", -1, true, SI_REBOOT, 4, -1, -1, nullptr, false},
        {"reboots disabled, flags halt", -1, true, SI_REBOOT_FLAGS, 11, -1, -1, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        g_stdeq.reboot_flag = c.reboot_flag;
        if (c.partition)
            with_partition();
        start();
        ASSERT_EQ(build_sinfo(true), 0);
        // The value from the build is kept because a refused commit must leave the item at it.
        const int32_t before = agent_get_int(sinfo_obj(), c.id);

        // The check phase gives its verdict without side effects: no pending reboot, no change of
        // VXTBT1. The commit repeats the verdict and then acts.
        EXPECT_EQ(set_int(c.id, SET_OP_CHECK, c.code), c.check);
        EXPECT_FALSE(sinfo_reboot_pending());
        EXPECT_EQ(nvram("VXTBT1", 2), std::string("\x00\x01", 2));   // a check writes nothing

        EXPECT_EQ(set_int(c.id, SET_OP_COMMIT, c.code), c.commit);
        EXPECT_EQ(sinfo_reboot_pending(), c.commit == 0);
        // The item keeps the code as it was sent, even one without a meaning of its own: flags
        // 12345 boots normally and still reads 12345.
        EXPECT_EQ(agent_get_int(sinfo_obj(), c.id), c.commit == 0 ? c.code : before);
        if (c.target != nullptr) {
            EXPECT_EQ(nvram("VXTBT1", 2), std::string(c.target, 2));
        }
        // A halt runs during the commit itself, without the poll hook. The space before and the
        // line end after the command keep a longer command that starts the same way from being
        // counted.
        EXPECT_EQ(count_of(commands(), std::string(" ") + SINFO_HALT_COMMAND + "\n"), c.halts ? 1 : 0);
    }
}

TEST_F(Sinfo, SetsRefuseShortIntegersAndOtherPhases)
{
    start();
    ASSERT_EQ(build_sinfo(true), 0);
    // 3 is a valid code for all four items, so each refusal below comes from the length or the
    // phase and not from the value.
    const int32_t code = 3;
    for (uint16_t id : {SI_REBOOT, SI_REBOOT_FLAGS, SI_FORM_FACTOR, SI_RACK_SHUTDOWN_ROLE}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(set(id, SET_OP_CHECK, &code, 3), -1);
        EXPECT_EQ(set(id, SET_OP_COMMIT, &code, 0), -1);
        EXPECT_EQ(set(id, SET_OP_RESET, &code, 4), -1);
    }
    EXPECT_FALSE(sinfo_reboot_pending());
}

TEST_F(Sinfo, RebootRefusedWhenTheBootTargetCannotBeWritten)
{
    start();
    ASSERT_EQ(build_sinfo(true), 0);
    // The check has to pass first. The device fails after it, which shows that the commit does not
    // rely on the earlier verdict.
    ASSERT_EQ(set_int(SI_REBOOT, SET_OP_CHECK, 4), 0);
    inject({{"dead", 1}});
    EXPECT_EQ(set_int(SI_REBOOT, SET_OP_COMMIT, 4), -1);
    EXPECT_FALSE(sinfo_reboot_pending());
    // Still the value of the build for a machine without a partition: the item must not show a
    // reboot that will not happen.
    EXPECT_EQ(agent_get_int(sinfo_obj(), SI_REBOOT), 3);
    EXPECT_EQ(commands().find(SINFO_HALT_COMMAND), std::string::npos);
    // With nothing pending, the poll hook must not send its warning to the users either.
    sinfo_poll_reboot();
    EXPECT_EQ(commands().find("wall"), std::string::npos);
}

TEST_F(Sinfo, RebootCommandRunsOnce)
{
    start();
    ASSERT_EQ(build_sinfo(true), 0);
    sinfo_poll_reboot();
    EXPECT_EQ(commands().find("wall"), std::string::npos);   // nothing pending yet
    // The commit just marks the reboot as pending. The command runs in sinfo_poll_reboot, which
    // clears the mark, so the second poll below adds nothing to the log.
    ASSERT_EQ(set_int(SI_REBOOT, SET_OP_COMMIT, 3), 0);
    EXPECT_TRUE(sinfo_reboot_pending());
    sinfo_poll_reboot();
    sinfo_poll_reboot();
    EXPECT_FALSE(sinfo_reboot_pending());
    EXPECT_EQ(count_of(commands(), std::string(" ") + SINFO_REBOOT_COMMAND + "\n"), 1);
}

TEST_F(Sinfo, FormFactorKeepsBitZeroOfVxhcim)
{
    start();
    ASSERT_EQ(build_sinfo(true), 0);
    // The rows form one sequence on the same machine. A refused value is expected to leave what
    // the row before it stored: 1 and 8 leave byte 0xF0 and item 3 from the second row. Value 7
    // sets bit 0 (0xF0 becomes 0xF1), 2 and 3 clear it, and the other bits stay.
    const struct {
        int32_t value;
        int rc;
        uint8_t byte0;   // VXHCIM byte 0 afterwards
        int32_t item;
    } cases[] = {
        {7, 0, 0xF1, 7}, {3, 0, 0xF0, 3}, {1, -1, 0xF0, 3}, {8, -1, 0xF0, 3}, {2, 0, 0xF0, 2}, {7, 0, 0xF1, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(set_int(SI_FORM_FACTOR, SET_OP_CHECK, c.value), c.rc);
        EXPECT_EQ(set_int(SI_FORM_FACTOR, SET_OP_COMMIT, c.value), c.rc);
        const std::string cim = nvram("VXHCIM", 2);
        ASSERT_EQ(cim.size(), 2u);
        EXPECT_EQ(static_cast<uint8_t>(cim[0]), c.byte0);
        EXPECT_EQ(static_cast<uint8_t>(cim[1]), 0x12);
        EXPECT_EQ(agent_get_int(sinfo_obj(), SI_FORM_FACTOR), c.item);
    }
    inject({{"dead", 1}});
    EXPECT_EQ(set_int(SI_FORM_FACTOR, SET_OP_COMMIT, 3), -1);
    // The last row stored 7, and a failed NVRAM write must not move the item away from it.
    EXPECT_EQ(agent_get_int(sinfo_obj(), SI_FORM_FACTOR), 7);
}

TEST_F(Sinfo, RackServerItems)
{
    start();
    ASSERT_EQ(build_sinfo(true), 0);
    for (int32_t role : {0, 4})
        EXPECT_EQ(set_int(SI_RACK_SHUTDOWN_ROLE, SET_OP_CHECK, role), -1) << role;
    // This commit comes without a check of the same value before it, so the commit hook has to
    // stand on its own.
    EXPECT_EQ(set_int(SI_RACK_SHUTDOWN_ROLE, SET_OP_COMMIT, 3), 0);
    EXPECT_EQ(agent_get_int(sinfo_obj(), SI_RACK_SHUTDOWN_ROLE), 3);

    // The limit is 255 characters, not 255 bytes. Two of these values are 256 bytes long: the one
    // that ends in a NUL is accepted, the one with 256 characters is refused.
    const std::string longest(255, 'm'), too_long(256, 'm');
    const std::string with_nul = longest + '\0';
    const struct {
        const char *what;
        const std::string &value;
        int rc;
    } names[] = {
        {"256 characters", too_long, -1},
        {"255 characters", longest, 0},
        {"255 characters and NUL", with_nul, 0},
    };
    for (const auto &c : names) {
        SCOPED_TRACE(c.what);
        // A known old name before each row makes a refusal visible; otherwise the name of the
        // previous row could pass for the result.
        agent_set_text(sinfo_obj(), SI_RACK_MASTER_NAME, "old");
        const auto length = static_cast<uint32_t>(c.value.size());
        EXPECT_EQ(set(SI_RACK_MASTER_NAME, SET_OP_CHECK, c.value.data(), length), c.rc);
        EXPECT_EQ(set(SI_RACK_MASTER_NAME, SET_OP_COMMIT, c.value.data(), length), c.rc);
        EXPECT_EQ(agent_get_text(sinfo_obj(), SI_RACK_MASTER_NAME), c.rc == 0 ? longest : std::string("old"));
    }
    // A short name replaces a long one whole.
    EXPECT_EQ(set(SI_RACK_MASTER_NAME, SET_OP_COMMIT, "rack-1", 6), 0);
    EXPECT_STREQ(agent_get_text(sinfo_obj(), SI_RACK_MASTER_NAME), "rack-1");
}

}  // namespace
