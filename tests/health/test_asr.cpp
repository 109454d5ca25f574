// Automatic server recovery on the simulated server: the NVRAM number
// parse, the condition, the settings of the first poll and their mappings,
// the status query, the fixed values without the timer, the texts read on
// every poll, trap 6025, and the SET hook of every read-write item with its
// NVRAM writes, casr requests and daemon commands.
#include <map>
#include <optional>

#include "asr.h"
#include "envmond_fixture.h"

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;
using envmond_test::read_text;
namespace fs = std::filesystem;
using nlohmann::json;

// ----------------------------------------------------------------- pure parts

TEST(AsrNumber, DecimalTextBounded)
{
    // The length travels apart from the text, so a case can offer fewer bytes than the string
    // holds: "123" with length 2 has to give 12, and "5" with length 0 has no digit to read and
    // gives -1.
    struct Case {
        std::string text;
        size_t length;
        int32_t number;
    };
    const Case cases[] = {
        {"0", 1, 0},
        {"2", 1, 2},
        {"12abc", 5, 12},
        {"123", 2, 12},              // only the length returned counts
        {"7\0009", 3, 7},           // the value ends at a NUL
        {"abc", 3, -1},
        {" 5", 2, -1},               // the first character must be a digit
        {"-1", 2, -1},
        {"", 0, -1},
        {"5", 0, -1},
        {"2147483647", 10, INT32_MAX},
        {"2147483648", 10, INT32_MAX},   // saturates instead of overflowing
        {std::string(600, '9'), 600, INT32_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(asr_nvram_number(c.text.data(), c.length), c.number) << '"' << c.text << "\" " << c.length;
    // A null pointer gives -1 even when the length claims three bytes.
    EXPECT_EQ(asr_nvram_number(nullptr, 3), -1);
}

// Status is looked at first: ASR_OTHER and ASR_NOT_AVAILABLE give 1 whatever the rest says. After
// that the reset setting decides: 1 gives 1, 2 and 4 give 2, and only 3 compares count with limit.
// ASR_DISABLED does not change the result, as the rows with reset 3 and 4 show.
TEST(AsrCondition, ByStatusResetCountAndLimit)
{
    struct Case {
        int32_t status, reset, count, limit, condition;
    };
    // With reset 3 and limit 3, a count of 2 gives 3, while 3 and 4 both give 4, so reaching the
    // limit is already the worst condition. The last row has count 0 and limit 0, which also
    // counts as reached. A count of 5 over limit 3 does not matter when reset is 4.
    const Case cases[] = {
        {ASR_OTHER, 4, 0, 3, 1},          {ASR_NOT_AVAILABLE, 4, 0, 3, 1}, {ASR_ENABLED, 1, 0, 3, 1},
        {ASR_ENABLED, 2, 0, 3, 2},        {ASR_DISABLED, 4, 5, 3, 2},      {ASR_ENABLED, 3, 2, 3, 3},
        {ASR_ENABLED, 3, 3, 3, 4},        {ASR_ENABLED, 3, 4, 3, 4},       {ASR_DISABLED, 3, 0, 0, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(asr_condition(c.status, c.reset, c.count, c.limit), c.condition)
            << c.status << " " << c.reset << " " << c.count << " " << c.limit;
}

// ----------------------------------------------------------------- the group

// The items of health/asr by id: numbers as decimal text, texts in quotes.
using Items = std::map<uint16_t, std::string>;
// items() reads these ids with agent_get_text and all others with agent_get_int. A new text item
// has to be added here, or its expected value would be compared with a number.
constexpr uint16_t TEXT_ITEMS[] = {10, 13, 17};

// A test first edits profile_ and state_, then calls start_and_poll(), then reads the results back
// through items(), written() and the logs. The order matters because start() writes both documents
// to disk; later edits to profile_ do not reach the running simulated server, and inject() is the
// way to change NVRAM between polls.
class Asr : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        // The group keeps the settings of its first poll in process-wide state. Without a reset on
        // both sides, a test would see the settings of the one before it.
        asr_reset();
    }
    void TearDown() override
    {
        asr_reset();
        EnvmondTest::TearDown();
    }

    // Must come before start(). Passing nullopt removes the variable from the profile, which is a
    // different case from an empty text.
    void nvram(const std::string &name, const std::optional<std::string> &text)
    {
        if (text)
            profile_["nvram"][name] = {{"text", *text}};
        else
            profile_["nvram"].erase(name);
    }
    void without_casr()
    {
        // Only the node's name leaves the list; the profile's asr section stays, so what the tests
        // see comes from the missing node and not from missing values.
        json &nodes = profile_["health_driver"]["nodes"];
        nodes.erase(std::remove(nodes.begin(), nodes.end(), "casr"), nodes.end());
    }
    // The simulated server, health/health and the first poll.
    void start_and_poll()
    {
        // A fatal assertion inside start() returns only from start() itself. The wrapper makes
        // this helper stop as well, and the tests wrap start_and_poll() for the same reason.
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(init_health_object(), 0);
        ASSERT_EQ(poll_asr(), 0);
    }
    // Reads the file in the registry directory and not the object in memory, so a comparison also
    // proves that the poll wrote its values out. An unreadable file gives an empty map, which
    // fails against any expected table.
    Items items() const
    {
        Items out;
        obj_rec *obj = read_obj_file((registry() / "asr").c_str());
        if (obj == nullptr)
            return out;
        // Ids run from 0 to 18, the 19 items that the first test expects in item_count.
        for (uint16_t id = 0; id < 19; ++id) {
            const bool text = std::find(std::begin(TEXT_ITEMS), std::end(TEXT_ITEMS), id) != std::end(TEXT_ITEMS);
            // The quotes keep an empty text, shown as "", apart from an item that is missing
            // altogether.
            out[id] = text ? '"' + std::string(agent_get_text(obj, id)) + '"' : std::to_string(agent_get_int(obj, id));
        }
        free_obj(obj);
        return out;
    }
    // Reads the whole file again on each call. An id that is not in the map gives an empty string
    // here and no exception.
    std::string item(uint16_t id) const { return items()[id]; }
    // An NVRAM variable as the agent wrote it (hex), "" when it wrote none.
    std::string written(const std::string &name) const
    {
        // state() parses without exceptions, so a missing or broken state file yields a value that
        // is not an object and ends up as "none written".
        const json doc = state();
        if (!doc.is_object() || !doc.contains("crom") || !doc["crom"].contains("nvram") ||
            !doc["crom"]["nvram"].contains(name))
            return "";
        // Expects the hex string left by an agent write. A variable placed by inject() as an
        // object with a "text" key would make this conversion throw.
        return doc["crom"]["nvram"][name].get<std::string>();
    }
    // A log that does not exist yet reads as empty text, so a count of zero lines needs no special
    // case.
    std::string commands() const { return read_text(dir_ / "state/commands.log"); }
    // Goes through both phases: a refusal by the check is returned at once, and only an accepted
    // check is followed by the commit.
    int set_int(uint16_t id, int32_t value) { return apply_set("health/asr", id, int_bytes(value)); }
    int set_text(uint16_t id, const std::string &text)
    {
        // The bytes go without a terminating NUL, so the length of the SET is the number of
        // characters, and an empty text is a SET of length 0.
        return apply_set("health/asr", id, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

// The bundled server: an enabled timer, restart by reset, the numbers of
// its information block; bytes 120-123 hold the condition.
TEST_F(Asr, FirstPollOfTheBundledServer)
{
    ASSERT_NO_FATAL_FAILURE(start_and_poll());
    // Item 14, the condition, is 2 because item 5, the reset setting, is 4; the count of 0 and the
    // limit of 3 play no part then.
    const Items expected = {{0, "4"},  {1, "1"},  {2, "0"},    {3, "10"},  {4, "3180"}, {5, "4"},  {6, "3"},
                            {7, "3"},  {8, "0"},  {9, "2"},    {10, "\"\""}, {11, "1"}, {12, "9600"},
                            {13, "\"\""}, {14, "2"}, {15, "2"}, {16, "2"},  {17, "\"\""}, {18, "2"}};
    EXPECT_EQ(items(), expected);
    obj_rec *obj = agent_obj_find("asr");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->data_size, 196u);
    EXPECT_EQ(obj->item_count, 19u);
    int32_t condition = 0;
    // The value is copied out because the object's data is a run of bytes; reading it through an
    // int32_t pointer would depend on alignment and aliasing.
    std::memcpy(&condition, obj_data(obj) + 120, sizeof condition);
    EXPECT_EQ(condition, 2);
    // The same condition has to arrive in three places: the group's own object, its slot, and item
    // 0 of the health file.
    EXPECT_EQ(health_slot_value(SLOT_ASR), 2);
    EXPECT_EQ(file_int("health", 0), 2);
}

// One NVRAM variable changed from the bundled server's, and the item it
// gives.
struct SettingCase {
    const char *name;
    const char *variable;
    std::optional<std::string> text;   // nullopt: not defined
    uint16_t item;
    std::string value;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// message; without it the structure would be dumped as raw bytes. The PrintTo functions further
// down serve the same end.
void PrintTo(const SettingCase &c, std::ostream *os)
{
    *os << c.name;
}
class AsrSetting : public Asr, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(AsrSetting, MapsTheVariable)
{
    const SettingCase &c = GetParam();
    // Only one variable differs from the bundled profile, so the item checked can have changed for
    // no other reason.
    nvram(c.variable, c.text);
    ASSERT_NO_FATAL_FAILURE(start_and_poll());
    EXPECT_EQ(item(c.item), c.value);
}

// Limit and count are taken as a signed low byte, and a negative one becomes 0. "200" is 0xC8, or
// -56, so 0 is shown; "300" is 0x12C, whose low byte 0x2C is 44. The huge count saturates to
// 0x7FFFFFFF, whose low byte 0xFF is -1, so again 0. Single-choice settings show 1 for a missing
// or unknown value, while comm port and baud rate show 0. "01" works like "1" for dial-in because
// it is parsed as a number.
INSTANTIATE_TEST_SUITE_P(
    Table, AsrSetting,
    ::testing::Values(
        SettingCase{"ResetOff", "VXHRST", "0", 5, "2"}, SettingCase{"ResetRestart", "VXHRST", "1", 5, "3"},
        SettingCase{"ResetOtherByte", "VXHRST", "7", 5, "1"}, SettingCase{"ResetMissing", "VXHRST", std::nullopt, 5, "1"},
        SettingCase{"RebootOff", "VXHBOS", "0", 6, "2"}, SettingCase{"RebootOther", "VXHBOS", "x", 6, "1"},
        SettingCase{"LimitNumber", "VXHRLM", "12", 7, "12"},
        SettingCase{"LimitSignedByteNegative", "VXHRLM", "200", 7, "0"},   // byte 0xC8
        SettingCase{"LimitNotANumber", "VXHRLM", "-3", 7, "0"},
        SettingCase{"CountLowByte", "VXHRCN", "300", 8, "44"},             // byte 0x2C
        SettingCase{"CountHuge", "VXHRCN", "99999999999999", 8, "0"},
        SettingCase{"PagerOn", "VXHPGN", "1", 9, "3"}, SettingCase{"PagerMissing", "VXHPGN", std::nullopt, 9, "1"},
        SettingCase{"CommPortTwo", "VXHCOM", "1", 11, "2"},
        SettingCase{"CommPortUnknown", "VXHCOM", "x", 11, "0"},
        SettingCase{"Baud300", "VXHBPS", "0", 12, "300"}, SettingCase{"Baud1200", "VXHBPS", "1", 12, "1200"},
        SettingCase{"Baud2400", "VXHBPS", "2", 12, "2400"}, SettingCase{"Baud4800", "VXHBPS", "3", 12, "4800"},
        SettingCase{"BaudOther", "VXHBPS", "5", 12, "0"}, SettingCase{"BaudMissing", "VXHBPS", std::nullopt, 12, "0"},
        SettingCase{"DialInOn", "VXHDIS", "1", 15, "3"}, SettingCase{"DialInOther", "VXHDIS", "2", 15, "1"},
        SettingCase{"DialInNumberText", "VXHDIS", "01", 15, "3"},
        SettingCase{"DialOutOn", "VXHDOS", "1", 16, "3"},
        SettingCase{"DialOutMissing", "VXHDOS", std::nullopt, 16, "1"},
        SettingCase{"NetworkOn", "VXHNET", "1", 18, "3"}, SettingCase{"NetworkOther", "VXHNET", "x", 18, "1"},
        SettingCase{"PagerNumber", "VXHPNM", "5551234", 10, "\"5551234\""},
        SettingCase{"PagerNumberCut", "VXHPNM", std::string(70, '7'), 10, '"' + std::string(59, '7') + '"'},
        SettingCase{"PagerMessage", "VXHMSG", "911#", 13, "\"911#\""},
        SettingCase{"PagerMessageEightOfTen", "VXHMSG", "1234567890", 13, "\"12345678\""},
        SettingCase{"DialOutNumber", "VXHDON", "5550000", 17, "\"5550000\""}),
    [](const ::testing::TestParamInfo<SettingCase> &info) { return std::string(info.param.name); });

// The status query from the casr words and ccsm flag 54.
struct StatusCase {
    const char *name;
    std::optional<int> status_word;   // nullopt: casr absent
    int state_word;
    int flag_54;
    const char *fault;                // a casr fault injected before the start, or ""
    int32_t status;
};
void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}
class AsrStatus : public Asr, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(AsrStatus, FromTheTimer)
{
    const StatusCase &c = GetParam();
    // An absent word takes the whole node away; it does not store some special status value.
    if (c.status_word)
        profile_["asr"]["status"] = *c.status_word;
    else
        without_casr();
    profile_["asr"]["state"] = c.state_word;
    profile_["csm"]["flag_54"] = c.flag_54;
    // start() writes a state file only when state_ is not null, so the cases without a fault begin
    // with no saved state at all.
    if (*c.fault != '\0')
        state_ = {{"casr", {{"fail", {{c.fault, 100}}}}}};
    ASSERT_NO_FATAL_FAILURE(start_and_poll());
    EXPECT_EQ(item(0), std::to_string(c.status));
    // Asking directly after the poll has to give the same answer as the item the poll stored.
    EXPECT_EQ(asr_status_query(), c.status);
}

// The rows fix the order of the tests. A missing node or a failing status word gives 2, and -1
// gives 1. Status word 0 gives 3 even with flag 54 set and state 1. With another status word, flag
// 54 gives 4 though the state is 0; without the flag, state 1 gives 4, state 2 gives 3 and a
// failing state word gives 2.
INSTANTIATE_TEST_SUITE_P(Table, AsrStatus,
                         ::testing::Values(StatusCase{"CasrAbsent", std::nullopt, 1, 0, "", 2},
                                           StatusCase{"StatusWordFails", 1, 1, 0, "6", 2},
                                           StatusCase{"StatusWordUnknown", -1, 1, 0, "", 1},
                                           StatusCase{"StatusWordOff", 0, 1, 1, "", 3},
                                           StatusCase{"Flag54", 1, 0, 1, "", 4},
                                           StatusCase{"StateEnabled", 1, 1, 0, "", 4},
                                           StatusCase{"StateOther", 7, 2, 0, "", 3},
                                           StatusCase{"StateWordFails", 1, 1, 0, "9", 2}),
                         [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

// Without casr: the fixed values whatever NVRAM holds, condition 1 into
// slot 2, and no status SET.
TEST_F(Asr, FixedValuesWithoutTheTimer)
{
    // The variables set below would all show if NVRAM were read: the reset setting would be 3 and
    // the count 2, with three texts that are not empty.
    without_casr();
    nvram("VXHRST", "1");
    nvram("VXHRCN", "2");
    nvram("VXHPNM", "5551234");
    nvram("VXHMSG", "911");
    nvram("VXHDON", "5550000");
    ASSERT_NO_FATAL_FAILURE(start_and_poll());
    const Items expected = {{0, "2"},  {1, "0"},  {2, "0"},  {3, "0"},     {4, "0"},  {5, "1"},     {6, "1"},
                            {7, "0"},  {8, "0"},  {9, "1"},  {10, "\"\""}, {11, "0"}, {12, "0"},    {13, "\"\""},
                            {14, "1"}, {15, "1"}, {16, "1"}, {17, "\"\""}, {18, "1"}};
    EXPECT_EQ(items(), expected);
    EXPECT_EQ(health_slot_value(SLOT_ASR), 1);
    for (int32_t value : {ASR_DISABLED, ASR_ENABLED})
        EXPECT_EQ(set_int(0, value), -1) << value;
    // The switch function is called directly as well, so the refusal does not rest on the SET hook
    // alone.
    EXPECT_EQ(asr_switch(ASR_ENABLED), -1);
    EXPECT_EQ(written("VXHSTS"), "");
    // The refused SETs must also leave the stored items as the first poll wrote them.
    EXPECT_EQ(items(), expected);
}

// The condition from reset, count and limit, reported into slot 2.
struct ConditionCase {
    const char *name;
    const char *reset, *count, *limit;
    int status_word;
    int32_t condition;
};
void PrintTo(const ConditionCase &c, std::ostream *os)
{
    *os << c.name;
}
class AsrConditionPoll : public Asr, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(AsrConditionPoll, IntoSlotTwo)
{
    const ConditionCase &c = GetParam();
    nvram("VXHRST", c.reset);
    nvram("VXHRCN", c.count);
    nvram("VXHRLM", c.limit);
    profile_["asr"]["status"] = c.status_word;
    // The flag is process-wide; EnvmondTest::TearDown() sets it back to 0.
    set_trap_flag(-1);
    ASSERT_NO_FATAL_FAILURE(start_and_poll());
    EXPECT_EQ(item(14), std::to_string(c.condition));
    EXPECT_EQ(health_slot_value(SLOT_ASR), c.condition);
    EXPECT_EQ(file_int("health", 0), c.condition);
}

// VXHRST "1" becomes reset setting 3, the one that compares the numbers: 2 of 3 gives condition 3,
// and 3 of 3 gives 4. The same 3 of 3 gives only 2 with VXHRST "0" or "4". Status word -1 yields
// status 1 and so condition 1, while a timer that is switched off still gives 3.
INSTANTIATE_TEST_SUITE_P(Table, AsrConditionPoll,
                         ::testing::Values(ConditionCase{"RestartBelowLimit", "1", "2", "3", 1, 3},
                                           ConditionCase{"RestartAtLimit", "1", "3", "3", 1, 4},
                                           ConditionCase{"ResetOff", "0", "3", "3", 1, 2},
                                           ConditionCase{"Reset", "4", "3", "3", 1, 2},
                                           ConditionCase{"ResetOther", "9", "0", "3", 1, 1},
                                           ConditionCase{"StatusUnknown", "1", "3", "3", -1, 1},
                                           ConditionCase{"TimerOff", "1", "0", "3", 0, 3}),
                         [](const ::testing::TestParamInfo<ConditionCase> &info) {
                             return std::string(info.param.name);
                         });

// Settings are read once; the three texts on every poll; the object is
// written only when its bytes changed.
TEST_F(Asr, TextsFollowNvramSettingsStayCached)
{
    ASSERT_NO_FATAL_FAILURE(start_and_poll());
    // With the file gone, any write by the next poll would bring it back, which makes the absence
    // of a write visible.
    fs::remove(registry() / "asr");
    ASSERT_EQ(poll_asr(), 0);
    EXPECT_FALSE(fs::exists(registry() / "asr")) << "nothing changed, nothing written";

    // One text and two settings change together. The text alone alters the object's bytes and
    // brings the file back; the two settings must not come along with it.
    inject([](json &doc) {
        doc["crom"]["nvram"]["VXHPNM"] = {{"text", "5551234"}};
        doc["crom"]["nvram"]["VXHRST"] = {{"text", "1"}};
        doc["crom"]["nvram"]["VXHBPS"] = {{"text", "0"}};
    });
    ASSERT_EQ(poll_asr(), 0);
    ASSERT_TRUE(fs::exists(registry() / "asr"));
    EXPECT_EQ(item(10), "\"5551234\"");
    EXPECT_EQ(item(5), "4") << "the reset setting is the one of the first poll";
    EXPECT_EQ(item(12), "9600");
    // Had the new reset setting been picked up, it would be 3, and count 0 under limit 3 would
    // give condition 3 here.
    EXPECT_EQ(item(14), "2");
}

// Trap 6025: once, at the first poll, when the ROM counts a restart.
TEST_F(Asr, RecoveredTrapOnceWhenCounted)
{
    for (const char *count : {"0", "2"}) {
        SCOPED_TRACE(count);
        // Makes the poll below a first poll again, since the trap is tied to the first one. The
        // objects left from the previous round are dropped too.
        asr_reset();
        delete_obj(&obj_list, nullptr, 0);
        nvram("VXHRCN", count);
        // The queue of pending traps is process-wide, so the test compares the difference and not
        // the absolute count.
        const int before = pending_trap_count();
        ASSERT_NO_FATAL_FAILURE(start_and_poll());
        // Together with the poll inside start_and_poll() this makes four polls, and the trap may
        // still be counted only once.
        for (int poll = 0; poll < 3; ++poll)
            ASSERT_EQ(poll_asr(), 0);
        EXPECT_EQ(pending_trap_count() - before, std::string(count) == "0" ? 0 : 1);
        // start() opens the devices again in the next round, and TearDown() would close them only
        // after the whole loop.
        close_health_devices();
        ev_close_for_tests();
    }
}

// --------------------------------------------------------------------- SETs

// One SET on the bundled server with some NVRAM variables changed first.
struct SetCase {
    const char *name;
    std::map<std::string, std::string> nvram;   // texts before the start
    json asr;                                     // laid over the profile's asr section
    uint16_t item;
    // An empty optional selects the text below, so a numeric SET of 0 stays distinct from a text
    // SET.
    std::optional<int32_t> number;                // the value: a number, else text
    std::string text;
    int rc;
    // Holds the bytes of the variable in hex, so the character '1' appears as 31. A variable left
    // out of the map is not checked, whereas one mapped to "" must not have been written.
    std::map<std::string, std::string> writes;    // NVRAM afterwards (hex; "" none written)
    Items shown;                                  // items afterwards
    std::string casr;                             // casr log line expected ("" none of 3 and 4)
    size_t checks, starts;                        // daemon checks and starts
};
void PrintTo(const SetCase &c, std::ostream *os)
{
    *os << c.name;
}
class AsrSet : public Asr, public ::testing::WithParamInterface<SetCase> {};

TEST_P(AsrSet, TheItemsTable)
{
    const SetCase &c = GetParam();
    for (const auto &[name, text] : c.nvram)
        nvram(name, text);
    // The key flag_54 of the case's asr section goes to the ccsm's.
    json asr = c.asr.is_object() ? c.asr : json::object();
    // Flag 54 belongs to another section of the profile. It is moved there and erased here so that
    // the merge below does not put it into the asr section.
    if (asr.contains("flag_54")) {
        profile_["csm"]["flag_54"] = asr["flag_54"];
        asr.erase("flag_54");
    }
    // Keys of the case replace those of the profile, and the profile's other asr keys stay as they
    // are.
    profile_["asr"].update(asr);
    set_trap_flag(-1);
    ASSERT_NO_FATAL_FAILURE(start_and_poll());

    testing::internal::CaptureStdout();
    const int rc = c.number ? set_int(c.item, *c.number) : set_text(c.item, c.text);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.rc);
    // The printed text is checked only for accepted SETs. A refusal may come from the check, which
    // prints one line, or from the commit, which prints two.
    if (rc == 0) {
        EXPECT_EQ(out, "Entering set_action \nEntering set_action \n") << "the check and the commit";
    }

    // Runs before the extra poll, right after the SET. In PagerOnDaemonFails the pager variable is
    // already 31 although the SET returned -1: the variable is written before the timer is enabled
    // and stays written.
    for (const auto &[name, hex] : c.writes)
        EXPECT_EQ(written(name), hex) << name;
    // What the agent shows from the next poll on (a refused SET leaves the
    // file to it).
    ASSERT_EQ(poll_asr(), 0);
    const Items now = items();
    // at() throws for an id that is not there, so an unreadable object file fails the test and
    // cannot pass unnoticed.
    for (const auto &[id, value] : c.shown)
        EXPECT_EQ(now.at(id), value) << "item " << id;
    const std::string log = requests();
    // Enable and disable lines are added up, so a case that expects one request also fails if the
    // opposite one was sent as well.
    EXPECT_EQ(count_lines_with(log, "casr: enable") + count_lines_with(log, "casr: disable"), c.casr.empty() ? 0u : 1u)
        << log;
    if (!c.casr.empty()) {
        EXPECT_EQ(count_lines_with(log, c.casr), 1u) << log;
    }
    // A running daemon needs one check and no start. One that has to be started shows two checks
    // and one start, the second check finding it up. One that never comes up ends after three
    // checks and three starts, and the SET is refused.
    EXPECT_EQ(count_lines_with(commands(), ASR_DAEMON_CHECK), c.checks) << commands();
    EXPECT_EQ(count_lines_with(commands(), "/usr/bin/varden/asr/vdnasrd"), c.starts) << commands();
}

// Status is then 3 on the bundled server, so a SET to 4 has real work to do; with the timer
// already on, such a SET is accepted without a write or a request.
const json kTimerOff = {{"state", 0}};
const json kDaemonFails = {{"state", 0}, {"daemon_fails", 1}};
const json kDaemonRuns = {{"state", 0}, {"daemon", "running"}};
// All three call settings begin switched on, so the StatusOff case can show that turning the timer
// off writes "0" to each of them.
const std::map<std::string, std::string> kCallsOn = {{"VXHPGN", "1"}, {"VXHDIS", "1"}, {"VXHDOS", "1"}};

// Rows come in pairs of effect and limit. Dial-out on also turns dial-in on, but dial-out off
// leaves dial-in unwritten. Network access on does not touch the timer, unlike pager and dial-in.
// Clearing the count writes "30 00", the digit and a NUL. A setting whose current value is unknown
// refuses even a valid new one. Texts are accepted at 59 characters and refused at 60 for the
// pager number; nine characters or a letter are refused for the pager message.
INSTANTIATE_TEST_SUITE_P(
    Table, AsrSet,
    ::testing::Values(
        // Status.
        SetCase{"StatusAlreadyOn", {}, {}, 0, 4, "", 0, {{"VXHSTS", ""}}, {{0, "4"}}, "", 0, 0},
        SetCase{"StatusOff", kCallsOn, {}, 0, 3, "", 0,
                {{"VXHSTS", "30"}, {"VXHPGN", "30"}, {"VXHDIS", "30"}, {"VXHDOS", "30"}},
                {{0, "3"}, {9, "2"}, {15, "2"}, {16, "2"}}, "casr: disable (state 0)", 0, 0},
        SetCase{"StatusOnStartsTheDaemon", {}, kTimerOff, 0, 4, "", 0, {{"VXHSTS", "31"}}, {{0, "4"}},
                "casr: enable (state 1)", 2, 1},
        SetCase{"StatusOnDaemonRunning", {}, kDaemonRuns, 0, 4, "", 0, {{"VXHSTS", "31"}}, {{0, "4"}},
                "casr: enable (state 1)", 1, 0},
        SetCase{"StatusOnDaemonFails", {}, kDaemonFails, 0, 4, "", -1, {{"VXHSTS", ""}}, {{0, "3"}}, "", 3, 3},
        SetCase{"StatusOnWithFlag54", {}, json{{"status", 0}, {"state", 0}, {"flag_54", 1}}, 0, 4, "", 0, {{"VXHSTS", "31"}},
                {{0, "4"}}, "casr: enable (state 1)", 0, 0},
        SetCase{"StatusFive", {}, {}, 0, 5, "", -1, {{"VXHSTS", ""}}, {{0, "4"}}, "", 0, 0},
        SetCase{"StatusUnknownRefused", {}, json{{"status", -1}}, 0, 3, "", -1, {{"VXHSTS", ""}}, {{0, "1"}}, "",
                0, 0},
        // Reset, reboot, count.
        SetCase{"ResetFromRestart", {{"VXHRST", "1"}}, {}, 5, 4, "", 0, {{"VXHRST", "34"}}, {{5, "4"}, {14, "2"}},
                "", 0, 0},
        SetCase{"ResetAlreadyReset", {}, {}, 5, 4, "", -1, {{"VXHRST", ""}}, {{5, "4"}}, "", 0, 0},
        SetCase{"ResetToRestart", {{"VXHRST", "1"}}, {}, 5, 3, "", -1, {{"VXHRST", ""}}, {{5, "3"}}, "", 0, 0},
        SetCase{"RebootOff", {}, {}, 6, 2, "", 0, {{"VXHBOS", "30"}}, {{6, "2"}}, "", 0, 0},
        SetCase{"RebootUnknownRefused", {{"VXHBOS", "x"}}, {}, 6, 3, "", -1, {{"VXHBOS", ""}}, {{6, "1"}}, "", 0,
                0},
        SetCase{"RebootFour", {}, {}, 6, 4, "", -1, {{"VXHBOS", ""}}, {{6, "3"}}, "", 0, 0},
        SetCase{"CountCleared", {{"VXHRCN", "2"}}, {}, 8, 0, "", 0, {{"VXHRCN", "30 00"}}, {{8, "0"}}, "", 0, 0},
        SetCase{"CountAlreadyZero", {}, {}, 8, 0, "", 0, {{"VXHRCN", ""}}, {{8, "0"}}, "", 0, 0},
        SetCase{"CountOne", {{"VXHRCN", "2"}}, {}, 8, 1, "", -1, {{"VXHRCN", ""}}, {{8, "2"}}, "", 0, 0},
        // Pager, comm port, dial-in, dial-out, network access.
        SetCase{"PagerOnEnablesTheTimer", {}, kTimerOff, 9, 3, "", 0, {{"VXHPGN", "31"}, {"VXHSTS", "31"}},
                {{9, "3"}, {0, "4"}}, "casr: enable (state 1)", 2, 1},
        SetCase{"PagerOnDaemonFails", {}, kDaemonFails, 9, 3, "", -1, {{"VXHPGN", "31"}, {"VXHSTS", ""}},
                {{9, "3"}, {0, "3"}}, "", 3, 3},
        SetCase{"PagerSame", {}, {}, 9, 2, "", 0, {{"VXHPGN", ""}}, {{9, "2"}}, "", 0, 0},
        SetCase{"PagerUnknownRefused", {{"VXHPGN", "7"}}, {}, 9, 2, "", -1, {{"VXHPGN", ""}}, {{9, "1"}}, "", 0, 0},
        SetCase{"CommPortTwo", {}, {}, 11, 2, "", 0, {{"VXHCOM", "31"}}, {{11, "2"}}, "", 0, 0},
        SetCase{"CommPortOne", {{"VXHCOM", "1"}}, {}, 11, 1, "", 0, {{"VXHCOM", "30"}}, {{11, "1"}}, "", 0, 0},
        SetCase{"CommPortThree", {}, {}, 11, 3, "", -1, {{"VXHCOM", ""}}, {{11, "1"}}, "", 0, 0},
        SetCase{"CommPortUnknownRefused", {{"VXHCOM", "x"}}, {}, 11, 1, "", -1, {{"VXHCOM", ""}}, {{11, "0"}}, "",
                0, 0},
        SetCase{"DialInOn", {}, kDaemonRuns, 15, 3, "", 0, {{"VXHDIS", "31"}, {"VXHSTS", "31"}},
                {{15, "3"}, {0, "4"}}, "casr: enable (state 1)", 1, 0},
        SetCase{"DialInOff", {{"VXHDIS", "1"}}, {}, 15, 2, "", 0, {{"VXHDIS", "30"}, {"VXHSTS", ""}}, {{15, "2"}},
                "", 0, 0},
        SetCase{"DialOutOnTurnsDialInOn", {}, kDaemonRuns, 16, 3, "", 0,
                {{"VXHDOS", "31"}, {"VXHDIS", "31"}, {"VXHSTS", "31"}}, {{16, "3"}, {15, "3"}, {0, "4"}},
                "casr: enable (state 1)", 1, 0},
        SetCase{"DialOutOff", {{"VXHDOS", "1"}}, {}, 16, 2, "", 0, {{"VXHDOS", "30"}, {"VXHDIS", ""}},
                {{16, "2"}, {15, "2"}}, "", 0, 0},
        SetCase{"DialOutUnknownRefused", {{"VXHDOS", "3"}}, {}, 16, 2, "", -1, {{"VXHDOS", ""}}, {{16, "1"}}, "", 0,
                0},
        SetCase{"NetworkOn", {}, {}, 18, 3, "", 0, {{"VXHNET", "31"}, {"VXHSTS", ""}}, {{18, "3"}}, "", 0, 0},
        SetCase{"NetworkOther", {}, {}, 18, 1, "", -1, {{"VXHNET", ""}}, {{18, "2"}}, "", 0, 0},
        // Texts.
        SetCase{"PagerNumber", {}, {}, 10, std::nullopt, "555-1234", 0, {{"VXHPNM", "35 35 35 2D 31 32 33 34"}},
                {{10, "\"555-1234\""}}, "", 0, 0},
        SetCase{"PagerNumber59", {}, {}, 10, std::nullopt, std::string(59, '5'), 0, {},
                {{10, '"' + std::string(59, '5') + '"'}}, "", 0, 0},
        SetCase{"PagerNumber60Refused", {}, {}, 10, std::nullopt, std::string(60, '5'), -1, {{"VXHPNM", ""}},
                {{10, "\"\""}}, "", 0, 0},
        SetCase{"PagerMessage", {}, {}, 13, std::nullopt, "12#*", 0, {{"VXHMSG", "31 32 23 2A"}},
                {{13, "\"12#*\""}}, "", 0, 0},
        SetCase{"PagerMessageEmpty", {{"VXHMSG", "911"}}, {}, 13, std::nullopt, "", 0, {}, {{13, "\"\""}}, "", 0,
                0},
        SetCase{"PagerMessageNineRefused", {}, {}, 13, std::nullopt, "123456789", -1, {{"VXHMSG", ""}},
                {{13, "\"\""}}, "", 0, 0},
        SetCase{"PagerMessageLetterRefused", {}, {}, 13, std::nullopt, "12a4", -1, {{"VXHMSG", ""}},
                {{13, "\"\""}}, "", 0, 0},
        SetCase{"DialOutNumber", {}, {}, 17, std::nullopt, "9,5550000", 0, {{"VXHDON", "39 2C 35 35 35 30 30 30 30"}},
                {{17, "\"9,5550000\""}}, "", 0, 0}),
    [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.name); });

// What the skeleton does not filter: a number of the wrong length, an item
// without a SET, a phase other than check and commit.
TEST_F(Asr, HookRefusesWhatItDoesNotKnow)
{
    ASSERT_NO_FATAL_FAILURE(start_and_poll());
    obj_rec *obj = agent_obj_find("asr");
    ASSERT_NE(obj, nullptr);
    // The number 2 in little-endian order, a valid value for item 6. Each refused call differs
    // from the accepted one in one respect only: the length, the item or the phase.
    const uint8_t two[4] = {2, 0, 0, 0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(asr_set_action(SET_OP_CHECK, obj, agent_item_of(obj, 6), two, 2), -1) << "a short number";
    EXPECT_EQ(asr_set_action(SET_OP_CHECK, obj, agent_item_of(obj, 7), two, 4), -1) << "the limit";
    EXPECT_EQ(asr_set_action(SET_OP_CHECK, obj, agent_item_of(obj, 14), two, 4), -1) << "the condition";
    EXPECT_EQ(asr_set_action(SET_OP_RESET, obj, agent_item_of(obj, 6), two, 4), -1) << "phase 0";
    // The accepted call is the control: it shows that object, item 6 and value are good, so the
    // refusals above come from the one thing changed in each.
    EXPECT_EQ(asr_set_action(SET_OP_CHECK, obj, agent_item_of(obj, 6), two, 4), 0);
    std::string five;
    for (int call = 0; call < 5; ++call)
        five += "Entering set_action \n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), five) << "one line a call, refused or not";
    EXPECT_EQ(written("VXHBOS"), "") << "a check writes nothing";
    // Here the request goes through do_set_obj and not straight to the hook, so the limit is shown
    // to be refused on both ways in.
    EXPECT_EQ(apply_set("health/asr", 7, int_bytes(5)), -1) << "read-only for the skeleton";
}

}  // namespace
