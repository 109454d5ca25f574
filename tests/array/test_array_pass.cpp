// The array controller command interface over a capturing platform: the
// exact request bytes of every command on both drivers, the vrqif result
// rules, a failed vdnarray request leaving the buffer alone, and an unknown
// command sending nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "array_pass.h"
#include "capture_platform.h"

namespace {

// Sends array controller commands through ArrayPassthrough while a CapturePlatform takes the
// driver's place, then compares what arrived with bytes built by hand. The command table feeds
// both the xra block test and the vrqif request test, so one row states what each driver must
// receive for the same call. The fixture installs the platform and gives it the command lengths;
// each test first picks the driver type, which outlives the test and is put back in TearDown. The
// other tests cover return values, stderr text, failed requests and unknown codes.
struct CommandCase {
    const char *name;
    uint8_t code;
    uint32_t length;
    uint8_t unit;
    uint32_t block;
    // vrqif: CDB bytes 0 and 1, the block in CDB bytes 2 to 5, request byte 9.
    uint8_t cdb0, cdb1;
    // Differs from block in one row: RET_PERF_INFO is called with 0x100, which the xra block
    // carries, while the CDB must hold 0.
    uint32_t cdb_block;
    uint8_t byte9;
};

// The shift binds tighter than the or, so this is 0x20 | 0x80 = 0xA0. On vrqif CapturePlatform
// reads the top two bits back and fills the buffer with a reply just for this direction; kTo,
// 0x60, leaves it alone.
constexpr uint8_t kFrom = 0x20 | 2 << 6;  // attribute 4, data from the controller
constexpr uint8_t kTo = 0x20 | 1 << 6;    // attribute 4, data to the controller

// Rows that share a code, such as the two for ID_PDRIVE, must share a length too, because
// length_of returns the first match.
const CommandCase kCommands[] = {
    {"ID_LDRIVE", ID_LDRIVE, 512, 5, 0, 0x26, 5, 0, kFrom},
    {"ID_CTLR", ID_CTLR, 512, 0, 0, 0x26, 0, 0, kFrom},
    {"SENSE_LDRIVE_STAT", SENSE_LDRIVE_STAT, 1024, 31, 0, 0x26, 31, 0, kFrom},
    {"ID_PDRIVE legacy", ID_PDRIVE, 128, 0, 0x0D000000, 0x26, 0, 0x0D000000, kFrom},
    {"ID_PDRIVE extended", ID_PDRIVE, 128, 0, 0xFF000000, 0x26, 0, 0xFF000000, kFrom},
    {"BLINK_PDRIVE", BLINK_PDRIVE, 512, 0, 0, 0x27, 0, 0, kTo},
    {"SENSE_BLINK_PDRIVE", SENSE_BLINK_PDRIVE, 512, 0, 0, 0x26, 0, 0, kTo},
    {"SENSE_CONFIG", SENSE_CONFIG, 512, 7, 0, 0x26, 7, 0, kFrom},
    {"SENSE_BUS_PARM", SENSE_BUS_PARM, 536, 0, 3, 0x26, 0, 3, kFrom},
    {"SENSE_SUBSYS_INFO", SENSE_SUBSYS_INFO, 512, 0, 0, 0x26, 0, 0, kFrom},
    {"SENSE_RED_CNTL_PARM", SENSE_RED_CNTL_PARM, 512, 0, 0, 0x26, 0, 0, kFrom},
    {"RET_PHYS_STAT page A", RET_PHYS_STAT, 256, 0, 0x83000200, 0x26, 0, 0x83000200, kFrom},
    {"RET_PHYS_STAT page B", RET_PHYS_STAT, 256, 0, 0x03010200, 0x26, 0, 0x03010200, kFrom},
    {"RET_MP_THRESH", RET_MP_THRESH, 160, 0, 0x02000000, 0x26, 0, 0x02000000, kFrom},
    {"RET_THRESH_VIOL", RET_THRESH_VIOL, 256, 0, 0, 0x26, 0, 0, kFrom},
    {"RET_MP_CNTL", RET_MP_CNTL, 212, 0, 0x81000000, 0x26, 0, 0x81000000, kFrom},
    {"START_PERF_MON", START_PERF_MON, 8792, 0, 0, 0x27, 0, 0, kFrom},
    {"RET_PERF_INFO (block only on vdnarray)", RET_PERF_INFO, 8792, 0, 0x100, 0x26, 0, 0, kFrom},
    {"STOP_PERF_MON", STOP_PERF_MON, 8792, 0, 0, 0x27, 0, 0, kFrom},
    {"RET_POSTED_WRITE_STAT", RET_POSTED_WRITE_STAT, 512, 0, 0, 0x26, 0, 0, kFrom},
};

// Must agree with the length passed to ArrayPassthrough: the platform copies that many bytes out
// of the xra block and, on success, writes that many back into it.
uint32_t length_of(uint8_t code)
{
    for (const CommandCase &c : kCommands)
        if (c.code == code)
            return c.length;
    return 0;
}

class ArrayPass : public ::testing::Test {
protected:
    // Declared before scope, so it is destroyed after it: the previous platform is back in place
    // before this one goes away.
    CapturePlatform pf;
    PlatformScope scope{&pf};
    // Calling an empty std::function throws, so the length lookup has to be set before the first
    // xra request.
    void SetUp() override { pf.xra_length = length_of; }
    void TearDown() override { array_set_driver_type(ARRAY_DRIVER_XRA); }
};

// Byte i is i * 7 + 1 modulo 256: 1, 8, 15 and so on. As 7 is odd, the values repeat only after
// 256 bytes, so data shifted by less than that no longer matches.
std::string pattern(uint32_t length)
{
    std::string s(length, '\0');
    for (uint32_t i = 0; i < length; ++i)
        s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

TEST_F(ArrayPass, VdnarrayBlockOfEveryCommand)
{
    array_set_driver_type(ARRAY_DRIVER_XRA);
    for (const CommandCase &c : kCommands) {
        SCOPED_TRACE(c.name);
        // The platform appends to this list, so without clearing it requests[0] would still be the
        // first row's.
        pf.requests.clear();
        std::string buffer = pattern(c.length);
        ASSERT_EQ(ArrayPassthrough(3, c.code, buffer.data(), c.length, c.unit, c.block), 0);
        ASSERT_EQ(pf.requests.size(), 1u);
        const CapturedRequest &r = pf.requests[0];
        // A literal, since comparing with XRAPASSTHRU would still pass if the header's number
        // changed.
        EXPECT_EQ(r.number, 0x28282929u);
        EXPECT_TRUE(r.block_in_low_memory) << "length + 1296 bytes of low memory";
        std::string head(272, '\0');
        head[0] = static_cast<char>(c.code);
        // The unit goes out with bit 7 set: unit 5 becomes 0x85 and unit 31 becomes 0x9F.
        head[2] = static_cast<char>(c.unit | 0x80);
        std::memcpy(head.data() + 4, &c.block, 4);  // host byte order
        EXPECT_EQ(r.head, head);
        // The pattern is built afresh because a successful call overwrites buffer with the reply,
        // here all zeros. The platform records the block before it answers.
        EXPECT_EQ(r.data, pattern(c.length) + std::string(1024, '\0')) << "the caller's buffer, then zeros";
    }
}

TEST_F(ArrayPass, VrqifRequestOfEveryCommand)
{
    array_set_driver_type(ARRAY_DRIVER_VRQIF);
    for (const CommandCase &c : kCommands) {
        SCOPED_TRACE(c.name);
        pf.requests.clear();
        std::string buffer = pattern(c.length);
        // The result is not checked here: a zeroed reply counts as an error for some commands, as
        // VrqifResultRules shows for a missing block size.
        ArrayPassthrough(3, c.code, buffer.data(), c.length, c.unit, c.block);
        ASSERT_EQ(pf.requests.size(), 1u);
        const CapturedRequest &r = pf.requests[0];
        EXPECT_EQ(r.number, 0xC054420Bu);
        ASSERT_EQ(r.head.size(), 84u);
        std::string expect(84, '\0');
        expect[8] = 10;
        expect[9] = static_cast<char>(c.byte9);
        // Block and length are big-endian in the CDB, unlike the host order of the xra block: a
        // length of 8792, 0x2258, gives 0x22 in byte 7 and 0x58 in byte 8. Bytes 9 to 15 have no
        // initialiser and are zero.
        const uint8_t cdb[16] = {c.cdb0,
                                 c.cdb1,
                                 static_cast<uint8_t>(c.cdb_block >> 24),
                                 static_cast<uint8_t>(c.cdb_block >> 16),
                                 static_cast<uint8_t>(c.cdb_block >> 8),
                                 static_cast<uint8_t>(c.cdb_block),
                                 c.code,
                                 static_cast<uint8_t>(c.length >> 8),
                                 static_cast<uint8_t>(c.length)};
        std::memcpy(expect.data() + 12, cdb, sizeof cdb);
        // The same length again, this time low byte first: 8792 gives 0x58, then 0x22.
        expect[76] = static_cast<char>(c.length);
        expect[77] = static_cast<char>(c.length >> 8);
        // The address cannot be known beforehand, so it is taken from the captured request; the
        // low memory check below covers it instead.
        std::memcpy(expect.data() + 80, r.head.data() + 80, 4);  // the buffer's address
        EXPECT_EQ(r.head, expect);
        EXPECT_TRUE(r.block_in_low_memory) << "the buffer is low memory of the command's length";
        EXPECT_EQ(r.data, pattern(c.length)) << "the driver reads the caller's buffer";
    }
}

// Result rules on vrqif: the request's result, the command status and the
// reply decide; "status = %d" only for two commands.
TEST_F(ArrayPass, VrqifResultRules)
{
    struct Case {
        const char *name;
        uint8_t code;
        int request_result;
        uint16_t status;
        // Replies with embedded zeros are built with an explicit length, as a plain literal would
        // end at the first zero. ID_LDRIVE looks for its block size in bytes 0 and 1, ID_PDRIVE in
        // bytes 2 and 3, so nonzero bytes elsewhere do not help.
        std::string reply;
        int expect;
        const char *message;
    } cases[] = {
        {"ID_LDRIVE fails", ID_LDRIVE, -1, 0, "", -1, "status = -1\n"},
        {"ID_LDRIVE empty reply", ID_LDRIVE, 0, 0, std::string("\0\0\1", 3), 99, ""},
        {"ID_LDRIVE with a block size", ID_LDRIVE, 0, 0, std::string("\0\2", 2), 0, ""},
        {"ID_CTLR fails", ID_CTLR, -1, 0, "", -1, ""},
        {"ID_CTLR", ID_CTLR, 0, 5, "", 0, ""},
        {"SENSE_LDRIVE_STAT fails", SENSE_LDRIVE_STAT, -1, 0, "", -1, "status = -1\n"},
        {"SENSE_LDRIVE_STAT", SENSE_LDRIVE_STAT, 0, 3, "", 0, ""},
        {"ID_PDRIVE no block size", ID_PDRIVE, 0, 0, std::string("\1\1\0\0", 4), -1, ""},
        {"ID_PDRIVE", ID_PDRIVE, 0, 0, std::string("\0\0\0\2", 4), 0, ""},
        {"ID_PDRIVE fails", ID_PDRIVE, -1, 0, std::string("\0\0\0\2", 4), -1, ""},
        {"BLINK_PDRIVE fails and says so not", BLINK_PDRIVE, -1, 0, "", 0, ""},
        {"SENSE_BLINK_PDRIVE fails and says so not", SENSE_BLINK_PDRIVE, -1, 0, "", 0, ""},
        {"SENSE_CONFIG fails", SENSE_CONFIG, -5, 0, "", -1, ""},
        {"RET_PHYS_STAT fails", RET_PHYS_STAT, -1, 0, "", -1, ""},
        {"START_PERF_MON status", START_PERF_MON, 0, 1, "", -1, ""},
        {"RET_PERF_INFO status", RET_PERF_INFO, 0, 2, "", -1, ""},
        {"STOP_PERF_MON", STOP_PERF_MON, 0, 0, "", 0, ""},
        {"SENSE_BUS_PARM result", SENSE_BUS_PARM, -1, 0, "", -1, ""},
    };
    array_set_driver_type(ARRAY_DRIVER_VRQIF);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pf.result = c.request_result;
        pf.status = c.status;
        // Replaces the reply an earlier row may have left for the same code.
        pf.replies[c.code] = c.reply;
        std::vector<char> buffer(length_of(c.code));
        // Capture spans just the call, so the comparison is with the exact text, and an empty
        // message means nothing may be printed.
        testing::internal::CaptureStderr();
        const int r = ArrayPassthrough(3, c.code, buffer.data(), static_cast<uint32_t>(buffer.size()), 0, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(r, c.expect);
    }
}

TEST_F(ArrayPass, FailedVdnarrayRequestLeavesTheBuffer)
{
    array_set_driver_type(ARRAY_DRIVER_XRA);
    // The reply is in place before the failing call, so the later success differs from it in the
    // request's result alone.
    pf.replies[ID_CTLR] = std::string(512, 'R');
    pf.result = -1;
    std::string buffer = pattern(512);
    EXPECT_EQ(ArrayPassthrough(3, ID_CTLR, buffer.data(), 512, 0, 0), -1);
    EXPECT_EQ(buffer, pattern(512));
    pf.result = 0;
    EXPECT_EQ(ArrayPassthrough(3, ID_CTLR, buffer.data(), 512, 0, 0), 0);
    EXPECT_EQ(buffer, std::string(512, 'R'));
}

TEST_F(ArrayPass, UnknownCommandIsNotSentOnVrqif)
{
    array_set_driver_type(ARRAY_DRIVER_VRQIF);
    std::string buffer(512, 'x');
    for (uint8_t code : {uint8_t{0x00}, uint8_t{0x13}, uint8_t{0xA1}, uint8_t{0xFF}})
        EXPECT_LT(ArrayPassthrough(3, code, buffer.data(), 512, 0, 0), 0) << int(code);
    // Checked after the loop, so a request sent for any of the four codes would show up here.
    EXPECT_TRUE(pf.requests.empty());
    EXPECT_EQ(buffer, std::string(512, 'x'));
}

}  // namespace
