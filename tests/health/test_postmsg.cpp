// POST error messages: the code-to-text table, the objects published at
// start-up from the simulated NVRAM variable "VXHPMS", and the SET that
// clears the codes.
#include <map>

#include "envmond_fixture.h"
#include "postmsg.h"

namespace {

using envmond_test::EnvmondTest;
namespace fs = std::filesystem;

// The POST error texts as the ROM's documentation lists them.
const std::map<int, std::string> kPostTexts = {
    {4, "101-ROM Error"},
    {5, "101-I/O ROM Error"},
    {6, "102-System Board Failure"},
    {7, "162-System Options Not Set"},
    {9, "163-Time & Date Not Set"},
    {10, "164-Memory Size Error"},
    {11, "201-Memory Error"},
    {12, "203-Memory Address Error"},
    {13, "301-Keyboard Error or Test Fixture Installed"},
    {14, "301-Keyboard Error"},
    {15, "303-Keyboard Controller Error"},
    {16, "304-Keyboard or System Unit Error"},
    {17, "402-Monochrome Adapter Failure"},
    {18, "501-Display Adapter Failure"},
    {19, "601-Diskette Controller Error"},
    {20, "605-Diskette Drive Type Error"},
    {21, "1780-Disk 0 Failure"},
    {22, "1781-Disk 1 Failure"},
    {23, "1782-Disk Controller Failure"},
    {24, "1790-Disk 0 Error"},
    {25, "1791-Disk 1 Error"},
    {27, "Network Server Mode Active and No Keyboard Attached"},
    {39, "205-Cache Memory Error"},
    {40, "207-Invalid Memory Configuration- Check SIMM Installation"},
    {41, "208-Invalid Memory Speed- Check SIMM Installation"},
    {45, "401-Parallel Port 1 Address Assignment Conflict"},
    {46, "402-Parallel Port 2 Address Assignment Conflict"},
    {47, "403-Parallel Port 3 Address Assignment Conflict"},
    {52, "611-Primary  Floppy Port Address Assignment  Conflict"},
    {53, "612-Secondary Floppy Port Address Assignment Conflict"},
    {55, "702-A coprocessor has been detected that is not reported in CMOS"},
    {56, "703-CMOS reports a coprocessor that has not been detected"},
    {59, "1151-Comm Port 1 Address Assignment Conflict"},
    {60, "1152-Comm Port 2, 3, or 4 Address Assignment Conflict"},
    {61, "1771-Primary Disk Port Address  Assignment Conflict "},
    {62, "1772-Secondary Disk Port Address Assignment Conflict"},
    {64, "1792-Secondary Disk Controller Failure"},
    {65, "1793-Secondary Controller or Disk Failure"},
    {66, "170-EISA Expansion Device Not Responding"},
    {67, "172-EISA Configuration Nonvolatile Memory Invalid "},
    {68, "173-EISA Slot ID Mismatch"},
    {69, "174-EISA Configuration/Slot Mismatch, Device Not Found"},
    {70, "175-EISA Configuration/Slot Mismatch, Device Found"},
    {71, "176-Slot with Not Readable ID Yields Valid ID"},
    {72, "177-Configuration Not Complete"},
    {73, "178-Processor Configuration Invalid"},
    {74, "1730-Fixed Disk 0 does not support DMA Mode"},
    {75, "1731-Fixed Disk 1 does not support DMA Mode"},
    {76, "1740-Fixed Disk 0 failed Set Block Mode command"},
    {77, "1741-Fixed Disk 1 failed Set Block Mode command"},
    {78, "1750-Fixed Disk 0 failed Identify command"},
    {79, "1751-Fixed Disk 1 failed Identify command"},
    {80, "1760-Fixed Disk 0 does not support Block Mode"},
    {81, "1761-Fixed Disk 1 does not support Block Mode"},
    {82, "1773-Primary Fixed Disk Port Assignment Conflict "},
    {83, "1783-Corvex Drive Array Controller Failure"},
    {84, "1784-Drive Array Drive Failure, Physical Drive "},
    {85, "1785-Drive Array not Configured"},
    {86, "1786-Drive Array Recovery Needed"},
    {87, "1787-Drive Array Operating in Interim Recovery Mode"},
    {88, "1788-Incorrect Drive Replaced"},
    {89, "1789-Drive Not Responding, Physical Drive "},
    {90, "1778-Drive Array resuming Automatic Data Recovery process"},
    {91, "1779-Drive Array Controller detects replacement drives"},
    {92, "1792-Drive Array Reports Valid Data Found in Array Accelerator"},
    {93, "1793-Drive Array Array Accelerator Battery Depleted - Data Lost"},
    {94, "1794-Drive Array Array Accelerator Battery Charge Low"},
    {95, "1795-Drive Array Array Accelerator Configuration Error"},
    {96, "1796-Drive Array Array Accelerator Not Responding"},
    {97, "1797-Drive Array Array Accelerator Read Error Occurred"},
    {98, "1798-Drive Array Array Accelerator Write Error Occurred"},
    {99, "1799-Drive Array Drive(s) Disabled due to A.A. Data Loss"},
    {100, "1776-Drive Array - SCSI Port Termination Error"},
    {101, "1777-Drive Array - External Teramont Drive Subsystem Error"},
    {177, "206-Cache Controller Error"},
    {178, "179-System Revision Mismatch"},
    {179, "213-System Processor Not Installed"},
    {180, "212-System Processor Failed/Mapped out"},
    {181, "104- ASR Timer Failure"},
    {182, "1600- Node Sentinel/R Failure"},
    {183, "A Critical Error occurred prior to this power-up"},
    {184, "A Correctable Memory Error occurred prior to this power-up"},
    {185, "1610- Temperature violation detected. Waiting for system to cool"},
    {186, "1611-Fan failure detected"},
    {187, "211-Cache Switch Set Incorrectly"},
};

// Walks from -1 to 256, one step beyond a byte on both sides, so the gaps in the table and the
// codes outside it are checked along with the listed rows.
TEST(PostTable, EveryCodeRowByRow)
{
    // A std::map silently drops a second row with the same key, so the size check catches a code
    // that was entered twice or lost.
    ASSERT_EQ(kPostTexts.size(), 85u);
    for (int code = -1; code <= 256; ++code) {
        const auto it = kPostTexts.find(code);
        EXPECT_EQ(post_message_text(code), it == kPostTexts.end() ? std::string() : it->second) << "code " << code;
    }
    // EXPECT_STREQ tells a null pointer from an empty string. Code 8 lies in a gap between 7 and
    // 9, and 200 lies past the last row; both must give a real, empty string.
    EXPECT_STREQ(post_message_text(8), "");
    EXPECT_STREQ(post_message_text(200), "");
}

// Shared by the start-up table and the clear tests. Its readers go to the registry files and not
// to the objects in memory, so they show what was really published.
class Post : public EnvmondTest {
protected:
    // Starts the agent with VXHPMS holding codes, nine hex bytes, or with the variable removed
    // when codes is null. Call it through ASSERT_NO_FATAL_FAILURE, or a failed start would not
    // stop the calling test.
    void start_with(const char *codes)
    {
        if (codes != nullptr)
            profile_["nvram"]["VXHPMS"] = codes;
        else
            profile_["nvram"].erase("VXHPMS");
        // Traps would be mailed from here; the end-to-end tests count them.
        set_trap_flag(-1);
        // The profile is complete before start. The health object is then made ahead of the POST
        // objects, whose condition the tests expect in slot SLOT_POST and in health/health as soon
        // as init_postmsg returns.
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(init_health_object(), 0);
        ASSERT_EQ(init_postmsg(), 0);
    }
    // The codes item of health/postmsg_cond as its file holds it.
    std::vector<uint8_t> codes_item() const
    {
        obj_rec *obj = read_obj_file((registry() / "postmsg_cond").c_str());
        // An empty result stands for an unreadable file. It can't match an expected item, since
        // those are all nine bytes long.
        if (obj == nullptr)
            return {};
        const item_desc *item = agent_item_of(obj, 1);
        // Copied out before free_obj releases the record that the bytes are read from.
        std::vector<uint8_t> bytes(item_value(item), item_value(item) + item->length);
        free_obj(obj);
        return bytes;
    }
    // The message objects: position from 1 to code and text, from the files.
    std::map<int, std::pair<int32_t, std::string>> messages() const
    {
        std::map<int, std::pair<int32_t, std::string>> out;
        // One possible object for each of the nine bytes. A zero byte has no file and is skipped,
        // so the keys keep their gaps: "08 00 C8" gives keys 1 and 3.
        for (int n = 1; n <= 9; ++n) {
            const fs::path path = registry() / ("postmsg." + std::to_string(n));
            if (!fs::exists(path))
                continue;
            obj_rec *obj = read_obj_file(path.c_str());
            // Fatal assertions can be used only in functions returning void, so a null record is
            // reported here and then skipped by hand.
            EXPECT_NE(obj, nullptr);
            if (obj == nullptr)
                continue;
            EXPECT_EQ(agent_get_int(obj, 0), n) << "index of postmsg." << n;
            out[n] = {agent_get_int(obj, 1), agent_get_text(obj, 2)};
            free_obj(obj);
        }
        return out;
    }
};

using Messages = std::map<int, std::pair<int32_t, std::string>>;
// One start-up and what it must publish. The item and the messages are listed separately because a
// zero byte appears in the item but yields no message object.
struct StartCase {
    const char *name;
    const char *codes;   // VXHPMS; null: not defined
    // Event log presence put into the profile; with 1 the codes in VXHPMS are not published.
    uint32_t event_log;
    // 1 when no codes are taken (variable not defined, or event log present), 2 when all nine
    // bytes are zero, 3 when at least one code is set, with or without a text.
    int32_t condition;
    std::vector<uint8_t> item;
    Messages messages;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure;
// without it the struct would be dumped as raw bytes.
void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

class PostStartUp : public Post, public ::testing::WithParamInterface<StartCase> {};

// The condition, the codes item, the message objects, slot 5 and the
// roll-up after the start-up.
TEST_P(PostStartUp, PublishesTheCodes)
{
    const StartCase &c = GetParam();
    // Must come before start_with, which starts the agent on the profile as it stands then.
    profile_["event_log"]["present"] = c.event_log;
    ASSERT_NO_FATAL_FAILURE(start_with(c.codes));
    EXPECT_EQ(file_int("postmsg_cond", 0), c.condition);
    EXPECT_EQ(codes_item(), c.item);
    EXPECT_EQ(messages(), c.messages);
    // Nothing but init_postmsg has run since the health object was made, so the slot and the
    // overall condition both equal the POST condition.
    EXPECT_EQ(health_slot_value(SLOT_POST), c.condition);
    EXPECT_EQ(file_int("health", 0), c.condition);
}

// Expected both for nine zero bytes and for the two cases that take no codes: the item keeps its
// full length and is zero-filled.
const std::vector<uint8_t> kNoCodes(9, 0);
// The strings are hex and the messages decimal: BA is 186, C8 is 200 and B7 is 183. Byte position
// 0 becomes postmsg.1, so a code in the last byte becomes postmsg.9. Codes 8 and 200 have no text,
// yet they still get an object with an empty one and still raise the condition to 3. The closing
// lambda supplies the test names, which may hold only letters, digits and underscores and must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Table, PostStartUp,
    ::testing::Values(
        StartCase{"NoErrors", "00 00 00 00 00 00 00 00 00", 0, 2, kNoCodes, {}},
        StartCase{"TwoCodes", "04 BA 00 00 00 00 00 00 00", 0, 3, {4, 0xBA, 0, 0, 0, 0, 0, 0, 0},
                  {{1, {4, "101-ROM Error"}}, {2, {186, "1611-Fan failure detected"}}}},
        // Codes after a zero byte stay in the item.
        StartCase{"CodesWithoutTextAndAGap", "08 00 C8 00 00 00 00 00 00", 0, 3, {8, 0, 200, 0, 0, 0, 0, 0, 0},
                  {{1, {8, ""}}, {3, {200, ""}}}},
        StartCase{"LastPosition", "00 00 00 00 00 00 00 00 B7", 0, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0xB7},
                  {{9, {183, "A Critical Error occurred prior to this power-up"}}}},
        StartCase{"VariableNotDefined", nullptr, 0, 1, kNoCodes, {}},
        StartCase{"EventLogPresent", "04 BA 00 00 00 00 00 00 00", 1, 1, kNoCodes, {}}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// The clear with codes at positions 0 and 2: NVRAM zeroed, every message
// object gone from the list and the registry, the condition and slot 5 ok.
TEST_F(Post, ClearRemovesEveryMessage)
{
    // The zero between the two codes matters: a clear that stopped at the first zero byte would
    // leave postmsg.3 behind.
    ASSERT_NO_FATAL_FAILURE(start_with("04 00 BA 00 00 00 00 00 00"));
    ASSERT_EQ(messages().size(), 2u);
    // Confirms the roll-up starts at 3, so that the 2 expected later is a change made by the
    // clear.
    ASSERT_EQ(file_int("health", 0), 3);

    // The SET carries a single byte although the item holds nine. It acts as a request to clear;
    // its value is not stored, as the item reads back as zeros.
    ASSERT_EQ(apply_set("health/postmsg_cond", 1, {0x01}), 0);
    EXPECT_EQ(state()["crom"]["nvram"]["VXHPMS"], "00 00 00 00 00 00 00 00 00");
    EXPECT_TRUE(messages().empty());
    // messages() looks at files only, so the object list needs its own check at every position.
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(agent_obj_find("postmsg." + std::to_string(n)), nullptr) << n;
    EXPECT_EQ(file_int("postmsg_cond", 0), 2);
    EXPECT_EQ(codes_item(), std::vector<uint8_t>(9, 0));
    EXPECT_EQ(health_slot_value(SLOT_POST), 2);
    EXPECT_EQ(file_int("health", 0), 2);
}

// An NVRAM write that fails refuses the clear and leaves everything.
TEST_F(Post, ClearRefusedWhenNvramCannotBeWritten)
{
    // The crom failure is planted after the start, because the start-up itself has to read the
    // codes from NVRAM.
    ASSERT_NO_FATAL_FAILURE(start_with("04 BA 00 00 00 00 00 00 00"));
    nlohmann::json doc = state();
    doc["crom"]["fail"] = 1;
    // The whole state document is written back, so the other simulated values survive. The
    // temporary stream closes at the end of the statement, which puts the text on disk before the
    // SET runs.
    std::ofstream(dir_ / "state/state.json") << doc.dump();

    // Clearing NVRAM has to succeed before anything is removed; otherwise the registry would show
    // no errors while the codes were still stored, and they would return at the next start.
    EXPECT_EQ(apply_set("health/postmsg_cond", 1, {0x00}), -1);
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_EQ(file_int("postmsg_cond", 0), 3);
    EXPECT_EQ(file_int("health", 0), 3);
    EXPECT_EQ(codes_item()[1], 0xBA);
}

}  // namespace
