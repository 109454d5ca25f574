// System information collection and the video adapter against the simulated
// server: each case edits a copy of the bundled test profile, starts a fresh
// platform and object list, and reads the objects the step made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent.h"
#include "boardid.h"
#include "hwlib.h"
#include "inventory.h"
#include "misc.h"
#include "platform.h"
#include "rom.h"
#include "sinfo.h"
#include "smbios.h"
#include "stdeq.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Edit = std::function<void(json &)>;

// The fixture keeps the profile as JSON in memory and hands it to the code under test through a
// file and two environment variables. A case goes through run(): reload, edit, start. Collectors
// then publish into the misc and sinfo objects, and the static accessors read the values back.
// Platform, object list and g_stdeq are process-wide, so they have to be reset between the cases
// of one test as well as between tests.
class SysInfo : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/sysinfo_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        load();
    }
    // Objects and SMBIOS data are dropped while the platform is still installed, the environment
    // is cleared after the platform is gone, and the directory goes last because the variables and
    // the board database path pointed into it.
    void TearDown() override {
        clear_objects();
        smbios_release();
        ev_close_for_tests();
        boardid_set_path(nullptr);
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }

    // The bundled test profile, afresh, and the agent state of a new run.
    void load() {
        std::ifstream in(fs::path(VSX_SOURCE_DIR) / "sim/profiles/test-fast.json");
        std::stringstream s;
        s << in.rdbuf();
        // The last two arguments make a syntax error throw and let the profile contain comments,
        // which plain JSON would reject.
        profile_ = json::parse(s.str(), nullptr, true, true);
        ASSERT_TRUE(profile_.is_object());
        // Assigning a new state drops what an earlier case put there, such as the EISA flag and
        // board id. A test that needs such a field must therefore set it after run(), not before.
        g_stdeq = stdeq_state{};
        g_stdeq.reboot_flag = -1;  // no system-partition probe
    }
    // Needed at the start of each case as well as in TearDown, because many cases share one
    // process and collectors would otherwise add to the previous case's objects.
    static void clear_objects() {
        misc_reset_for_tests();
        sinfo_reset_for_tests();
        delete_obj(&obj_list, nullptr, 0);
    }
    // A fresh platform on the profile, SMBIOS scanned, misc and sinfo built.
    void start() {
        clear_objects();
        smbios_release();
        ev_close_for_tests();
        // Each start gets its own directory (run0, run1 and so on), so the state and registry
        // files of one case are not seen by the next.
        const fs::path run = dir_ / ("run" + std::to_string(runs_++));
        fs::create_directories(run / "registry/stdeq");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything below can open it. Later changes to profile_ do not reach this
        // file until the next start.
        std::ofstream(run / "profile.json") << profile_.dump(2);
        // Both variables are set before the old platform is dropped and before hwlib_reset() and
        // smbios_scan() run, so nothing from there on finds the previous case's paths in the
        // environment.
        setenv("VSX_SIM", (run / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (run / "state").c_str(), 1);
        // The pointer returned by the call belongs to the fixture from here on and is deleted at
        // once; deleting null does nothing, which covers a start with no platform installed.
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
        smbios_scan();
        // The directory is set before the two build calls, so objects built there already belong
        // to this run's registry.
        agent_obj_set_dir((run / "registry/stdeq").string());
        ASSERT_EQ(build_misc(), 0);
        ASSERT_EQ(build_sinfo(true), 0);
    }
    // One case: a fresh profile, its edit, a start.
    void run(const Edit &edit) {
        // Reloading first keeps edits from piling up across the rows of a case table. The edit has
        // to come before start(), which writes the profile out.
        load();
        edit(profile_);
        start();
    }

    // CMOS bytes over the profile's rows.
    static void set_cmos(json &p, std::initializer_list<std::pair<int, int>> bytes) {
        std::string hex;
        // Iterating a JSON string yields the string itself once, so this loop handles both the
        // profile's array of rows and the single string a previous call left behind.
        for (const json &row : p["cmos"])
            hex += row.get<std::string>() + " ";
        std::vector<int> b;
        std::istringstream in(hex);
        for (std::string word; in >> word;)
            b.push_back(std::stoi(word, nullptr, 16));
        // Short data is padded with zeros and long data cut, giving exactly 64 bytes. The indexes
        // passed in must lie in 0 to 63, since the assignment below does not check them.
        b.resize(64, 0);
        for (auto [index, value] : bytes)
            b[index] = value;
        std::string out;
        // Room for two hex digits, a space and the terminating zero: 0x7F becomes "7f ". Values
        // are expected to stay within one byte.
        char two[4];
        for (int v : b) {
            std::snprintf(two, sizeof two, "%02x ", v);
            out += two;
        }
        p["cmos"] = out;
    }
    // Appends to the profile's memory list. If the profile has none, the lookup creates a null
    // value and push_back turns it into an array.
    static void overlay(json &p, const char *address, const char *hex) {
        p["memory"].push_back({{"address", address}, {"hex", hex}});
    }

    static obj_rec *sinfo() { return sinfo_obj(); }
    static std::string sinfo_text(uint16_t id) { return agent_get_text(sinfo(), id); }
    static int32_t sinfo_int(uint16_t id) { return agent_get_int(sinfo(), id); }
    static std::string misc_text(uint16_t id) { return agent_get_text(misc_obj(), id); }
    // Returns the bytes currently held, bounded by the item's length and not its size. A missing
    // item gives an empty vector, which differs from an item holding zeros.
    static std::vector<uint8_t> raw(obj_rec *obj, uint16_t id) {
        item_desc *item = agent_item_of(obj, id);
        if (item == nullptr)
            return {};
        return std::vector<uint8_t>(item_value(item), item_value(item) + item->length);
    }
    // The objects of a kind, instance 0 to 7, as "n:field,field" rows.
    static std::vector<std::string> table(const char *kind, int fields) {
        // Absent instances are skipped while the leading number is kept, so numbering gaps show up
        // in the expected rows. For serial.1 with three fields the row is "1:1,1016,COM1 (Address
        // 0x3F8)". Every id below fields must exist in the object, because the item's type is read
        // directly.
        std::vector<std::string> rows;
        for (int n = 0; n < 8; ++n) {
            obj_rec *obj = agent_obj_find(agent_obj_name(kind, n));
            if (obj == nullptr)
                continue;
            std::string row = std::to_string(n) + ":";
            for (int id = 0; id < fields; ++id) {
                item_desc *item = agent_item_of(obj, static_cast<uint16_t>(id));
                row += (id ? "," : "") + (item->type == ITEM_STRING ? std::string(agent_get_text(obj, id))
                                                                    : std::to_string(agent_get_int(obj, id)));
            }
            rows.push_back(row);
        }
        return rows;
    }

    fs::path dir_;
    json profile_;
    int runs_ = 0;
};

// Identity: product name, product id, system id, serial number, asset tag.
TEST_F(SysInfo, Identity) {
    // Only VDN0B2C has a BOARD line, so VDN1234 serves as the unknown board. The file sits in dir_
    // itself, beside the per-run directories, and so lasts through all the cases.
    const fs::path db = dir_ / "vdnbssa.txt";
    std::ofstream(db) << "BOARD VDN0B2C VarServer 5500 System Board\nCOMPANY VDN Varden\n";
    struct Case {
        const char *what;
        Edit edit;
        bool eisa;
        const char *board;  // board id text when EISA
        const char *product;
        int product_id, system_id;
        const char *serial, *asset;
    } cases[] = {
        {"bundled profile", [](json &) {}, false, "", "VarServer 5500", 0x62, 0, "D015BYK41623", ""},
        {"no machine id, not EISA, no SMBIOS",
         [](json &p) {
             // Byte 0x24 supplies the product id in its low seven bits. With 0x7F the id is 127
             // and counts as no machine id, so the name must come from elsewhere. In the 0xE2 row
             // below, dropping bit 7 leaves 0x62, the bundled value.
             set_cmos(p, {{0x24, 0x7F}});
             p["smbios"] = false;
         },
         false, "", "Varden Personal Computer", 127, 0, "", ""},
        {"machine id bit 7 is not part of the id", [](json &p) { set_cmos(p, {{0x24, 0xE2}}); }, false, "",
         "VarServer 5500", 0x62, 0, "D015BYK41623", ""},
        {"SMBIOS product with its version",
         [](json &p) {
             p["smbios"]["system"]["version"] = "Rev B";
             p["smbios"]["chassis"]["asset_tag"] = "ASSET-7";
         },
         false, "", "VarServer 5500 Rev B", 0x62, 0, "D015BYK41623", "ASSET-7"},
        {"EISA board known to the database",
         [](json &p) {
             // With the machine id and SMBIOS both gone, the name comes from the board database
             // and the serial number from the ROM. The next row differs in the board id alone and
             // falls back to the generic name.
             set_cmos(p, {{0x24, 0x7F}});
             p["smbios"] = false;
         },
         true, "VDN0B2C", "VarServer 5500 System Board", 127, 0x0B2C, "8049KRN1K321", ""},
        {"EISA board the database does not know",
         [](json &p) {
             set_cmos(p, {{0x24, 0x7F}});
             p["smbios"] = false;
         },
         true, "VDN1234", "Varden Personal Computer", 127, 0x1234, "8049KRN1K321", ""},
        {"EISA with a machine id: SMBIOS name, board product bytes", [](json &) {}, true, "VDN1234",
         "VarServer 5500", 0x62, 0x1234, "D015BYK41623", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run(c.edit);
        boardid_set_path(db.c_str());
        // Stands in for the earlier board id step: a result of 0 with the id in both binary and
        // text form. It comes after run() because loading the profile resets g_stdeq.
        if (c.eisa) {
            g_stdeq.not_eisa = 0;
            g_stdeq.board_id_result = 0;
            // Skips the three vendor letters and reads the rest as hex. "VDN0B2C" gives 0x0B2C,
            // stored below high byte first as 0x0B, 0x2C, and is expected back as system id
            // 0x0B2C.
            unsigned product = std::stoul(c.board + 3, nullptr, 16);
            const uint8_t id[5] = {'V', 'D', 'N', static_cast<uint8_t>(product >> 8), static_cast<uint8_t>(product)};
            std::memcpy(g_stdeq.board_id, id, 5);
            std::strcpy(g_stdeq.board_id_text, c.board);
        }
        collect_identity();
        EXPECT_EQ(sinfo_text(SI_PRODUCT_NAME), c.product);
        EXPECT_EQ(sinfo_int(SI_PRODUCT_ID), c.product_id);
        EXPECT_EQ(sinfo_int(SI_SYSTEM_ID), c.system_id);
        EXPECT_EQ(sinfo_text(SI_SYS_SERIAL_NUM), c.serial);
        EXPECT_EQ(sinfo_text(SI_ASSET_TAG), c.asset);
    }
}

// Without SMBIOS (and so without its chassis), an EISA machine asks the ROM
// for the serial number when its ROM is dated after 06/26/92; two-digit
// years of the 2000s are later than 1992.
TEST_F(SysInfo, RomSerialNumberByRomDate) {
    // 1992-06-27 and 1992-06-26 sit on either side of the limit and show that the comparison is
    // strict. The 2001 and 2005 rows would fail if the years were compared as 01 and 05 against
    // 92. The last row has a late enough date but no EISA.
    struct Case {
        const char *rom_date;
        bool eisa;
        const char *serial;
    } cases[] = {
        {"2005-01-21", true, "8049KRN1K321"},
        {"2001-03-21", true, "8049KRN1K321"},
        {"1992-06-27", true, "8049KRN1K321"},
        {"1992-06-26", true, ""},
        {"1991-12-31", true, ""},
        {"2005-01-21", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rom_date);
        run([&](json &p) {
            p["smbios"] = false;
            p["firmware"]["rom_date"] = c.rom_date;
        });
        if (c.eisa)
            g_stdeq.not_eisa = 0;
        collect_identity();
        EXPECT_EQ(sinfo_text(SI_SYS_SERIAL_NUM), c.serial);
        EXPECT_EQ(sinfo_text(SI_PRODUCT_NAME), "Varden Personal Computer");
    }
}

// The result is the date as the number yyyymmdd, so dates compare as integers. Two-digit years 80
// to 99 belong to the 1900s and 00 to 79 to the 2000s, with rows on both sides of the switch.
// Trailing blanks are accepted; a one-digit month, other separators, non-digits and empty or null
// text give -1.
TEST_F(SysInfo, RomDateNumbers) {
    struct Case {
        const char *text;
        long number;
    } cases[] = {
        {"06/26/92", 19920626}, {"01/21/05", 20050121}, {"12/31/79", 20791231}, {"01/01/80", 19800101},
        {"03/21/2001", 20010321}, {"03/21/2001  ", 20010321}, {"3/21/2001", -1}, {"03-21-01", -1}, {"03/21/0x", -1}, {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rom_date_number(c.text), c.number) << c.text;
    EXPECT_EQ(rom_date_number(nullptr), -1);
}

TEST_F(SysInfo, ServiceNumber) {
    run([](json &) {});
    collect_service_number();
    EXPECT_EQ(sinfo_text(SI_SYS_SERVICE_NUM), "SVC-0042-7");
    // Without the variable the text must be empty. Since start() rebuilds the objects, the value
    // of the first run cannot linger and hide a mistake.
    run([](json &p) { p["nvram"].erase("VXHSRV"); });
    collect_service_number();
    EXPECT_EQ(sinfo_text(SI_SYS_SERVICE_NUM), "");
}

// Either source is enough: the SMBIOS vendor, compared without regard to case, or the ROM maker,
// compared exactly.
TEST_F(SysInfo, MakerMachine) {
    struct Case {
        const char *what;
        Edit edit;
        bool maker;
    } cases[] = {
        {"bundled profile", [](json &) {}, true},
        {"SMBIOS vendor in another case, another ROM maker",
         [](json &p) {
             p["smbios"]["bios"]["vendor"] = "varden inc.";
             p["firmware"]["maker"] = "ACME";
         },
         true},
        {"ROM maker alone", [](json &p) { p["smbios"]["bios"]["vendor"] = "Other"; }, true},
        {"neither", [](json &p) {
             p["smbios"]["bios"]["vendor"] = "Other";
             p["firmware"]["maker"] = "ACME";
         },
         false},
        {"ROM maker compared exactly", [](json &p) {
             // SMBIOS is switched off so that its case-blind comparison cannot accept the machine
             // first; the lower-case ROM maker then has to be refused.
             p["smbios"] = false;
             p["firmware"]["maker"] = "varden";
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run(c.edit);
        EXPECT_EQ(detect_maker_machine(), c.maker);
    }
}

TEST_F(SysInfo, RomVersionsAndKeyboard) {
    struct Case {
        const char *what;
        Edit edit;
        // A null version marks the row with the overlong release date, whose expected text is
        // built in the loop instead.
        const char *version, *redundant, *keyboard;
    } cases[] = {
        {"bundled profile", [](json &) {}, "03/21/2001, Family 386P17, Type S1", "11/02/2000, Family 386P17, Type S1",
         "101-Key Enhanced Keyboard"},
        {"no SMBIOS: ROM information record 128",
         [](json &p) {
             p["smbios"] = false;
             p["firmware"]["rom_family"] = "E9";
             p["firmware"]["rom_type"] = "X2";
             p["firmware"]["bda"]["keyboard"] = "at";
         },
         "03/21/2001, Family 386E9, Type X2", "", "AT-Compatible Keyboard"},
        {"neither SMBIOS nor ROM table: the ROM's date text",
         [](json &p) {
             p["smbios"] = false;
             // Without the ROM table the version uses the ROM's own date text, so the year shrinks
             // to two digits: 03/21/01 instead of 03/21/2001.
             p["firmware"]["sit"] = false;
         },
         "03/21/01, Family 386P17, Type S1", "", "101-Key Enhanced Keyboard"},
        {"redundant ROM absent", [](json &p) { p["smbios"].erase("redundant_rom"); },
         "03/21/2001, Family 386P17, Type S1", "", "101-Key Enhanced Keyboard"},
        {"a release date too long for the text is cut",
         [](json &p) { p["smbios"]["bios"]["release_date"] = std::string(300, '7'); },
         nullptr, "11/02/2000, Family 386P17, Type S1", "101-Key Enhanced Keyboard"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run(c.edit);
        collect_keyboard();
        collect_rom_versions();
        // The 300 sevens are cut to 255 characters, which leaves no room for the family and type
        // that normally follow the date.
        if (c.version != nullptr)
            EXPECT_EQ(misc_text(MISC_SYS_ROM_VER), c.version);
        else
            EXPECT_EQ(misc_text(MISC_SYS_ROM_VER), std::string(255, '7'));
        EXPECT_EQ(misc_text(MISC_REDUNDANT_ROM_VER), c.redundant);
        EXPECT_EQ(misc_text(MISC_KEYBOARD_DESC), c.keyboard);
        // The BIOS data area up to its first zero byte: COM1 0x3F8, COM2 0x2F8.
        EXPECT_EQ(misc_text(MISC_BIOS_ROM_DATA_RAW), "\xF8\x03\xF8\x02");
    }
}

TEST_F(SysInfo, QuickTestDateAndFlashSupport) {
    struct Case {
        const char *what;
        Edit edit;
        // Seven bytes: year with the high byte first, month, day, then three zeros. 0x07D1 is
        // 2001. For VXHCSM "00 01 15 05", byte 1 is month 1, byte 2 is 0x15 or day 21, and byte 3
        // is year 5, giving 2005 or 0x07D5. Year byte 0x5D is 93 and gives 1993.
        std::vector<uint8_t> date;
        // With SMBIOS present the result is 3 if the BIOS is marked upgradeable and 2 if not.
        // Without SMBIOS, the rows that have a date give 3 or 1 depending on flash support in the
        // ROM feature record, and the rows without a date give 2.
        int flash;
    } cases[] = {
        {"bundled profile (SMBIOS upgradeable)", [](json &) {}, {0x07, 0xD1, 11, 6, 0, 0, 0}, 3},
        {"VXHCSM 01 15 05", [](json &p) { p["nvram"]["VXHCSM"] = "00 01 15 05"; }, {0x07, 0xD5, 1, 21, 0, 0, 0}, 3},
        {"year 93 is of the 1900s", [](json &p) { p["nvram"]["VXHCSM"] = "00 0C 1F 5D"; },
         {0x07, 0xC9, 12, 31, 0, 0, 0}, 3},
        {"SMBIOS not upgradeable", [](json &p) { p["smbios"]["bios"]["flash_upgradeable"] = false; },
         {0x07, 0xD1, 11, 6, 0, 0, 0}, 2},
        {"no date: FF FF FF",
         [](json &p) {
             p["nvram"]["VXHCSM"] = "00 FF FF FF";
             p["smbios"] = false;
         },
         {0, 0, 0, 0, 0, 0, 0}, 2},
        {"no VXHCSM",
         [](json &p) {
             // A missing variable leaves the date all zero, as does one that is too short. Neither
             // falls back to the release date; a zero byte 1 in a variable of full length does.
             p["nvram"].erase("VXHCSM");
             p["smbios"] = false;
         },
         {0, 0, 0, 0, 0, 0, 0}, 2},
        {"VXHCSM too short", [](json &p) { p["nvram"]["VXHCSM"] = "00 01"; }, {0, 0, 0, 0, 0, 0, 0}, 3},
        {"byte 1 zero: the SMBIOS release date", [](json &p) { p["nvram"]["VXHCSM"] = "00 00 15 05"; },
         {0x07, 0xD1, 3, 21, 0, 0, 0}, 3},
        {"byte 1 zero: the ROM's two-digit date text",
         [](json &p) {
             // With SMBIOS and the ROM table both off, the ROM's date text is the source left, and
             // its two-digit 95 must become 1995, or 0x07CB.
             p["nvram"]["VXHCSM"] = "00 00 00 00";
             p["smbios"] = false;
             p["firmware"]["sit"] = false;
             p["firmware"]["rom_date"] = "1995-06-30";
         },
         {0x07, 0xCB, 6, 30, 0, 0, 0}, 1},
        {"no SMBIOS, ROM feature record with flash",
         [](json &p) { p["smbios"] = false; }, {0x07, 0xD1, 11, 6, 0, 0, 0}, 3},
        {"no SMBIOS, ROM feature record without flash",
         [](json &p) {
             p["smbios"] = false;
             p["firmware"]["sit"]["features"]["flash_rom"] = false;
         },
         {0x07, 0xD1, 11, 6, 0, 0, 0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run(c.edit);
        collect_quick_test_date();
        collect_flash_rom_support();
        // Comparing raw bytes also checks that the item was written at its full seven bytes, even
        // when all of them are zero.
        EXPECT_EQ(raw(sinfo(), SI_QUICK_TEST_ROM_DATE), c.date);
        EXPECT_EQ(sinfo_int(SI_FLASH_ROM_SUPPORT), c.flash);
    }
}

TEST_F(SysInfo, IsaCmos) {
    // Byte 54 is the last one expected to come through. Bytes 55 and 63 get values other than 0xFF
    // so that the check below proves they are replaced and not merely unset.
    run([](json &p) { set_cmos(p, {{54, 0x5A}, {55, 0x12}, {63, 0x34}}); });
    collect_isa_cmos();
    std::vector<uint8_t> bytes = raw(misc_obj(), MISC_ISA_CMOS_RAW);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes[0x10], 0x40);
    EXPECT_EQ(bytes[0x24], 0x62);
    EXPECT_EQ(bytes[54], 0x5A);
    for (size_t i = 55; i < 64; ++i)
        EXPECT_EQ(bytes[i], 0xFF) << i;
}

TEST_F(SysInfo, FormFactorAndUsb) {
    struct Case {
        const char *what;
        Edit edit;
        int form;
        std::vector<std::string> usb;
    } cases[] = {
        {"bundled profile: rack mount, USB legacy", [](json &) {}, 7, {"1:1,2", "2:2,2"}},
        {"tower chassis, no USB legacy support",
         [](json &p) {
             // Chassis type 3 is published as form factor 4, so the SMBIOS number is translated
             // and not copied.
             p["smbios"]["chassis"]["type"] = 3;
             p["smbios"]["bios"]["usb_legacy"] = false;
         },
         4, {}},
        {"no SMBIOS, VXHCIM bit 0",
         [](json &p) {
             p["smbios"] = false;
             // Bit 0 of the variable's first byte wins over the ROM feature record, which gives 4
             // when the variable is left alone, as the next row shows.
             p["nvram"]["VXHCIM"] = "01 00 00 00";
         },
         7, {}},
        {"no SMBIOS: the ROM feature record", [](json &p) { p["smbios"] = false; }, 4, {}},
        {"no SMBIOS: ROM form factor 3 is unlisted",
         [](json &p) {
             p["smbios"] = false;
             // A form factor the collector does not list gives 1, the same result as having no ROM
             // table.
             p["firmware"]["sit"]["features"]["form_factor"] = 3;
         },
         1, {}},
        {"no SMBIOS, no ROM table",
         [](json &p) {
             p["smbios"] = false;
             p["firmware"]["sit"] = false;
         },
         1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run(c.edit);
        collect_form_factor();
        collect_usb_ports();
        EXPECT_EQ(sinfo_int(SI_FORM_FACTOR), c.form);
        EXPECT_EQ(table("usb", 2), c.usb);
    }
}

TEST_F(SysInfo, SerialAndParallelPorts) {
    struct Case {
        const char *what;
        Edit edit;
        std::vector<std::string> serial, parallel;
    } cases[] = {
        {"bundled profile", [](json &) {}, {"1:1,1016,COM1 (Address 0x3F8)", "2:2,760,COM2 (Address 0x2F8)"},
         {"1:1,888,LPT1 (Address 0x378)"}},
        {"no ports: COM1 at 0 is still published",
         [](json &p) {
             // The two kinds differ when empty: COM1 is still published with address 0, while no
             // parallel object is made.
             p["firmware"]["bda"]["serial"] = json::array();
             p["firmware"]["bda"]["parallel"] = json::array();
         },
         {"1:1,0,COM1 (Address 0x0)"}, {}},
        {"gaps are skipped, the port numbers kept",
         [](json &p) {
             // The object number and field 0 count the ports found, while the label keeps the
             // slot. COM3 in the third slot becomes serial.2 with address 0x3E8, or 1000, and LPT2
             // becomes parallel.1.
             p["firmware"]["bda"]["serial"] = {"0x3F8", 0, "0x3E8"};
             p["firmware"]["bda"]["parallel"] = {0, "0x278"};
         },
         {"1:1,1016,COM1 (Address 0x3F8)", "2:2,1000,COM3 (Address 0x3E8)"}, {"1:1,632,LPT2 (Address 0x278)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run(c.edit);
        collect_ports();
        EXPECT_EQ(table("serial", 3), c.serial);
        EXPECT_EQ(table("parallel", 3), c.parallel);
    }
    // The objects' layout.
    obj_rec *port = agent_obj_find("serial.1");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->data_size, 264u);
    EXPECT_EQ(agent_item_of(port, 2)->size, 256u);
}

TEST_F(SysInfo, Diskettes) {
    struct Case {
        // The high half of CMOS byte 0x10 is the first drive and the low half the second, and 0
        // means no drive. 0x24 gives types 2 and 4, published as 3 and 5. With 0x04 only the
        // second drive exists, yet it becomes floppyDisk.0, since instances count the drives
        // found.
        int cmos;
        std::vector<std::string> drives;
    } cases[] = {
        {0x40, {"0:0,5"}}, {0x24, {"0:0,3", "1:1,5"}}, {0x04, {"0:0,5"}}, {0x00, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmos);
        run([&](json &p) { set_cmos(p, {{0x10, c.cmos}}); });
        collect_diskettes();
        EXPECT_EQ(table("floppyDisk", 2), c.drives);
    }
}

TEST_F(SysInfo, FixedDisks) {
    struct Case {
        const char *what;
        // Byte 0x12 holds the first controller's two types, first disk in the high half: 0x12
        // means types 1 and 2. A half byte cannot hold more than 15, so 15 refers to a whole byte
        // elsewhere. An empty list leaves the profile's CMOS values as they are.
        std::initializer_list<std::pair<int, int>> cmos;
        // Fields are instance, type, cylinders, heads, sectors and capacity in units of 2^20
        // bytes, rounded to nearest. Type 3 has 615 * 6 * 17 = 62730 sectors of 512 bytes, about
        // 30.6, shown as 31. Instances follow the slot, so the second controller starts at 2 even
        // when the first has no disks.
        std::vector<std::string> disks;
    } cases[] = {
        {"none", {}, {}},
        {"controller 1, both disks", {{0x12, 0x12}}, {"0:0,1,306,4,17,10", "1:1,2,615,4,17,20"}},
        {"type 15 takes CMOS 0x19 for disk 1", {{0x12, 0xF0}, {0x19, 47}}, {"0:0,47,1024,16,63,504"}},
        {"type 15 takes CMOS 0x1A for disk 2", {{0x12, 0x1F}, {0x1A, 3}}, {"0:0,1,306,4,17,10", "1:1,3,615,6,17,31"}},
        {"controller 2 from whole bytes", {{0x1B, 47}, {0x1C, 14}}, {"2:2,47,1024,16,63,504", "3:3,14,733,7,17,43"}},
        {"a capacity of 0 ends the step", {{0x12, 0x10}, {0x1B, 40}, {0x1C, 2}}, {"0:0,1,306,4,17,10"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run([&](json &p) {
            set_cmos(p, c.cmos);
            p["firmware"]["disk_types"] = {{"47", {{"cylinders", 1024}, {"heads", 16}, {"sectors", 63}}}};
            // An all-zero entry gives type 40 no geometry and thus capacity 0. In the last row it
            // is the third disk, so the valid type 2 behind it must not be published.
            overlay(p, "0xFE671", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");  // type 40
        });
        collect_fixed_disks();
        EXPECT_EQ(table("fixedDisk", 6), c.disks);
    }
}

TEST_F(SysInfo, ServerSystemId) {
    struct Case {
        // The rows follow the order of the sources: nonzero ports, then SMBIOS record 195, then
        // the signature scan. On an EISA machine the board id text wins even though the profile's
        // SMBIOS record is present.
        const char *what;
        Edit edit;
        bool eisa;
        const char *id;
    } cases[] = {
        {"bundled profile: SMBIOS 195", [](json &) {}, false, "VDN0B2C"},
        {"ports 0xC82 and 0xC83 first",
         [](json &p) { p["ports"] = {{"0xC82", "0x12"}, {"0xC83", "0x34"}}; }, false, "VDN1234"},
        {"ports reading 0 are no id", [](json &p) { p["ports"] = {{"0xC82", 0}, {"0xC83", 0}}; }, false,
         "VDN0B2C"},
        {"SMBIOS 195 in lower case, vendor code inside",
         [](json &p) { p["smbios"]["server_id"] = "x588eab12"; }, false, "VDNAB12"},
        {"SMBIOS 195 cut inside the product code: what follows the vendor code",
         [](json &p) { p["smbios"]["server_id"] = "588E0B"; }, false, "VDN0B"},
        {"no SMBIOS: the signature scan, bytes swapped", [](json &p) { p["smbios"] = false; }, false, "VDN0b2c"},
        {"not the maker's machine: no scan",
         [](json &p) {
             p["smbios"] = false;
             p["firmware"]["maker"] = "ACME";
         },
         false, ""},
        {"EISA: the system board id", [](json &) {}, true, "VDN0A01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run(c.edit);
        // Loading the profile cleared this flag, and the signature scan depends on it, so it is
        // computed from the edited profile before the collector runs.
        g_stdeq.maker_machine = detect_maker_machine();
        if (c.eisa) {
            g_stdeq.not_eisa = 0;
            g_stdeq.board_id_result = 0;
            std::strcpy(g_stdeq.board_id_text, "VDN0A01");
        }
        collect_server_system_id();
        EXPECT_EQ(sinfo_text(SI_SERVER_SYSTEM_ID), c.id);
    }
    // An id already there stays.
    run([](json &) {});
    agent_set_text(sinfo(), SI_SERVER_SYSTEM_ID, "VDN9999");
    collect_server_system_id();
    EXPECT_EQ(sinfo_text(SI_SERVER_SYSTEM_ID), "VDN9999");
}

TEST_F(SysInfo, Video) {
    struct Case {
        // Bits 4 and 5 of CMOS byte 0x14 decide first: both set means MDA, either one alone means
        // CGA, whatever the BIOS data area says. With both clear the data area is consulted. 0x0F
        // shows that the low bits do not count, and that a setting other than VGA is reported as
        // EGA there.
        int cmos;
        const char *bda_video;
        const char *text;
    } cases[] = {
        {0x30, "mda", "MDA-compatible Adapter"}, {0x20, "vga", "CGA-compatible Adapter"},
        {0x10, "vga", "CGA-compatible Adapter"}, {0x00, "vga", "VGA-compatible Adapter"},
        {0x00, "ega", "EGA-compatible Adapter"}, {0x0F, "cga", "EGA-compatible Adapter"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        run([&](json &p) {
            set_cmos(p, {{0x14, c.cmos}});
            p["firmware"]["bda"]["video"] = c.bda_video;
        });
        EXPECT_EQ(collect_video(), 0);
        EXPECT_EQ(misc_text(MISC_VIDEO_DESC), c.text);
    }
    // The BIOS data area unreadable: nothing published.
    run([](json &p) {
        // The video bits must be clear here; otherwise CMOS alone would settle the adapter and the
        // missing data area would go unnoticed.
        set_cmos(p, {{0x14, 0x00}});
        p.erase("firmware");
    });
    EXPECT_EQ(collect_video(), -1);
    EXPECT_EQ(misc_text(MISC_VIDEO_DESC), "");
}

// The test must itself start as root: if dropping the effective user id fails, the child exits
// with 2 and the expected code 1 is not met. The same goes for a collect_video() that returns
// instead of exiting, as the statement would then finish alive.
TEST_F(SysInfo, VideoNeedsRoot) {
    // The threadsafe style runs the statement in a freshly executed child process, so the changed
    // user id does not carry over to the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (seteuid(65534) != 0)
                std::exit(2);
            collect_video();
        },
        ::testing::ExitedWithCode(1), "You must be root to run this utility");
}

}  // namespace
