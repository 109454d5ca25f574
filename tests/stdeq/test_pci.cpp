// The PCI inventory against the simulated server's PCI BIOS: class names,
// the published values of single functions, the bundled machine's slots and
// functions (bridge inheritance, empty routed slots, disabled functions,
// SMBIOS slot details), the EISA stand-in for the routing table, and buses,
// slots and ranges beyond every table's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent.h"
#include "boardid.h"
#include "hwlib.h"
#include "inventory.h"
#include "obj.h"
#include "pci.h"
#include "platform.h"
#include "private_ipc.h"
#include "queue.h"
#include "seheshm.h"
#include "smbios.h"
#include "stdeq.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, not an error, so a wrong path first shows up
// where the caller parses the text.
std::string read_file(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The last two arguments let the parser throw on bad JSON and skip comments in it. A missing
// profile reaches the parser as empty text and therefore throws too, which fails the test at once.
json load_profile(const char *name) {
    return json::parse(read_file(fs::path(VSX_SOURCE_DIR) / "sim/profiles" / name), nullptr, true, true);
}

// Takes objects off the head until the queue is empty. Each one is unlinked before it is freed, so
// the list never points at released memory.
void clear_objects() {
    while (void *obj = queue_remove(&obj_list, QUEUE_HEAD))
        free_obj(static_cast<obj_rec *>(obj));
}

// ---------------------------------------------------------------------------
// Class names and single functions.

TEST(PciClass, DescriptionsJoinClassAndSubClass) {
    // A known class with an unknown sub-class keeps its first half (2/0x55), while an unknown
    // class replaces the whole text, with no " - " part.
    const struct {
        uint8_t base, sub;
        const char *text;
    } cases[] = {
        {0x00, 0x01, "Display controller - VGA compatible controller"},  // counts as 3/0
        {0x00, 0x00, "Device base class unknown"},
        {0x01, 0x04, "Mass Storage controller - RAID controller"},
        {0x06, 0x80, "Bridge device - Other bridge"},
        {0x0B, 0x30, "Processor - 386"},
        {0x02, 0x55, "Network controller - Unknown Sub-class"},
        {0x12, 0x00, "Device base class unknown"},
        {0xFF, 0x00, "Device base class unknown"},
        // 103 characters, cut to 80.
        {0x11, 0x80, "Data acquisition and signal processing controllers - Other Data Acquistion and s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + "/" + std::to_string(c.sub));
        char out[PCI_CLASS_TEXT_MAX + 1];
        // Filling the buffer first means the terminating zero has to come from
        // pci_class_description itself. The cut text needs all 81 bytes, so a missing terminator
        // would show there as a mismatch.
        std::memset(out, 'x', sizeof out);
        pci_class_description(c.base, c.sub, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
}

// A type 0 header: vendor, device, class (base << 16 | sub << 8 | interface),
// revision, command, subsystem dword, six BARs, ROM, interrupt line.
pci_record function_record(uint16_t vendor, uint16_t device, uint32_t cls, uint8_t revision, uint16_t command,
                           uint32_t subsystem, std::vector<uint32_t> bars = {}, uint32_t rom = 0, uint8_t line = 0) {
    pci_record r;
    r.has_config = true;
    // Index n of config is the dword at byte offset 4n of configuration space. Device 0x1229 of
    // vendor 0x8086 gives 0x12298086 here, and class 0x020000 with revision 8 gives 0x02000008 in
    // config[2].
    r.config[0] = static_cast<uint32_t>(device) << 16 | vendor;
    r.config[1] = command;
    r.config[2] = cls << 8 | revision;
    // BARs fill config[4] to config[9]. The limit of six keeps a longer list from running into the
    // dwords after them, such as the subsystem dword in config[11].
    for (size_t i = 0; i < bars.size() && i < 6; ++i)
        r.config[4 + i] = bars[i];
    // The subsystem device is the upper half and its vendor the lower: 0xB178588E holds device
    // 0xB178, the digits that end the expected id "VDNB178".
    r.config[11] = subsystem;
    r.config[12] = rom;
    r.config[15] = line;
    return r;
}

// Gives each decoding test the board database and takes it away again. The path is process-wide
// state, so a test may point it elsewhere, but must not leave it set for the next one.
class PciDecode : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(boardid_set_path(VSX_SOURCE_DIR "/sim/files/vdnbssa.txt"), 0); }
    void TearDown() override { boardid_set_path(nullptr); }
};

TEST_F(PciDecode, NamesComeFromTheFirstLookupThatKnowsTheDevice) {
    // Neighbouring cases differ in one input to show which lookup wins. With revision 0x14,
    // subsystem 0xB178588E gets the board's name and 0x4048588E the embedded controller's.
    // Changing only the revision to 0x24 then gives the Ultra-Wide name.
    const struct {
        const char *what;
        pci_record record;
        uint8_t special;
        const char *name;
        const char *subsystem_id;  // 7 characters, or null for zero bytes
    } cases[] = {
        {"special flag", function_record(0xF0DA, 0xA0F0, 0x088000, 1, 7, 0), 1,
         "Varden Advanced System Management Controller", nullptr},
        {"no special flag: class text", function_record(0xF0DA, 0xA0F0, 0x088000, 1, 7, 0), 0, "System Peripheral",
         nullptr},
        {"subsystem on a BOARD line", function_record(0x1000, 0x000F, 0x010000, 0x14, 7, 0xB178588E), 0,
         "Varden Smart Disk Array 4250 Controller", "VDNB178"},
        {"embedded Symbios revision", function_record(0x1000, 0x000F, 0x010000, 0x14, 7, 0x4048588E), 0,
         "Symbios 53C875 SCSI Controller (embedded)", nullptr},
        {"other Symbios revision", function_record(0x1000, 0x000F, 0x010000, 0x24, 7, 0x4048588E), 0,
         "Symbios 53C875 Ultra-Wide SCSI Controller", nullptr},
        {"PCIBOARD", function_record(0x8086, 0x1229, 0x020000, 8, 7, 0), 0, "Intel 82559 Fast Ethernet Controller",
         nullptr},
        {"PCICLASS", function_record(0x1166, 0x0211, 0x01018A, 0, 5, 0), 0, "IDE Controller", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pci_record r = c.record;
        // The flag is not part of the configuration dwords, so function_record can't set it and it
        // is added to the copy before decoding.
        r.special = c.special;
        ASSERT_EQ(pci_decode(r), 0);
        EXPECT_STREQ(r.name, c.name);
        const std::string zeros(PCI_SUBSYSTEM_ID_LEN, '\0');
        // The id is a fixed run of bytes that may be all zeros, so it is compared by length. A C
        // string comparison would stop at the first zero and check nothing after it.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.subsystem_id), PCI_SUBSYSTEM_ID_LEN),
                  c.subsystem_id ? std::string(c.subsystem_id) : zeros);
    }
    // Without the database nothing is known.
    ASSERT_EQ(boardid_set_path(VSX_SOURCE_DIR "/sim/files/no-such-database.txt"), 0);
    // The same function was named as an Intel adapter in the table above. Its class 2/0 has a
    // built-in description, but the name does not fall back to that: it becomes the fixed text.
    pci_record r = function_record(0x8086, 0x1229, 0x020000, 8, 7, 0);
    pci_decode(r);
    EXPECT_STREQ(r.name, "PCI DEVICE");
}

TEST_F(PciDecode, RangesStatesAndInterruptLines) {
    // The type codes, as the cases use them, are 2 for I/O, 3 for memory and 4 for an expansion
    // ROM.
    struct range {
        uint32_t base, type;
    };
    // Flag bits are stripped from each base: 0x2401 has bit 0 set, so it is I/O at 0x2400, and
    // 0xF4000008 is memory at 0xF4000000. ROM value 0xF4FC07FF has its enable bit set and loses
    // its low ten bits, giving 0xF4FC0400. An interrupt line of 0 is reported as 255. One decoding
    // bit in the command is enough for state 2, and BARs of the other kind are then still listed.
    const struct {
        const char *what;
        pci_record record;
        uint8_t state;
        const char *text;
        uint16_t vendor;
        uint8_t int_line;
        std::vector<range> ranges;
    } cases[] = {
        {"I/O and memory after an empty BAR",
         function_record(0x8086, 0x1229, 0x020000, 8, 7, 0, {0, 0x00002401, 0xF4000008}, 0, 5), 2,
         "Network controller - Ethernet controller", 0x8086, 5, {{0x2400, 2}, {0xF4000000, 3}}},
        {"tiny values are no ranges; ROM only when enabled",
         function_record(0x8086, 0x1229, 0x020000, 8, 1, 0, {0x3, 0xE, 0x10, 0x1000}, 0xF4FC0000, 0), 2,
         "Network controller - Ethernet controller", 0x8086, 255, {{0x10, 3}, {0x1000, 3}}},
        {"enabled ROM",
         function_record(0x8086, 0x1229, 0x020000, 8, 2, 0, {0x2001}, 0xF4FC07FF, 9), 2,
         "Network controller - Ethernet controller", 0x8086, 9, {{0x2000, 2}, {0xF4FC0400, 4}}},
        {"I/O and memory decoding off",
         function_record(0x8086, 0x1229, 0x020000, 8, 0x0004, 0, {0x2001, 0xF4000000}, 0, 5), 3, "disabled", 0, 0,
         {}},
        {"six BARs and a ROM: the seventh range is left out",
         function_record(0x8086, 0x1229, 0x020000, 8, 3, 0,
                         {0x1001, 0x1101, 0xE0000000, 0xE1000000, 0x1201, 0xE2000000}, 0xE3000001, 11),
         2, "Network controller - Ethernet controller", 0x8086, 11,
         {{0x1000, 2}, {0x1100, 2}, {0xE0000000, 3}, {0xE1000000, 3}, {0x1200, 2}, {0xE2000000, 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Decoding writes its results into the record it is given, so the constant table entry is
        // copied first.
        pci_record r = c.record;
        ASSERT_EQ(pci_decode(r), 0);
        EXPECT_EQ(r.state, c.state);
        EXPECT_STREQ(r.class_text, c.text);
        EXPECT_EQ(r.vendor_id, c.vendor);
        EXPECT_EQ(r.int_line, c.int_line);
        // A wrong count has to stop the test here, since the loop below indexes both lists up to
        // the expected size.
        ASSERT_EQ(r.range_count, c.ranges.size());
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(r.ranges[i].base, c.ranges[i].base) << i;
            EXPECT_EQ(r.ranges[i].type, c.ranges[i].type) << i;
        }
    }
    // A bridge header: no interrupt line, no ranges.
    pci_record bridge = function_record(0x8086, 0x244E, 0x060400, 1, 7, 0, {0xE0000000});
    // The header type sits in bits 16 to 23 of this dword. BAR 0 holds 0xE0000000, which a type 0
    // header would report as a memory range, so the count of 0 below comes from the header type
    // alone.
    bridge.config[3] = 0x00010000;  // header type 1
    pci_decode(bridge);
    EXPECT_EQ(bridge.int_line, 255);
    EXPECT_EQ(bridge.range_count, 0);
    // An empty slot position.
    pci_record empty;
    // A default record has no configuration data, and that is what marks it as empty. Its id bytes
    // are 0xFF, which keeps it apart from a present device with an unknown id, whose bytes are
    // zero.
    pci_decode(empty);
    EXPECT_STREQ(empty.name, "(Empty)");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(empty.subsystem_id), PCI_SUBSYSTEM_ID_LEN),
              std::string(PCI_SUBSYSTEM_ID_LEN, '\xFF'));
    EXPECT_EQ(empty.state, 0);
}

// ---------------------------------------------------------------------------
// Inventories on a simulated machine.

class PciInventory : public ::testing::Test {
protected:
    // Prepares the directories, database and profile, but starts no machine yet. The profile stays
    // in memory until start() writes it, so a test can edit profile_ in between.
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/pci_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        profile_ = load_profile("test-fast.json");
        ASSERT_TRUE(profile_.is_object());
        // The bundled server's buses.
        profile_["pci"] = load_profile("server.json")["pci"];
        fs::create_directories(dir_ / "stdeq");
        agent_obj_set_dir((dir_ / "stdeq").string());
        g_stdeq.not_eisa = -1;
        ASSERT_EQ(boardid_set_path(VSX_SOURCE_DIR "/sim/files/vdnbssa.txt"), 0);
    }
    // Undoes the process-wide state that a test may have changed. The segment is removed while the
    // test's own key is still in force, and the directory goes last, after the platform that used
    // files in it.
    void TearDown() override {
        seheshm_remove();
        seheshm_set_key_for_tests(-1);
        clear_objects();
        pci_reset_for_tests();
        smbios_release();
        boardid_set_path(nullptr);
        g_stdeq.not_eisa = -1;
        // set_platform_for_tests hands back the platform it replaces, and the caller then owns it,
        // hence the delete.
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }

    // Boots the simulated machine from the current profile_ and must run before collect_pci. The
    // file and both variables have to be in place before the old platform is dropped and the
    // hardware layer and SMBIOS data are set up again. A test may call it repeatedly, each time
    // with a changed profile.
    void start() {
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        delete vsx::set_platform_for_tests(nullptr);
        hwlib_reset();
        smbios_scan();
    }

    // A shared segment of the test's own, attached as the agent does.
    void attach_segment() {
        // A key of the test's own keeps it away from a segment under the normal key. TearDown goes
        // back to that with -1.
        seheshm_set_key_for_tests(fresh_seheshm_key());
        const uint8_t board_id[5] = {};
        ASSERT_EQ(seheshm_create(-1, -1, board_id), 0);
        ASSERT_NE(seheshm(), nullptr);
    }
    // Returns the published buses in stored order, or an empty list when no segment is attached.
    // The second limit keeps a count larger than the array from reading past its end.
    static std::vector<int> bus_list() {
        std::vector<int> buses;
        const seheshm_area *a = seheshm();
        for (int i = 0; a != nullptr && i < a->bus_count && i < SEHESHM_MAX_BUSES; ++i)
            buses.push_back(a->bus[i]);
        return buses;
    }

    static obj_rec *object(const std::string &name) { return agent_obj_find(name); }
    // Values come back signed, so anything from 0x80000000 up is negative. Comparisons with high
    // memory addresses or unsigned slot numbers therefore cast one side.
    static int32_t value(const std::string &name, uint16_t id) { return agent_get_int(agent_obj_find(name), id); }
    static std::string text(const std::string &name, uint16_t id) { return agent_get_text(agent_obj_find(name), id); }
    // Returns the item's bytes with their stored length, so embedded zeros and the size are
    // compared as well. A missing item gives a text that none of the expected byte strings equals.
    static std::string raw(const std::string &name, uint16_t id) {
        item_desc *item = agent_item_of(agent_obj_find(name), id);
        return item ? std::string(reinterpret_cast<const char *>(item_value(item)), item->length) : "<none>";
    }
    // Looks at the files on disk, not at the object list. Directory order is unspecified, hence
    // the sort, which is by text: "pcifunc.0.10.0" comes before "pcifunc.0.2.0". Callers end a
    // device prefix with a dot so that device 3 does not also match device 31.
    std::vector<std::string> objects(const std::string &prefix) const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_ / "stdeq"))
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    json profile_;
};

TEST_F(PciInventory, BundledServer) {
    // The order matters: the machine must run before the inventory, and the segment must be
    // attached before it too, or there is nowhere to read the bus list from.
    start();
    attach_segment();
    ASSERT_EQ(collect_pci(), 0);
    EXPECT_EQ(bus_list(), (std::vector<int>{0, 1}));

    // Slots: bus, device -> slot number and name.
    const struct {
        const char *object;
        uint32_t slot;
        const char *name;
    } slots[] = {
        {"pcislot.0.0", 0, "Host Bridge"},
        // The integrated IDE controller.
        {"pcislot.0.2", 0, "Mass Storage Controller"},
        {"pcislot.0.3", 0, "VGA-compatible Adapter"},
        {"pcislot.0.4", 0, "Intel 82559 Fast Ethernet Controller"},
        {"pcislot.0.5", 1, "Symbios 53C875 SCSI Controller (embedded)"},
        // The bridge in slot 3 stands for the RAID controller behind it.
        {"pcislot.0.6", 3, "RAID Controller"},
        {"pcislot.0.7", 2, "(Empty)"},
        // The two array controllers on routed slots of their own.
        {"pcislot.0.8", 4, "RAID Controller"},
        {"pcislot.0.9", 5, "RAID Controller"},
        // The fibre channel host adapter.
        {"pcislot.0.10", 6, "Serial Bus Controller"},
        // The SCSI host adapter of the disk, CD-ROM and tape.
        {"pcislot.0.12", 7, "SCSI Bus Controller"},
        {"pcislot.0.14", 0, "Varden PCI Hot Plug Controller"},
        {"pcislot.0.15", 0, "PCI-to-ISA Bridge"},
        // Not in the routing table: behind the bridge in slot 3.
        {"pcislot.1.4", 3, "Symbios 53C875 SCSI Controller (embedded)"},
        {"pcislot.1.5", 3, "Symbios 53C875 SCSI Controller (embedded)"},
    };
    for (const auto &s : slots) {
        SCOPED_TRACE(s.object);
        ASSERT_NE(object(s.object), nullptr);
        EXPECT_EQ(static_cast<uint32_t>(value(s.object, 2)), s.slot);
        EXPECT_EQ(text(s.object, 4), s.name);
        EXPECT_TRUE(fs::exists(dir_ / "stdeq" / s.object));
    }
    // With each expected object found above, an equal count proves that there are no further slot
    // files.
    EXPECT_EQ(objects("pcislot.").size(), std::size(slots));

    // The empty routed slot: 0xFF subsystem bytes, no function objects.
    EXPECT_EQ(raw("pcislot.0.7", 3), std::string(7, '\xFF'));
    EXPECT_TRUE(objects("pcifunc.0.7.").empty());
    EXPECT_TRUE(objects("pcimem.0.7.").empty());
    // A subsystem id that no BOARD line names stays zero bytes.
    EXPECT_EQ(raw("pcislot.0.3", 3), std::string(7, '\0'));

    // Functions, the bridge record with the RAID function's header.
    EXPECT_EQ((std::vector<std::string>{"pcifunc.0.0.0", "pcifunc.0.10.0", "pcifunc.0.12.0", "pcifunc.0.14.0", "pcifunc.0.15.0", "pcifunc.0.15.1",
                                        "pcifunc.0.15.2", "pcifunc.0.2.0", "pcifunc.0.3.0", "pcifunc.0.4.0", "pcifunc.0.5.0",
                                        "pcifunc.0.6.0", "pcifunc.0.6.1", "pcifunc.0.8.0", "pcifunc.0.9.0", "pcifunc.1.4.0", "pcifunc.1.5.0"}),
              objects("pcifunc."));
    // Device 6 is the bridge, yet function 0 carries the description of class 1/4 and not a
    // "Bridge device" text, in line with the slot's name above.
    EXPECT_EQ(text("pcifunc.0.6.0", 4), "Mass Storage controller - RAID controller");
    EXPECT_EQ(value("pcifunc.0.6.0", 5), 0x1960);
    // The class is stored lowest byte first: 0x01018A becomes 8A 01 01, followed by a zero byte.
    EXPECT_EQ(raw("pcifunc.0.15.1", 3), std::string("\x8A\x01\x01\x00", 4));
    EXPECT_EQ(value("pcifunc.0.3.0", 8), 11);
    EXPECT_EQ(value("pcifunc.0.3.0", 9), 2);
    EXPECT_EQ(value("pcifunc.0.0.0", 8), 255);  // no interrupt line

    // The disabled function: state 3, "disabled", ids 0, no ranges.
    EXPECT_EQ(value("pcifunc.0.14.0", 9), 3);
    EXPECT_EQ(text("pcifunc.0.14.0", 4), "disabled");
    EXPECT_EQ(value("pcifunc.0.14.0", 5), 0);
    EXPECT_EQ(value("pcifunc.0.14.0", 6), 0);
    EXPECT_EQ(raw("pcifunc.0.14.0", 3), std::string(4, '\0'));
    EXPECT_TRUE(objects("pcimem.0.14.").empty());

    // Ranges of the video controller, in BAR order.
    EXPECT_EQ((std::vector<std::string>{"pcimem.0.3.0.0", "pcimem.0.3.0.1", "pcimem.0.3.0.2"}),
              objects("pcimem.0.3."));
    // Range objects are numbered from 0 within their function. Item 4 is the base, item 5 the
    // type, and item 3 repeats the number at the end of the name.
    EXPECT_EQ(static_cast<uint32_t>(value("pcimem.0.3.0.0", 4)), 0xF5000000u);
    EXPECT_EQ(value("pcimem.0.3.0.0", 5), 3);
    EXPECT_EQ(value("pcimem.0.3.0.1", 4), 0x2400);
    EXPECT_EQ(value("pcimem.0.3.0.1", 5), 2);
    EXPECT_EQ(value("pcimem.0.3.0.2", 3), 2);

    // SMBIOS slot details: slot 1 is PCI 66 MHz, slot 3 PCI-X, slot 0 none.
    const struct {
        const char *object;
        // For slot 0, which has no SMBIOS entry, width, speed, type and mode are 2 and the other
        // three are 0.
        int32_t width, speed, ext, type, mode, max, pcix;
    } smbios[] = {
        {"pcislot.0.5", 4, 4, 1, 4, 2, 66, 0},
        {"pcislot.0.6", 4, 1, 0, 5, 2, 66, 133},
        {"pcislot.0.0", 2, 2, 0, 2, 2, 0, 0},
    };
    for (const auto &s : smbios) {
        SCOPED_TRACE(s.object);
        EXPECT_EQ(value(s.object, 5), s.width);
        EXPECT_EQ(value(s.object, 6), s.speed);
        EXPECT_EQ(value(s.object, 7), s.ext);
        EXPECT_EQ(value(s.object, 8), s.type);
        EXPECT_EQ(value(s.object, 9), s.mode);
        EXPECT_EQ(value(s.object, 10), s.max);
        EXPECT_EQ(value(s.object, 11), s.pcix);
    }

    // The written file is the object.
    obj_rec *file = read_obj_file((dir_ / "stdeq/pcislot.1.4").c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(agent_get_int(file, 2), 3);
    // Pins the total size of the stored data, so a change to the items or their sizes shows up
    // here even if the single values still read correctly.
    EXPECT_EQ(file->data_size, 307u);
    free_obj(file);

    // Slot flags for the EISA step.
    for (int slot = 0; slot <= 17; ++slot)
        EXPECT_EQ(pci_slot_occupied(slot), slot >= 1 && slot <= 7) << slot;
    // Slot 2 is routed but empty and still counts as occupied in the loop above. Slot 0 does not,
    // although several devices report it.
    EXPECT_TRUE(pci_any_slot_found());

    // Only the first call works.
    fs::remove(dir_ / "stdeq/pcislot.0.7");
    // The second call reports success without doing the work, and the deleted file shows it by
    // staying away. A test that needs another run has to call pci_reset_for_tests first.
    EXPECT_EQ(collect_pci(), 0);
    EXPECT_FALSE(fs::exists(dir_ / "stdeq/pcislot.0.7"));
}

TEST_F(PciInventory, NoSlotTableMakesNoObjects) {
    profile_["pci"].erase("routing");
    start();
    // The functions are still in the profile, but without routing they are not published. This
    // counts as success, not as an error.
    EXPECT_EQ(collect_pci(), 0);
    EXPECT_TRUE(objects("pci").empty());
    EXPECT_FALSE(pci_any_slot_found());
}

TEST_F(PciInventory, EisaMachineTakesTheBoardMapAndThePciMapRecord) {
    profile_["pci"].erase("routing");
    // Machines with an EISA bus carry this signature at 0xFFFD9 in their BIOS area.
    profile_["memory"] = {{{"address", "0xFFFD9"}, {"text", "EISA"}}};
    profile_["health_driver"]["nodes"] = {"crom"};
    // The PCI MAP record: slot 4 at bus 0 device 7, slot 6 at bus 0 device 5.
    const json pci_map = {{"type", "SYS,PCI,MAP"}, {"freeform", "04 00 38 06 00 28"}};
    // The record is 116 bytes long: 115 zero bytes and a final 0xFF.
    const json oversize = {{"type", "SYS,PCI;MAP"}, {"hex", std::string(115 * 2, '0') + "FF"}, {"info", "0x40"}};
    // A map record is a run of three bytes: slot, bus, and device shifted left by three. "04 00
    // 38" is slot 4, bus 0, device 7, since 0x38 is 7 times 8. The MAPX record would put device 3
    // (0x18) in slot 1, but the expected slot stays 0, so the type has to match in full. Without a
    // usable map, device 5 falls back to slot 0 and device 7 gets no object.
    const struct {
        const char *what;
        json functions;
        int result;
        std::vector<std::pair<std::string, int>> slots;  // object, slot number (-1: no object)
    } cases[] = {
        {"map record and the board's slot 0 devices",
         json::array({{{"type", "CPU,PENTIUM"}}, pci_map, {{"type", "SYS,PCI,MAPX"}, {"freeform", "01 00 18"}}}), 0,
         {{"pcislot.0.3", 0}, {"pcislot.0.5", 6}, {"pcislot.0.7", 4}, {"pcislot.0.1", -1}}},
        // The board's slot map alone still lets the walk run.
        {"a map longer than its record is left out", json::array({oversize}), 0,
         {{"pcislot.0.5", 0}, {"pcislot.0.7", -1}, {"pcislot.0.1", -1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        profile_["crom"]["eisa"] = {{"slots", {{"0", {{"board_id", "VDN0521"}, {"functions", c.functions}}}}}};
        start();
        // SetUp leaves this at -1. The value 0 sends the inventory to the EISA data in place of
        // the routing table.
        g_stdeq.not_eisa = 0;
        EXPECT_EQ(collect_pci(), c.result);
        for (const auto &[name, slot] : c.slots) {
            if (slot < 0) {
                EXPECT_EQ(object(name), nullptr) << name;
                continue;
            }
            ASSERT_NE(object(name), nullptr) << name;
            EXPECT_EQ(value(name, 2), slot) << name;
        }
        // Board VDN0521 puts devices 11 and 12 of bus 0 in slot 0: absent
        // devices in slot 0 make no records.
        EXPECT_EQ(object("pcislot.0.11"), nullptr);
        // The next case needs all three resets: old objects would satisfy its lookups, a second
        // collect_pci would do nothing, and old files would stay in the directory.
        clear_objects();
        pci_reset_for_tests();
        for (const auto &e : fs::directory_iterator(dir_ / "stdeq"))
            fs::remove(e.path());
    }
    // A slot 0 that cannot be read ends the step with -1.
    profile_["crom"]["eisa"] = {{"slots", json::object()}};
    start();
    g_stdeq.not_eisa = 0;
    // This differs from a machine with no slot table at all, where the result is 0.
    EXPECT_EQ(collect_pci(), -1);
}

// Bridges to bus 40 and to bus 200 (with a bridge behind it to bus 201), a
// bridge whose subordinate bus is 255, slot numbers beyond the flags and a
// function with seven ranges.
TEST_F(PciInventory, WideBusesAndOversizeValues) {
    json &pci = profile_["pci"];
    auto bridge = [](const char *bdf, int secondary, int subordinate) {
        return json{{"bdf", bdf}, {"vendor", "0x8086"}, {"device", "0x244E"}, {"class", "0x060400"},
                    {"header_type", 1}, {"secondary_bus", secondary}, {"subordinate_bus", subordinate}};
    };
    // The bus and device parts of "bdf" are hexadecimal while the bridge arguments are decimal:
    // "28:00.0" is on bus 40, "c8" is 200 and "c9" is 201. Function 7 at "ff:1f.7" is found
    // because function 0 of that device is marked multifunction.
    pci["functions"] = json::array({
        {{"bdf", "00:00.0"}, {"vendor", "0x1166"}, {"device", "0x0009"}, {"class", "0x060000"}},
        bridge("00:01.0", 40, 40),
        bridge("00:02.0", 200, 201),
        bridge("00:1f.0", 254, 255),
        {{"bdf", "28:00.0"}, {"vendor", "0x8086"}, {"device", "0x1229"}, {"class", "0x020000"}, {"irq_line", 5},
         {"bars", {"0x1001", "0x1101", "0xE0000000", "0xE1000000", "0x1201", "0xE2000000"}}, {"rom", "0xE3000001"}},
        bridge("c8:03.0", 201, 201),
        {{"bdf", "c9:00.0"}, {"vendor", "0x8086"}, {"device", "0x1229"}, {"class", "0x020000"}},
        {{"bdf", "ff:1f.7"}, {"vendor", "0x8086"}, {"device", "0x1229"}, {"class", "0x020000"}},
        {{"bdf", "ff:1f.0"}, {"vendor", "0x8086"}, {"device", "0x1229"}, {"class", "0x020000"},
         {"multifunction", true}},
    });
    pci["routing"] = json::array({
        {{"bdf", "00:01"}, {"slot", 5}},
        {{"bdf", "00:02"}, {"slot", 250}},
        {{"bdf", "00:1f"}, {"slot", 16}},
        {{"bdf", "ff:1e"}, {"slot", 255}},  // empty, on the last bus
    });
    start();
    attach_segment();
    ASSERT_EQ(collect_pci(), 0);
    // Bus 254 is missing because nothing is on it, while bus 255 is listed.
    EXPECT_EQ(bus_list(), (std::vector<int>{0, 40, 200, 201, 255}));

    // Devices behind a bridge take its slot: 40.0 gets 5, and 201.0 gets 250 through two bridges
    // in a row. Device 255.31 gets 0 and not 16, because the bridge in slot 16 has 254 as its
    // secondary bus and only reaches up to 255.
    const struct {
        const char *object;
        uint32_t slot;
    } slots[] = {
        {"pcislot.0.1", 5},   {"pcislot.0.2", 250},  {"pcislot.0.31", 16}, {"pcislot.40.0", 5},
        {"pcislot.200.3", 250}, {"pcislot.201.0", 250}, {"pcislot.255.30", 255}, {"pcislot.255.31", 0},
    };
    for (const auto &s : slots) {
        SCOPED_TRACE(s.object);
        ASSERT_NE(object(s.object), nullptr);
        EXPECT_EQ(static_cast<uint32_t>(value(s.object, 2)), s.slot);
    }
    EXPECT_EQ(text("pcislot.255.30", 4), "(Empty)");
    EXPECT_NE(object("pcifunc.255.31.7"), nullptr);

    // Seven ranges: six are published.
    EXPECT_EQ(objects("pcimem.40.0.0.").size(), 6u);
    // The last published range is the sixth BAR, so it is the ROM that was dropped.
    EXPECT_EQ(value("pcimem.40.0.0.5", 4), static_cast<int32_t>(0xE2000000));

    // Slot 16 has its flag; 250 and 255 only count as found.
    EXPECT_TRUE(pci_slot_occupied(16));
    EXPECT_TRUE(pci_slot_occupied(5));
    // Slot numbers outside the flags, too high or negative, answer false and are not used as an
    // index.
    EXPECT_FALSE(pci_slot_occupied(250));
    EXPECT_FALSE(pci_slot_occupied(-1));
    EXPECT_TRUE(pci_any_slot_found());
}

}  // namespace
