// The SCSI agent's computations over reply bytes and kernel texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scsi.h"
#include "scsi_cmd.h"

namespace {

// Feeds hand-made reply bytes, /proc/scsi/scsi text and lspci dumps to the SCSI agent's parsing
// and conversion functions and compares the results with fixed numbers. The cases mostly sit in
// tables, with the input or a case name in the failure text. The log parameter tests build their
// input with one shared page builder, then vary the received size or the declared length to try
// the two limits separately. Each test sets up its own input, so the tests can run in any order;
// within the service hours test the calls must keep their order, because the object remembers a
// base.
TEST(ScsiCapacity, MegabytesOfLastBlockAndLength)
{
    // The product needs more than 32 bits: 2^20 blocks of 4096 bytes is 2^32 bytes, which gives
    // 4096 MB. The last block number is multiplied as it is, without adding one, so 0xFFFFFFFF at
    // 512 bytes gives 2097151 and not 2097152. Results above the int32_t range stop at 2147483647.
    const struct {
        uint32_t lba, block;
        int32_t mb;
    } cases[] = {
        {17783239, 512, 17783239 / 2048},
        {17783239, 0, 0},
        {1u << 20, 4096, 4096},
        {2048000, 520, static_cast<int32_t>((uint64_t{2048000} * 520) >> 20)},
        {0xFFFFFFFF, 512, 2097151},
        {0xFFFFFFFF, 1u << 21, 2147483647},  // 8 PiB: the largest number
        {1000, 1u << 21, 2000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(capacity_mb(c.lba, c.block), c.mb) << c.lba << " x " << c.block;
}

// A log page of the given parameters (code, value bytes) and page length.
std::vector<uint8_t> page(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> &params, int length = -1)
{
    // Four bytes of page header come first; only the length in bytes 2 and 3 is filled in, high
    // byte first.
    std::vector<uint8_t> p(4, 0);
    for (const auto &[code, value] : params) {
        p.push_back(static_cast<uint8_t>(code >> 8));
        p.push_back(static_cast<uint8_t>(code));
        p.push_back(0);
        // The value length is a single byte, so a value passed in here must stay below 256 bytes.
        p.push_back(static_cast<uint8_t>(value.size()));
        p.insert(p.end(), value.begin(), value.end());
    }
    // The page length leaves out its own four header bytes: one parameter with a 1-byte value
    // makes a 9-byte page with length 5. A length of 0 or more replaces the computed one, which
    // lets a test declare more or less than the page holds.
    const size_t l = length < 0 ? p.size() - 4 : static_cast<size_t>(length);
    p[2] = static_cast<uint8_t>(l >> 8);
    p[3] = static_cast<uint8_t>(l);
    return p;
}

TEST(ScsiLogParam, ValueByLength)
{
    // Values of 1 to 4 bytes are read high byte first, and a set top bit makes the result
    // negative. Of 8 bytes only the upper four count, so 9 in the lower half reads as 0; 5 bytes
    // also give 0.
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t value;
    } cases[] = {
        {"1 byte", {0x7F}, 0x7F},
        {"2 bytes", {0x01, 0x02}, 0x0102},
        {"3 bytes", {0x01, 0x02, 0x03}, 0x010203},
        {"4 bytes", {0x81, 0x02, 0x03, 0x04}, static_cast<int32_t>(0x81020304)},
        {"5 bytes", {1, 2, 3, 4, 5}, 0},
        {"8 bytes, the upper half", {0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}, 2},
        {"8 bytes below 2^32", {0, 0, 0, 0, 0, 0, 0, 9}, 0},
    };
    for (const auto &c : cases) {
        // Parameter 2 stands in front so that the walk has to step over a whole parameter, header
        // and value, to reach number 5.
        const auto p = page({{0x0002, {0xAA}}, {0x0005, c.bytes}});
        EXPECT_EQ(log_param_value(p.data(), p.size(), 5), c.value) << c.name;
    }
    const auto p = page({{0x0101, {0x04}}});
    // Only the low byte of the code takes part in the match.
    EXPECT_EQ(log_param_value(p.data(), p.size(), 1), 4) << "code 0x0101 matches parameter 1";
    EXPECT_EQ(log_param_value(p.data(), p.size(), 3), -1) << "missing";
}

TEST(ScsiLogParam, NothingPastTheBytesReceived)
{
    // L 0xFFFF on a short page: the walk stops at the bytes received.
    auto p = page({{0x0002, {0x01}}}, 0xFFFF);
    EXPECT_EQ(log_param_value(p.data(), p.size(), 2), 1);
    EXPECT_EQ(log_param_value(p.data(), p.size(), 9), -1);
    // A value length running past the end is no value.
    p = page({{0x0003, {1, 2, 3, 4}}});
    // The value ends at byte 12 but only 10 bytes are passed, so the parameter is found and still
    // gives -1.
    EXPECT_EQ(log_param_value(p.data(), p.size() - 2, 3), -1);
    // L shorter than the parameters: the later ones are not seen.
    p = page({{0x0002, {1}}, {0x0003, {2}}}, 5);
    // Length 5 covers exactly the first parameter, 4 header bytes and 1 value byte.
    EXPECT_EQ(log_param_value(p.data(), p.size(), 2), 1);
    EXPECT_EQ(log_param_value(p.data(), p.size(), 3), -1);
}

TEST(ScsiLogParam, CounterAdd)
{
    EXPECT_EQ(counter_add(3, 4), 7);
    // A total of -1 stays -1 whatever is added, while an addend of -1 leaves a good total
    // unchanged.
    EXPECT_EQ(counter_add(-1, 4), -1);
    EXPECT_EQ(counter_add(3, -1), 3);
}

TEST(ScsiTape, ConditionBits)
{
    // Bit 0 turns repl to 2, and bit 1 or bit 2 turns req to 2; otherwise each becomes 3. The
    // condition is 2 only when none of these bits is set.
    const struct {
        uint8_t v;
        int32_t condition, repl, req;
    } cases[] = {{0, 2, 3, 3}, {1, 3, 2, 3}, {2, 3, 3, 2}, {4, 3, 3, 2}, {6, 3, 3, 2}};
    for (const auto &c : cases) {
        int32_t cond = 2, repl = 1, req = 1;
        tape_condition_bits(c.v, cond, repl, req);
        EXPECT_EQ(cond, c.condition) << int(c.v);
        EXPECT_EQ(repl, c.repl) << int(c.v);
        EXPECT_EQ(req, c.req) << int(c.v);
    }
}

TEST(ScsiTape, TypeByProductThenVendorPage)
{
    auto name = [](const char *t) {
        // The buffer is static, so each call overwrites the text of the one before; use the
        // pointer before calling again. Short names are padded with blanks to 24 characters.
        static char n[25];
        std::memset(n, ' ', 24);
        std::memcpy(n, t, std::min<size_t>(std::strlen(t), 24));
        n[24] = 0;
        return n;
    };
    // A known product decides the type by itself, even with a blank vendor page name.
    EXPECT_EQ(scsi_tape_type("SDX-500C", name("")), 15);
    EXPECT_EQ(scsi_tape_type("SDX-400CX", name("")), 14);
    EXPECT_EQ(scsi_tape_type("4326XX", name("20/40GB DAT DRV")), 16) << "the product ends at its blank";
    EXPECT_EQ(scsi_tape_type("X", name("AIT 35, LVD")), 14) << "AIT 35 comes first";
    EXPECT_EQ(scsi_tape_type("X", name("100GB SDLT DRV")), 19);
    EXPECT_EQ(scsi_tape_type("X", name("something else")), 1);
}

TEST(ScsiDiscovery, ModelCodes)
{
    // The whole 32-bit id is compared, vendor in the low half. Byte order matters: 0x10448E58 is
    // model 2, but 0x1044588E falls back to 1, as unknown ids do.
    const struct {
        uint32_t id;
        int model;
    } cases[] = {{0x00011000, 4}, {0x00031000, 6}, {0x000F1000, 8}, {0x000A1000, 11}, {0x000B1000, 11},
                 {0x000C1000, 10}, {0x10448E58, 2}, {0x31448E58, 5}, {0x00809005, 12}, {0x00C09005, 12},
                 {0x1044588E, 1}, {0x0000588E, 1}, {0x12345678, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(scsi_model_code(c.id), c.model) << std::hex << c.id;
}

// A fixed answer in place of a real slot look-up, so the rows do not depend on the machine.
int slot_seven(int, int)
{
    return 7;
}

TEST(ScsiDiscovery, LspciRows)
{
    const std::string text =
        "00:0c.0 SCSI storage controller: LSI Logic 53c895\n"
        "00: 00 10 0c 00 07 00 00 02 02 00 00 01 00 00 00 00\n"
        "10: 01 3c 00 00 00 90 ff f4 00 80 ff f4 00 00 00 00\n"
        "20: 00 00 00 00 00 00 00 00 00 00 00 00 8e 58 00 41\n"
        "\n"
        "00:0d.1 SCSI storage controller: Adaptec\n"
        "00: 05 90 80 00 07 00 00 02 02 00 00 01 00 00 00 00\n"
        "10: 00 00 ff f4 00 00 00 00 00 00 00 00 00 00 00 00\n"
        "00:0e.0 IDE interface: other\n"
        "00: 66 11 11 02 07 00 00 02 02 00 00 01 00 00 00 00\n";
    // The bytes of the dump are little-endian: "00 10 0c 00" is id 0x000C1000, hence model 10. The
    // IDE device is left out.
    const auto rows = parse_lspci(text, slot_seven);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].device, 0x0C);
    EXPECT_EQ(rows[0].model, 10);
    // The register holds 0x3C01; its low bit marks I/O space and is not part of the address.
    EXPECT_EQ(rows[0].io_base, 0x3C00u);
    EXPECT_EQ(rows[0].slot, 7);
    EXPECT_EQ(rows[1].function, 1);
    EXPECT_EQ(rows[1].model, 12);
    EXPECT_EQ(rows[1].io_base, 0u) << "a memory BAR gives no I/O base";
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "00:01.0 SCSI storage controller: x\n00: 00 10 0c 00\n10: 01 30 00 00\n";
    EXPECT_EQ(parse_lspci(many, slot_seven).size(), 32u) << "the table holds 32 adapters";
}

TEST(ScsiDiscovery, ProcScsiScsi)
{
    const std::string long_word(70, 'W');
    const std::string text =
        "Attached devices:\n"
        "  Vendor: STRAY    Model: BEFORE HOST      Rev: 0001\n"
        "  Type:   Direct-Access                    ANSI  SCSI revision: 02\n"
        "Host: scsi0 Channel: 00 Id: 00 Lun: 00\n"
        "  Vendor: SEAGATE  Model: ST39102LW        Rev: 0004\n"
        "  Type:   Direct-Access                    ANSI  SCSI revision: 02\n"
        "Host: scsi0 Channel: 00 Id: 04 Lun: 00\n"
        "  Vendor: TOSHIBA  Model: CD-ROM XM-6702B  Rev: 1017\n"
        "  Type:   CD-ROM                           ANSI  SCSI revision: 02\n"
        "Host: scsi12 Channel: 01 Id: 09 Lun: 00\n"
        "  Vendor: QUANTUM  Model: ATLAS 10K        Rev: UCG0\n"
        "  Type:   Direct-Access                    ANSI  SCSI revision: 03\n"
        "Host: scsi1 Channel: 00 Id: 05 Lun: 01\n"
        "  Vendor: " + long_word + "\n"
        "  Type:   Sequential-Access                ANSI  SCSI revision: 02\n";
    // The lines before the first Host line make no entry, and the CD-ROM uses up no disk letter,
    // so the next disk is sdb.
    const auto list = parse_proc_scsi(text);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].device, "/dev/sda");
    EXPECT_EQ(list[0].vendor, "SEAGATE");
    EXPECT_EQ(list[0].model, "ST39102LW");
    EXPECT_EQ(list[0].rev, "0004");
    EXPECT_EQ(list[1].device, "") << "a CD-ROM gets no node";
    EXPECT_EQ(list[2].host, "scsi12");
    EXPECT_EQ(list[2].device, "/dev/sdb");
    EXPECT_EQ(list[2].channel, 1);
    // "09" must be read as decimal; as octal it would not be a valid number.
    EXPECT_EQ(list[2].id, 9);
    EXPECT_EQ(list[2].model, "ATLAS") << "cut at its first blank, as the INQUIRY texts are";
    EXPECT_EQ(list[3].device, "/dev/st0");
    EXPECT_EQ(list[3].lun, 1);
    EXPECT_LE(list[3].vendor.size(), 8u);
}

// Nodes are named for the first 26 disks and 32 tapes only: the rest stay
// in the list without a node, so no mark past the tables is ever set.
TEST(ScsiDiscovery, ProcScsiScsiNodesStopAtTheMarkTables)
{
    const struct {
        const char *type;
        int listed, named;
        std::string first, last;
    } cases[] = {
        {"Direct-Access", 27, 26, "/dev/sda", "/dev/sdz"},
        {"Sequential-Access", 33, 32, "/dev/st0", "/dev/st31"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::string text = "Attached devices:\n";
        // Fifteen ids go to each host, so every entry has its own address: number 26 is host 1, id
        // 11.
        for (int i = 0; i < c.listed; ++i)
            text += "Host: scsi" + std::to_string(i / 15) + " Channel: 00 Id: " + std::to_string(i % 15) +
                    " Lun: 00\n  Vendor: VARDEN   Model: D" + std::to_string(i) + "   Rev: 0001\n  Type:   " + c.type +
                    "    ANSI  SCSI revision: 02\n";
        const auto list = parse_proc_scsi(text);
        ASSERT_EQ(list.size(), static_cast<size_t>(c.listed));
        int named = 0;
        for (const auto &n : list)
            named += !n.device.empty();
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(list.front().device, c.first);
        EXPECT_EQ(list[c.named - 1].device, c.last);
        EXPECT_EQ(list.back().device, "");
    }
}

TEST(ScsiDisk, ServiceHoursBaseAfterTheClockWentBack)
{
    // One object serves all calls, since the base it keeps is what is being checked.
    service_hours h;
    const std::time_t start = 1000000;
    EXPECT_EQ(h.next(start, start + 3 * 3600), 3);
    EXPECT_EQ(h.next(start, start + 5 * 3600), 5);
    // The hours drop from 5 to 2, which adds the base: 1193048. The later drop from 4 to 1 does
    // not add it a second time.
    EXPECT_EQ(h.next(start, start + 2 * 3600), 2 + 1193046) << "the clock set back";
    EXPECT_EQ(h.next(start, start + 4 * 3600), 4 + 1193046) << "the base stays";
    EXPECT_EQ(h.next(start, start + 1 * 3600), 1 + 1193046) << "set once only";
}

TEST(ScsiRollup, Rule)
{
    // An empty list counts as 2. A 4 wins wherever it stands, and a 3 without a 4 gives 1, not 3.
    EXPECT_EQ(scsi_rollup({}), 2);
    EXPECT_EQ(scsi_rollup({2, 2}), 2);
    EXPECT_EQ(scsi_rollup({2, 3}), 1);
    EXPECT_EQ(scsi_rollup({3, 4, 2}), 4);
    EXPECT_EQ(scsi_rollup({4, 3}), 4);
}

}  // namespace
