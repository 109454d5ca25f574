// Security and control settings of the system information object against
// the simulated server: the CMOS path with its capability mask and ROM-date
// rule, the maker's SMBIOS structures 198 and 194, and the I/O controller
// registers, each case on a profile and state directory of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent.h"
#include "hwlib.h"
#include "inventory.h"
#include "platform.h"
#include "queue.h"
#include "rom.h"
#include "sinfo.h"
#include "smbios.h"
#include "stdeq.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The items in the order the tables below give them.
constexpr uint16_t kSecurity[] = {SI_POWER_ON_PASSWORD, SI_NET_SERVER_MODE, SI_DISKETTE_BOOT_CONTROL,
                                  SI_QUICK_BLANK, SI_QUICK_LOCK_PASSWORD};
constexpr uint16_t kControllers[] = {SI_SERIAL_PORT_A_CONTROL, SI_SERIAL_PORT_B_CONTROL, SI_PARALLEL_PORT_CONTROL,
                                     SI_FLOPPY_DISK_CONTROL, SI_FIXED_DISK_CONTROL};
using Values = std::vector<int>;

class Security : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/security_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "registry/stdeq");
        profile_ = json::parse(read_file(fs::path(VSX_SOURCE_DIR) / "sim/profiles/test-fast.json"), nullptr, true,
                               true);
        ASSERT_TRUE(profile_.is_object());
        // Neither maker structure nor ROM mask: the CMOS and the chip decide.
        profile_["smbios"].erase("security");
        profile_["smbios"].erase("controllers");
        profile_["firmware"]["sit"].erase("security_mask");
        profile_["cmos"] = {{"0x24", "0x70"}, {"0x13", 0}, {"0x2c", 0}, {"0x29", 0}};
    }
    void TearDown() override {
        clear_objects();
        smbios_release();
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }

    static void clear_objects() {
        sinfo_reset_for_tests();
        while (void *obj = queue_remove(&obj_list, QUEUE_HEAD))
            free_obj(static_cast<obj_rec *>(obj));
    }

    // A fresh platform on the profile, a new sinfo object, and the step.
    // board: the system board id of an EISA machine (0: not EISA).
    void run(int board = 0) {
        clear_objects();
        smbios_release();
        if (board)
            profile_["firmware"]["eisa"] = true;
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
        smbios_scan();
        g_stdeq = stdeq_state{};
        agent_obj_set_dir((dir_ / "registry/stdeq").string());
        g_stdeq.set_flag = -1;
        g_stdeq.reboot_flag = -1;
        g_stdeq.not_eisa = board ? 0 : -1;
        ASSERT_EQ(build_sinfo(true), 0);
        ASSERT_NE(sinfo_obj(), nullptr) << "the system information object is not built yet";
        agent_set_int(sinfo_obj(), SI_SYSTEM_ID, board);
        collect_security();
    }

    template <size_t N>
    static Values values(const uint16_t (&ids)[N]) {
        Values v;
        for (uint16_t id : ids)
            v.push_back(agent_get_int(sinfo_obj(), id));
        return v;
    }

    // The ports written in this run, from the simulated server's ports log.
    std::set<std::string> ports_written() {
        std::set<std::string> out;
        std::istringstream log(read_file(dir_ / "state/ports.log"));
        // "<time stamp> [pid] outb 0xc94 0x21"
        for (std::string line; std::getline(log, line);)
            if (size_t at = line.find("] outb "); at != std::string::npos) {
                at += 7;
                out.insert(line.substr(at, line.find(' ', at) - at));
            }
        return out;
    }

    fs::path dir_;
    json profile_;
};

// ---------------------------------------------------------------------------
// CMOS byte 0x13 weighed by the capability mask.

TEST_F(Security, CmosSettingsFollowTheCapabilityMask) {
    struct Case {
        const char *what;
        const char *machine_id;
        int cmos13, cmos2c;
        const char *rom_mask;  // ROM information record 5, or null
        Values expected;       // password, server mode, diskette boot, blank, lock
    } cases[] = {
        {"mask 0: every item 1", "0x31", 0xFF, 0xFF, nullptr, {1, 1, 1, 1, 1}},
        {"unlisted id: all five, bit 3 turns diskette boot off", "0x70", 0x08, 0x20, nullptr, {2, 2, 2, 3, 2}},
        {"unlisted id, nothing set: diskette boot on", "0x70", 0x00, 0x00, nullptr, {2, 2, 3, 2, 2}},
        {"0x53 (0x0F): no quick blank", "0x53", 0x07, 0x20, nullptr, {3, 3, 3, 1, 3}},
        {"0x62 (0x1B): no diskette boot control", "0x62", 0x0F, 0x00, nullptr, {3, 3, 1, 2, 3}},
        {"the ROM's own mask wins over the table", "0x62", 0x0F, 0x20, "0x08", {1, 1, 1, 1, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        profile_["cmos"] = {{"0x24", c.machine_id}, {"0x13", c.cmos13}, {"0x2c", c.cmos2c}};
        if (c.rom_mask)
            profile_["firmware"]["sit"]["security_mask"] = c.rom_mask;
        else
            profile_["firmware"]["sit"].erase("security_mask");
        run();
        EXPECT_EQ(values(kSecurity), c.expected);
    }
}

// The ROM date trims the table's mask: before 05/15/90 no diskette boot,
// quick-lock or quick-blank control. Two-digit years are read with their
// century, so a 2005 ROM keeps them.
TEST_F(Security, RomDateRuleResolvesTheCentury) {
    struct Case {
        const char *release_date;
        int quick_lock;
    } cases[] = {
        {"01/10/05", 3},   {"01/10/2005", 3}, {"05/15/90", 3},   {"05/14/90", 1},
        {"12/31/89", 1},   {"05/14/1990", 1}, {"11/30/99", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.release_date);
        profile_["cmos"] = {{"0x24", "0x62"}, {"0x13", 0x05}};
        profile_["smbios"]["bios"]["release_date"] = c.release_date;
        run();
        EXPECT_EQ(agent_get_int(sinfo_obj(), SI_QUICK_LOCK_PASSWORD), c.quick_lock);
        EXPECT_EQ(agent_get_int(sinfo_obj(), SI_POWER_ON_PASSWORD), 3);  // never trimmed
    }
}

// ---------------------------------------------------------------------------
// The maker's SMBIOS structures.

TEST_F(Security, MakerStructuresDecodeBitByBit) {
    struct Case {
        json security;     // type 198 flags
        Values expected;   // password, server mode, diskette boot, blank, lock
    } security_cases[] = {
        {{{"power_on_password", true}}, {3, 2, 2, 2, 2}},
        {{{"network_server_mode", true}}, {2, 3, 2, 2, 2}},
        {{{"diskette_boot_control", true}}, {2, 2, 3, 2, 2}},
        {{{"quick_blank", true}}, {2, 2, 2, 3, 2}},
        {{{"quick_lock_password", true}}, {2, 2, 2, 2, 3}},
    };
    // Machine 0x31 offers nothing through the CMOS; type 198 still speaks.
    profile_["cmos"] = {{"0x24", "0x31"}, {"0x13", 0xFF}};
    for (const Case &c : security_cases) {
        SCOPED_TRACE(c.security.dump());
        profile_["smbios"]["security"] = c.security;
        run();
        EXPECT_EQ(values(kSecurity), c.expected);
    }

    struct ControllerCase {
        json controllers;  // type 194 flags (absent ones are set)
        Values expected;   // serial A, serial B, parallel, floppy, fixed disk
    } controller_cases[] = {
        {json::object(), {3, 3, 3, 3, 3}},
        {{{"serial_a", false}}, {2, 3, 3, 3, 3}},
        {{{"serial_b", false}}, {3, 2, 3, 3, 3}},
        {{{"parallel", false}}, {3, 3, 2, 3, 3}},
        {{{"floppy", false}}, {3, 3, 3, 2, 3}},
        {{{"fixed_disk", false}}, {3, 3, 3, 3, 2}},
    };
    // A board with a controller in the table: the structure still wins and
    // the chip is left alone.
    profile_["io_controller"] = {{"type", 2}, {"serial_a", false}, {"serial_b", false}};
    for (const ControllerCase &c : controller_cases) {
        SCOPED_TRACE(c.controllers.dump());
        profile_["smbios"]["controllers"] = c.controllers;
        run(0x401);
        EXPECT_EQ(values(kControllers), c.expected);
        EXPECT_EQ(ports_written(), std::set<std::string>{"0x70"});
        fs::remove_all(dir_ / "state");
    }
}

// ---------------------------------------------------------------------------
// The I/O controller registers.

TEST_F(Security, ControllerRegistersByBoard) {
    // The system board's functions for the fixed-disk control of types 5/6.
    const json disk_board = {{"slots",
                              {{"0",
                                {{"board_id", "VDN0679"},
                                 {"functions", {{{"type", "MSD,DSKCTL;CTL=IDE"}}, {{"type", "CPU,386"}}}}}}}}};
    const json cpu_board = {
        {"slots", {{"0", {{"board_id", "VDN0679"}, {"functions", {{{"type", "CPU,386"}}}}}}}}};
    struct Case {
        const char *what;
        int board;
        json chip;
        int cmos29;
        json eisa;                        // crom.eisa, or null
        Values expected;                  // serial A, serial B, parallel, floppy, fixed disk
        std::set<std::string> written;    // ports written (0x70: the CMOS index)
    } cases[] = {
        {"type 2, no second unit: serial B stays 1", 0x401,
         {{"type", 2}, {"base", "0x20"}, {"second", false}, {"parallel", false}},
         0, nullptr, {3, 1, 2, 3, 3}, {"0x70", "0xc94"}},
        {"type 2 with its second unit", 0x401,
         {{"type", 2}, {"base", "0x20"}, {"second", "0x40"}, {"serial_b", false}, {"floppy", false}},
         0, nullptr, {3, 2, 3, 2, 3}, {"0x70", "0xc94", "0xdc94"}},
        {"type 1: banks one up, status does not hide the fixed disk", 0x101,
         {{"type", 1}, {"base", "0x10"}, {"second", "0x30"}, {"status", "0x03"}, {"serial_a", false},
          {"fixed_disk", false}},
         0, nullptr, {2, 3, 3, 1, 2}, {"0x70", "0xc94", "0xdc94"}},
        {"type 6: logical devices, diskette from CMOS, disk controller function", 0x679,
         {{"type", 6}, {"serial_b", false}},
         0x10, disk_board, {3, 2, 3, 3, 3}, {"0x70", "0x15c", "0x15d"}},
        {"type 6 whose first function is no disk controller", 0x688,
         {{"type", 6}, {"parallel", false}},
         0x00, cpu_board, {3, 3, 2, 2, 2}, {"0x70", "0x15c", "0x15d"}},
        {"type 5: index bit 7 kept", 0x571,
         {{"type", 5}, {"index", "0x83"}, {"serial_a", false}},
         0x10, disk_board, {2, 3, 3, 3, 3}, {"0x70", "0x398"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_ / "state");
        profile_["io_controller"] = c.chip;
        profile_["cmos"]["0x29"] = c.cmos29;
        if (c.eisa.is_null())
            profile_["crom"].erase("eisa");
        else
            profile_["crom"]["eisa"] = c.eisa;
        run(c.board);
        EXPECT_EQ(values(kControllers), c.expected);
        EXPECT_EQ(ports_written(), c.written);
    }
}

// A board the controller table does not name gets no port write at all,
// even with a controller answering at 0xC94; its items stay 1.
TEST_F(Security, UnlistedBoardIsNeverWritten) {
    struct Case {
        const char *what;
        int board;   // 0: not EISA
        json chip;
    } cases[] = {
        {"not EISA, a chip that keeps a 4", 0, {{"type", 4}, {"base", "0x20"}}},
        {"EISA board outside the table", 0x999, {{"type", 3}, {"base", "0x20"}}},
        {"nothing answers", 0x999, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_ / "state");
        if (c.chip.is_null())
            profile_.erase("io_controller");
        else
            profile_["io_controller"] = c.chip;
        run(c.board);
        EXPECT_EQ(values(kControllers), (Values{1, 1, 1, 1, 1}));
        EXPECT_EQ(ports_written(), std::set<std::string>{"0x70"});
    }
}

// Without I/O privilege the machine id cannot be read and the step ends:
// nothing is decided from bytes the hardware never gave, whatever SMBIOS says.
TEST_F(Security, NoPortAccessLeavesItemsUnknown) {
    profile_["port_access"] = false;
    profile_["io_controller"] = {{"type", 2}, {"base", "0x20"}};
    profile_["smbios"]["security"] = {{"quick_blank", true}};
    run(0x401);
    EXPECT_EQ(values(kSecurity), (Values{1, 1, 1, 1, 1}));
    EXPECT_EQ(values(kControllers), (Values{1, 1, 1, 1, 1}));
}

}  // namespace
