// EISA configuration and board revisions: the decodes as tables, and the
// whole step on the simulated EISA server, as it is and with counts in its
// records that say more than the records hold.
#include <gtest/gtest.h>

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
#include "boardrev.h"
#include "cpu.h"
#include "eisa.h"
#include "hwlib.h"
#include "inventory.h"
#include "log.h"
#include "misc.h"
#include "platform.h"
#include "queue.h"
#include "sinfo.h"
#include "stdeq.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hex_of(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 0xF];
        s += ' ';
    }
    return s;
}

// --- Decodes ---------------------------------------------------------------------

TEST(EisaDecode, ConfigurationRevisionFromBx)
{
    const struct {
        uint16_t bx;
        const char *before, *after;
    } cases[] = {
        {0x0132, "", "2.18"},     // from 288 on: (BX - 88) / 100 and % 100
        {0x0120, "", "2.00"},
        {0x01FF, "", "4.23"},
        {0x0110, "", "1.10"},     // below 288: the two bytes in hex
        {0x011F, "", "1.1f"},
        {0x0200, "2.18", "2.18"}, // outside 256-511 the text of an earlier slot stays
        {0x00FF, "1.10", "1.10"},
    };
    for (const auto &c : cases) {
        char text[6];
        std::snprintf(text, sizeof text, "%s", c.before);
        eisa_cfg_revision(c.bx, text);
        EXPECT_STREQ(text, c.after) << std::hex << c.bx;
    }
}

TEST(EisaDecode, BoardIdFromCompressedBytes)
{
    const uint8_t vdn[4] = {0x58, 0x8E, 0x0A, 0x01};
    uint8_t id[5];
    eisa_decode_board_id(vdn, id);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(id), 3), "VDN");
    EXPECT_EQ(id[3], 0x0A);
    EXPECT_EQ(id[4], 0x01);
    char text[8];
    eisa_board_id_text(vdn, text);
    EXPECT_STREQ(text, "VDN0A01");
    const uint8_t zero[4] = {};
    eisa_board_id_text(zero, text);
    EXPECT_STREQ(text, "@@@0000");
}

TEST(EisaDecode, MapFunctionTexts)
{
    const struct {
        const char *text, *kind;
        bool map;
    } cases[] = {
        {"SYS,ISA;MAP", "ISA", true}, {"ISAMAP", "ISA", true},    {"SYS,ISA=MAP,X", "ISA", true},
        {"ISA,MAP;", "ISA", true},    {"ISA,MAPS", "ISA", false}, {"ISA,,MAP", "ISA", false},
        {"SYS,PCI;MAP", "ISA", false}, {"SYS,PCI;MAP", "PCI", true}, {"EISA,ISA MAP", "ISA", false},
        {"PCI,X;PCI,MAP", "PCI", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eisa_type_is_map(c.text, c.kind), c.map) << c.text << " / " << c.kind;
}

TEST(EisaDecode, SlotMapFromFreeForm)
{
    // Length 15, then slots 1-15.
    const uint8_t value[16] = {15,   0x00, 0x22, 0x83, 0xE5, 0x1F, 0xE0, 0x47, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F};
    eisa_slot_map map = eisa_initial_map();
    eisa_apply_isa_map(map, value, sizeof value);
    const struct {
        int index;
        uint8_t slot, type;
    } cases[] = {
        {0, 0, 6},      // the system board's entry stays
        {1, 1, 2},      // index 0 in the byte: the slot's own number
        {2, 2, 3},      // index 2, type 1 + 2
        {3, 3, 6},      // index 3, type 4 + 2
        {4, 4, 255},    // top three bits set: no slot
        {5, 5, 255},    // index 31 lies beyond the map: left out
        {7, 7, 4},      // 0x47: index 7, type 4
        {15, 15, 2},    // slot 15 names index 15
    };
    for (const auto &c : cases) {
        EXPECT_EQ(map.entry[c.index].slot, c.slot) << c.index;
        EXPECT_EQ(map.entry[c.index].type, c.type) << c.index;
    }

    // A length byte of 2: only slots 1 and 2 are described.
    eisa_slot_map short_map = eisa_initial_map();
    const uint8_t two[16] = {2, 0x00, 0x00, 0x00, 0x00};
    eisa_apply_isa_map(short_map, two, sizeof two);
    EXPECT_EQ(short_map.entry[2].type, 2);
    EXPECT_EQ(short_map.entry[3].type, 255);
}

TEST(EisaDecode, ResourceEntries)
{
    const struct {
        uint8_t e[7];
        eisa_mem m;
    } mems[] = {
        {{0x83, 0x0A, 0x00, 0x00, 0x00, 0x80, 0x02}, {0, 655360, 1, 1, 2, 2, 2, 2}},
        {{0x03, 0x0A, 0x00, 0x10, 0x00, 0x00, 0xFC}, {1024, 66060288, 1, 1, 2, 2, 2, 2}},
        {{0x38, 0x07, 0x80, 0x0C, 0x00, 0x10, 0x00}, {0xC80 / 4, 16384, 2, 4, 1, 1, 1, 3}},
        {{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFFFFFF / 4, 0xFFFFu * 1024u, 1, 1, 1, 1, 0, 0}},
    };
    for (const auto &c : mems) {
        const eisa_mem m = eisa_decode_mem(c.e);
        EXPECT_EQ(m.start_kb, c.m.start_kb);
        EXPECT_EQ(m.size_bytes, c.m.size_bytes);
        EXPECT_EQ(m.share, c.m.share);
        EXPECT_EQ(m.type, c.m.type);
        EXPECT_EQ(m.cache, c.m.cache);
        EXPECT_EQ(m.access, c.m.access);
        EXPECT_EQ(m.decode, c.m.decode);
        EXPECT_EQ(m.data_size, c.m.data_size);
    }

    const struct {
        uint8_t e[2];
        eisa_irq q;
    } irqs[] = {{{0x0E, 0}, {14, 1, 1}}, {{0x6A, 0}, {10, 2, 2}}, {{0x9F, 0}, {15, 1, 1}}};
    for (const auto &c : irqs) {
        const eisa_irq q = eisa_decode_irq(c.e);
        EXPECT_EQ(q.number, c.q.number);
        EXPECT_EQ(q.share, c.q.share);
        EXPECT_EQ(q.trigger, c.q.trigger);
    }

    const struct {
        uint8_t e[2];
        eisa_dma d;
    } dmas[] = {
        {{0x02, 0x00}, {2, 1, 1, 8, 1}},
        {{0x45, 0x24}, {5, 2, 3, 16, 2}},
        {{0x07, 0x38}, {7, 1, 4, 32, 3}},
        {{0xFF, 0x0C}, {7, 2, 1, 32, 4}},
    };
    for (const auto &c : dmas) {
        const eisa_dma d = eisa_decode_dma(c.e);
        EXPECT_EQ(d.channel, c.d.channel);
        EXPECT_EQ(d.share, c.d.share);
        EXPECT_EQ(d.timing, c.d.timing);
        EXPECT_EQ(d.xfer, c.d.xfer);
        EXPECT_EQ(d.xfer_count, c.d.xfer_count);
    }

    const struct {
        uint8_t e[3];
        eisa_port p;
    } ports[] = {{{0x07, 0xF0, 0x01}, {0x1F0, 1, 7}}, {{0x5F, 0x80, 0x5C}, {0x5C80, 2, 31}}};
    for (const auto &c : ports) {
        const eisa_port p = eisa_decode_port(c.e);
        EXPECT_EQ(p.addr, c.p.addr);
        EXPECT_EQ(p.share, c.p.share);
        EXPECT_EQ(p.size, c.p.size);
    }
}

TEST(EisaDecode, InitEntries)
{
    const struct {
        std::vector<uint8_t> e;
        size_t avail;
        int length;
        eisa_init v;
    } cases[] = {
        {{0x00, 0x84, 0x5C, 0x01}, 4, 4, {1, 1, 0x5C84, 0x01, 0}},
        {{0x84, 0x84, 0x5C, 0x01, 0xFE}, 5, 5, {2, 1, 0x5C84, 0x01, 0xFE}},
        {{0x01, 0x88, 0x5C, 0x34, 0x12}, 5, 5, {1, 2, 0x5C88, 0x1234, 0}},
        {{0x06, 0, 1, 0x78, 0x56, 0x34, 0x12, 0xFF, 0, 0, 0xFF}, 11, 11, {2, 3, 0x100, 0x12345678, 0xFF0000FF}},
        {{0x03, 0, 0}, 3, 0, {}},                                // access code 3 ends the list
        {{0x06, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 10, -1, {}},      // does not fit in what is left
    };
    for (const auto &c : cases) {
        eisa_init v{};
        EXPECT_EQ(eisa_decode_init(c.e.data(), c.avail, &v), c.length);
        if (c.length <= 0)
            continue;
        EXPECT_EQ(v.use_mask, c.v.use_mask);
        EXPECT_EQ(v.access, c.v.access);
        EXPECT_EQ(v.addr, c.v.addr);
        EXPECT_EQ(v.value, c.v.value);
        EXPECT_EQ(v.mask, c.v.mask);
    }
}

TEST(BoardRevDecode, EntryTexts)
{
    const struct {
        uint8_t e[6];
        int slot;
        const char *name, *cur;
    } cases[] = {
        {{6, 'S', 3, 0, 0, 0x22}, 3, "Slot 3", "B ver 5"},
        {{6, 'S', 'Y', 0, 0x70, 0x03}, 0, "System Board", "C ver 1"},
        {{6, 'R', 1, 0, 0x50, 0x1F}, 0, "Riser Board", "AL ver 1"},
        {{6, 'P', 2, 0, 0x10, 0x41}, 1, "Processor 2", "A ver 2"},
        {{6, 'M', 4, 0, 0x7F, 0xFF}, 7, "Memory 4", "AL ver 8"},
        {{6, 'X', '3', 0, 0x50, 0x00}, 5, "X3", "  ver 1"},
        {{6, 'X', 5, 0, 0xF1, 0x09}, 0, "X5", "J ver 1"},     // 0xF1 / 16 rounds toward zero
        {{6, 'Q', '0', 0, 0x80, 0x14}, -8, "Q0", "Z ver 1"},
    };
    for (const auto &c : cases) {
        const boardrev_entry e = boardrev_decode_entry(c.e);
        EXPECT_EQ(e.slot, c.slot) << c.name;
        EXPECT_STREQ(e.name, c.name);
        EXPECT_STREQ(e.cur, c.cur);
        EXPECT_STREQ(e.prev, "N/A");
    }
}

TEST(BoardRevDecode, DatesKeepTwoYearDigits)
{
    const struct {
        uint8_t b1, b2, b3;
        const char *text;
    } cases[] = {
        {0xEA, 0x4D, 0x19, "03/15/01"},   // year 101
        {0x49, 0x2C, 0x19, "11/02/00"},   // year 100
        {0xE0, 0xF0, 0x18, "12/07/99"},
        {0xFF, 0xFF, 0xFF, "15/31/27"},   // every field at its largest
    };
    for (const auto &c : cases) {
        boardrev_record r{};
        r.bytes[0] = 3;
        r.bytes[1] = c.b1;
        r.bytes[2] = c.b2;
        r.bytes[3] = c.b3;
        r.count = 4;
        char text[BOARDREV_DATE_LEN];
        boardrev_date_text(r, text);
        EXPECT_STREQ(text, c.text);
    }
}

// --- The step on the simulated EISA server ----------------------------------------

class EisaStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/eisa_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        profile_ = json::parse(read_file(fs::path(VSX_SOURCE_DIR) / "sim/profiles/server-eisa.json"), nullptr,
                               true, true);
        ASSERT_TRUE(profile_.is_object());
        slots_ = &profile_["crom"]["eisa"]["slots"];
    }
    void TearDown() override
    {
        clear_objects();
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        boardid_set_path(nullptr);
        fs::remove_all(dir_);
    }
    static void clear_objects()
    {
        while (void *p = queue_remove(&obj_list, QUEUE_HEAD))
            free_obj(static_cast<obj_rec *>(p));
    }

    // A fresh simulated server on the profile, the objects the step needs
    // before it, and the step itself.
    int run()
    {
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        delete vsx::set_platform_for_tests(nullptr);
        clear_objects();
        hwlib_reset();
        eisa_reset_for_tests();
        cpu_reset_for_tests();
        sinfo_reset_for_tests();
        misc_reset_for_tests();
        g_stdeq = stdeq_state{};
        agent_obj_set_dir((dir_ / "stdeq").string());
        g_stdeq.set_flag = -1;   // no system-partition probe
        g_stdeq.not_eisa = 0;
        fs::create_directories(agent_obj_dir());
        boardid_set_path((fs::path(VSX_SOURCE_DIR) / "sim/files/vdnbssa.txt").c_str());
        EXPECT_EQ(build_misc(), 0);
        EXPECT_EQ(build_sinfo(true), 0);
        return collect_eisa();
    }

    static obj_rec *obj(const std::string &name) { return agent_obj_find(name); }
    static item_desc *item(obj_rec *o, const char *name)
    {
        if (o == nullptr)
            return nullptr;
        item_desc *d = obj_items(o);
        for (uint32_t i = 0; i < o->item_count; ++i)
            if (std::strncmp(d[i].name, name, ITEM_NAME_MAX) == 0)
                return &d[i];
        return nullptr;
    }
    static std::string text(const std::string &o, const char *name)
    {
        item_desc *d = item(obj(o), name);
        return d != nullptr ? std::string(reinterpret_cast<const char *>(item_value(d)), strnlen(
                                  reinterpret_cast<const char *>(item_value(d)), d->size))
                            : "<missing " + o + ">";
    }
    static int64_t num(const std::string &o, const char *name)
    {
        item_desc *d = item(obj(o), name);
        if (d == nullptr)
            return -999999;
        const uint8_t *p = item_value(d);
        const uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        return d->type == ITEM_SIGNED ? static_cast<int64_t>(static_cast<int32_t>(v)) : static_cast<int64_t>(v);
    }
    static std::string raw(const std::string &o, const char *name)
    {
        item_desc *d = item(obj(o), name);
        return d != nullptr ? std::string(reinterpret_cast<const char *>(item_value(d)), d->length) : "";
    }

    fs::path dir_;
    json profile_;
    json *slots_ = nullptr;
};

TEST_F(EisaStep, PublishesTheServersConfiguration)
{
    // A free-form function that also claims memory and an interrupt.
    (*slots_)["6"]["functions"].push_back(
        {{"type", "OTH,DATA"}, {"memory", "00 00 00 10 00 01 00"}, {"irq", "05 00"}, {"freeform", "AA BB"}});
    ASSERT_EQ(run(), 0);

    uint8_t id[5];
    ASSERT_EQ(read_system_board_id(id), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(id), 3), "VDN");
    EXPECT_EQ(id[3], 0x0A);
    EXPECT_EQ(id[4], 0x01);
    EXPECT_STREQ(g_stdeq.board_id_text, "VDN0A01");

    // Slots: known boards by the database, the empty slot, the unknown board
    // named by the virtual board, the slots the map leaves out.
    const struct {
        const char *slot, *id, *name, *rev;
        int64_t type;
    } slots[] = {
        {"slot.0", "VDN0A01", "Varden ProServe 5000 System Board", "2.18", 6},
        {"slot.1", "VDN0B11", "Varden Dual Pentium III Xeon Processor Board", "2.18", 2},
        {"slot.2", "", "(Empty)", "0.00", 2},
        {"slot.3", "KRM7310", "Kormak FastPort 8 Serial Adapter", "1.10", 2},
        {"slot.6", "TSQ2010", "Tessary Remote Console Adapter", "2.18", 3},
    };
    for (const auto &s : slots) {
        EXPECT_EQ(text(s.slot, "vdnSeEisaSlotBoardId"), s.id) << s.slot;
        EXPECT_EQ(text(s.slot, "vdnSeEisaSlotBoardName"), s.name) << s.slot;
        EXPECT_EQ(text(s.slot, "vdnSeEisaSlotCfRev"), s.rev) << s.slot;
        EXPECT_EQ(num(s.slot, "vdnSeEisaSlotType"), s.type) << s.slot;
    }
    EXPECT_EQ(raw("slot.2", "vdnSeEisaSlotRaw"), std::string("\xFE\0\0\0\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(raw("slot.0", "vdnSeEisaSlotRaw"), std::string("\x00\x10\x32\x01\x3C\x5A\x08\x00\x58\x8E\x0A\x01", 12));
    EXPECT_EQ(obj("slot.7"), nullptr);   // the map has no slot 7
    EXPECT_EQ(obj("slot.16"), nullptr);  // the virtual board is not published

    // Functions, with the record after the items.
    EXPECT_EQ(text("func.0.0", "vdnSeEisaFunctType"), "MSD,DSKCTL;CTL");
    EXPECT_EQ(text("func.0.0", "vdnSeEisaFunctCfgRev"), "01.02");
    EXPECT_EQ(num("func.0.0", "vdnSeEisaFunctStatus"), 3);
    EXPECT_EQ(num("func.0.0", "vdnSeEisaFunctInfo"), 0x15);
    EXPECT_EQ(raw("func.0.0", "vdnSeEisaFunctSels").substr(0, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(num("func.0.5", "vdnSeEisaFunctStatus"), 2);   // disabled
    ASSERT_NE(obj("func.0.0"), nullptr);
    EXPECT_EQ(std::memcmp(obj_data(obj("func.0.0")) + 130 + 35, "MSD,DSKCTL;CTL", 14), 0);
    EXPECT_EQ(obj_data(obj("func.0.0"))[130 + 178], 0x0E);

    // One object per resource entry.
    EXPECT_EQ(num("mem.0.1.1", "vdnSeEisaMemStartAddr"), 1024);
    EXPECT_EQ(num("mem.0.1.1", "vdnSeEisaMemSize"), 66060288);
    EXPECT_EQ(obj("mem.0.1.2"), nullptr);
    EXPECT_EQ(num("irq.3.0.0", "vdnSeEisaIntNum"), 10);
    EXPECT_EQ(num("irq.3.0.0", "vdnSeEisaIntTrigger"), 2);
    EXPECT_EQ(num("dma.4.0.0", "vdnSeEisaDmaXfer"), 16);
    EXPECT_EQ(num("port.0.0.1", "vdnSeEisaPortAddr"), 0x3F6);
    EXPECT_EQ(obj("port.0.0.2"), nullptr);
    EXPECT_EQ(num("init.5.0.0", "vdnSeEisaInitMask"), 0xFE);
    EXPECT_EQ(num("init.5.0.1", "vdnSeEisaInitValue"), 0x1234);
    EXPECT_EQ(num("init.5.0.1", "vdnSeEisaInitAccess"), 2);
    EXPECT_EQ(obj("init.5.0.2"), nullptr);

    // Free-form data: the length byte and the data; nothing else of that
    // function even when other resource bits are set.
    EXPECT_EQ(raw("free.0.3", "vdnSeEisaFreeFormValue"), std::string("\x09\x01\x00\x28\x02\x00\x38\x03\x00\x30", 10));
    EXPECT_EQ(raw("free.6.1", "vdnSeEisaFreeFormValue"), "\x02\xAA\xBB");
    EXPECT_EQ(obj("mem.6.1.0"), nullptr);
    EXPECT_EQ(obj("irq.6.1.0"), nullptr);
    EXPECT_EQ(obj("port.6.1.0"), nullptr);

    // Board revisions: the dates, then one object per slot entry and per
    // further board of that slot.
    EXPECT_EQ(text("sinfo", "vdnSiCurRevDate"), "03/15/01");
    EXPECT_EQ(text("sinfo", "vdnSiPrevRevDate"), "11/02/00");
    const struct {
        const char *o, *id, *cur, *prev;
        int64_t slot, index;
    } revs[] = {
        {"boardrev.0.0", "System Board", "C ver 1", "B ver 1", 0, 0},
        {"boardrev.0.1", "Memory 1", "E ver 1", "N/A", 0, 1},
        {"boardrev.1.0", "Slot 1", "B ver 5", "B ver 1", 1, 0},
        {"boardrev.1.1", "Processor 1", "A ver 2", "A ver 1", 1, 1},
        {"boardrev.1.2", "Processor 2", "A ver 2", "N/A", 1, 2},
        {"boardrev.4.0", "Slot 4", "D ver 6", "N/A", 4, 0},
        {"boardrev.5.1", "X3", "B ver 1", "N/A", 5, 1},
    };
    for (const auto &r : revs) {
        EXPECT_EQ(text(r.o, "vdnSiBoardRevId"), r.id) << r.o;
        EXPECT_EQ(text(r.o, "vdnSiBoardRevCur"), r.cur) << r.o;
        EXPECT_EQ(text(r.o, "vdnSiBoardRevPrev"), r.prev) << r.o;
        EXPECT_EQ(num(r.o, "vdnSiBoardRevSlotIndex"), r.slot) << r.o;
        EXPECT_EQ(num(r.o, "vdnSiBoardRevIndex"), r.index) << r.o;
    }
    EXPECT_EQ(obj("boardrev.7.0"), nullptr);   // a processor on a slot without a slot entry

    // Processors from the "CPU" texts, and the product name (the ROM's
    // product record wins over the database).
    EXPECT_EQ(num("cpu.0", "vdnSeCpuSlot"), 1);
    EXPECT_EQ(text("sinfo", "vdnSiProductName"), "VarServer 5500");

    // The files are written as the objects stand.
    EXPECT_TRUE(fs::exists(fs::path(agent_obj_dir()) / "slot.2"));
    EXPECT_TRUE(fs::exists(fs::path(agent_obj_dir()) / "boardrev.1.2"));
}

TEST_F(EisaStep, ProductNameFromTheDatabaseWithoutTheRomRecord)
{
    profile_["firmware"]["sit"].erase("product_name");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(text("sinfo", "vdnSiProductName"), "Varden ProServe 5000 Dual Processor");
}

TEST_F(EisaStep, WithoutAPreviousRecordEveryPreviousRevisionIsNotAvailable)
{
    json &functions = (*slots_)["0"]["functions"];
    functions.erase(functions.size() - 1);   // the "OTH,PREREV" record
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(text("sinfo", "vdnSiCurRevDate"), "03/15/01");
    EXPECT_EQ(text("sinfo", "vdnSiPrevRevDate"), "N/A");
    EXPECT_EQ(text("boardrev.0.0", "vdnSiBoardRevPrev"), "N/A");
    EXPECT_EQ(text("boardrev.1.1", "vdnSiBoardRevPrev"), "N/A");
}

TEST_F(EisaStep, CountsBeyondTheirRecordsStayInside)
{
    // A slot map whose length byte claims more than the record and whose
    // entries name indexes beyond the map.
    (*slots_)["0"]["functions"][2] = {{"hex", hex_of([] {
                                           std::vector<uint8_t> r(320, 0x1F);
                                           r[34] = 0x41;
                                           std::memcpy(&r[35], "SYS,ISA;MAP\0", 12);
                                           r[115] = 0xFF;
                                           r[116] = r[119] = r[120] = 0x00;   // slots 1, 4 and 5
                                           return r;
                                       }())}};
    // The revision records of slot 0 make way for those of slot 4 below.
    json &board = (*slots_)["0"]["functions"];
    board.erase(7);
    board.erase(6);
    // Every list says another entry follows, to the end of the record.
    std::vector<uint8_t> full(320, 0xFF);
    full[34] = 0x3F;
    std::memcpy(&full[35], "OTH,FULL\0", 9);
    // Initialisation entries of 11 bytes (double word with mask) to byte 319.
    std::vector<uint8_t> inits(320, 0x86);
    inits[34] = 0x21;
    std::memcpy(&inits[35], "OTH,INIT\0", 9);
    // A revision record whose length byte runs past the record and whose
    // entries have length 0.
    std::vector<uint8_t> rev(320, 0x00);
    rev[34] = 0x41;
    std::memcpy(&rev[35], "OTH,CURREV\0", 11);
    rev[115] = 0xFF;
    rev[116] = 0xEA;
    rev[117] = 0x4D;
    rev[118] = 0x19;
    // A previous record too short for its date.
    std::vector<uint8_t> prev(320, 0x00);
    prev[34] = 0x41;
    std::memcpy(&prev[35], "OTH,PREREV\0", 11);
    prev[115] = 0x01;
    (*slots_)["4"]["functions"] = {{{"hex", hex_of(full)}}, {{"hex", hex_of(inits)}}, {{"hex", hex_of(rev)}},
                                   {{"hex", hex_of(prev)}}};
    // More functions reported than the ROM answers.
    (*slots_)["5"]["dh"] = 255;
    ASSERT_EQ(run(), 0);

    EXPECT_NE(obj("mem.4.0.8"), nullptr);
    EXPECT_EQ(obj("mem.4.0.9"), nullptr);
    EXPECT_NE(obj("irq.4.0.6"), nullptr);
    EXPECT_EQ(obj("irq.4.0.7"), nullptr);
    EXPECT_NE(obj("dma.4.0.3"), nullptr);
    EXPECT_EQ(obj("dma.4.0.4"), nullptr);
    EXPECT_NE(obj("port.4.0.19"), nullptr);
    EXPECT_EQ(obj("port.4.0.20"), nullptr);
    EXPECT_EQ(obj("init.4.0.0"), nullptr);   // 0xFF: access code 3 ends the list
    EXPECT_NE(obj("init.4.1.4"), nullptr);   // five entries of 11 bytes from 260
    EXPECT_EQ(obj("init.4.1.5"), nullptr);   // the sixth would run past byte 319
    EXPECT_EQ(num("init.4.1.4", "vdnSeEisaInitMask"), 0x86868686);

    EXPECT_EQ(raw("free.4.2", "vdnSeEisaFreeFormValue").size(), 205u);
    EXPECT_EQ(text("sinfo", "vdnSiCurRevDate"), "03/15/01");
    EXPECT_EQ(text("sinfo", "vdnSiPrevRevDate"), "N/A");
    EXPECT_EQ(obj("boardrev.0.0"), nullptr);

    EXPECT_NE(obj("func.5.0"), nullptr);
    EXPECT_EQ(obj("func.5.1"), nullptr);
    EXPECT_EQ(num("slot.1", "vdnSeEisaSlotType"), 2);
}

}  // namespace
