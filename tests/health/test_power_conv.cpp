// The power converter group on the simulated server: the converter objects
// decoded from requests 453 and 456, the status object one poll behind
// them, traps 6043, 6044 and 6045 for converters 1 to 10 only, long
// tables, and a table, a request or a converter that fails or comes late.
#include "envmond_fixture.h"
#include "health_groups.h"
#include "power_conv.h"
#include "sent_traps.h"

namespace {

using envmond_test::EnvmondTest;
using envmond_test::json;
using envmond_test::record_sent_trap;
using envmond_test::sent_trap_numbers;
using envmond_test::sent_traps;
namespace fs = std::filesystem;

// A present, redundant, working converter of group 1 in slot 1, socket 1.
json converter(json changes = json::object())
{
    json c = {{"present", true}, {"fault", false},  {"redundant", true},     {"group", 1},
              {"slot", 1},       {"socket", 1},     {"fault_degrades", true}};
    c.update(changes);
    return c;
}

class PowerConv : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        sent_traps().clear();
        power_conv_set_trap_sender(record_sent_trap);
    }
    void TearDown() override
    {
        power_conv_reset();
        EnvmondTest::TearDown();
    }

    void boot(const json &list, int supported = 1)
    {
        profile_["power_converters"] = {{"supported", supported}, {"list", list}};
        ASSERT_NO_FATAL_FAILURE(start());
    }
    // Changes converter i (0-based) for the run, as vsxsim inject does.
    void change(size_t i, const json &fields)
    {
        inject([&](json &s) {
            for (const auto &[key, value] : fields.items())
                s["power_converters"]["list"][i][key] = value;
        });
    }
    void fail_next(const std::string &command, const std::string &instance = "")
    {
        inject([&](json &s) {
            if (instance.empty())
                s["cdt"]["fail"][command] = 1;
            else
                s["cdt"]["fail"][command][instance] = 1;
        });
    }

    static std::string object(int n) { return "power_conv.0." + std::to_string(n); }
    int32_t item(int n, uint16_t id) const { return file_int(object(n).c_str(), id); }
    int32_t status(uint16_t id) const { return file_int("power_conv_status", id); }
    std::vector<int32_t> items(int n) const
    {
        std::vector<int32_t> out;
        for (uint16_t id = CONV_ITEM_CHASSIS; id <= CONV_ITEM_CONDITION; ++id)
            out.push_back(item(n, id));
        return out;
    }
    bool has(int n) const { return fs::exists(registry() / object(n)); }
};

// What each converter's requests give, one converter a case: the flags,
// the group, slot and socket; a reply that says "not valid" for 456 or 453.
TEST_F(PowerConv, ObjectsFromTheTwoRequests)
{
    // Converters 7 and 8 byte for byte: flags at byte 1, the group in bits
    // 14-18 of the word at bytes 8-11, the fault kind in bits 1-5 of byte 9.
    profile_["data_tables"]["raw"] = {
        {"456/4", "00"},
        {"453/5", "00"},
        {"453/6", "01 00 00 00 05 06"},
        {"456/6", "01 03 00 00 00 00 00 00 00 02 0C 00 00"},
        {"453/7", "00 00 00 00 05 06"},
        {"456/7", "01 07 00 00 00 00 00 00 00 04 00 00 00"},
    };
    const struct {
        const char *what;
        json entry;
        std::vector<int32_t> expected;   // chassis, index, present, slot, socket, redundant, group, condition
    } cases[] = {
        {"working", converter({{"group", 5}, {"slot", 3}, {"socket", 2}}), {0, 1, 3, 3, 2, 3, 5, 2}},
        {"degraded", converter({{"fault", true}}), {0, 2, 3, 1, 1, 3, 1, 3}},
        {"failed, not redundant, group 31",
         converter({{"fault", true}, {"fault_degrades", false}, {"redundant", false}, {"group", 31}}),
         {0, 3, 3, 1, 1, 2, 31, 4}},
        {"not present: the condition stays other", converter({{"present", false}, {"fault", true}, {"slot", 4}}),
         {0, 4, 2, 4, 1, 3, 1, 1}},
        {"456 not valid", converter({{"slot", 7}, {"socket", 3}}), {0, 5, 2, 7, 3, 1, 0, 1}},
        {"453 not valid", converter({{"slot", 7}, {"socket", 3}}), {0, 6, 3, 0, 0, 3, 1, 2}},
        {"planted: fault kind 1, group 16", converter(), {0, 7, 3, 5, 6, 2, 16, 3}},
        {"planted: fault kind 2, redundant", converter(), {0, 8, 3, 0, 0, 3, 0, 4}},
    };
    json list = json::array();
    for (const auto &c : cases)
        list.push_back(c.entry);
    ASSERT_NO_FATAL_FAILURE(boot(list));
    EXPECT_EQ(poll_power_converters(), 0);
    int n = 1;
    for (const auto &c : cases)
        EXPECT_EQ(items(n++), c.expected) << c.what;
    EXPECT_FALSE(has(9));
    EXPECT_EQ(status(CONV_STATUS_SUPPORTED), 3);
    EXPECT_EQ(status(CONV_STATUS_CONDITION), 2) << "the previous poll's conditions: none yet";
}

// Conditions 2, 3, 2, 4 send 6043 then 6044 on the converter's object with
// chassis, slot and socket; the returns to ok send nothing. The status
// object shows each condition one poll later.
TEST_F(PowerConv, ConditionTrapsAndTheLaggingStatus)
{
    ASSERT_NO_FATAL_FAILURE(boot(json::array({converter(), converter({{"slot", 2}, {"socket", 4}})})));
    const struct {
        json fields;
        int32_t condition;
        std::vector<int32_t> traps;   // all sent so far
    } polls[] = {
        {{{"fault", false}}, 2, {}},
        {{{"fault", true}, {"fault_degrades", true}}, 3, {6043}},
        {{{"fault", false}}, 2, {6043}},
        {{{"fault", true}, {"fault_degrades", false}}, 4, {6043, 6044}},
        {{{"fault", true}, {"fault_degrades", false}}, 4, {6043, 6044}},
    };
    int32_t previous = 2;
    for (const auto &p : polls) {
        SCOPED_TRACE(p.fields.dump());
        ASSERT_NO_FATAL_FAILURE(change(1, p.fields));
        ASSERT_EQ(poll_power_converters(), 0);
        EXPECT_EQ(item(2, CONV_ITEM_CONDITION), p.condition);
        EXPECT_EQ(status(CONV_STATUS_CONDITION), previous);
        EXPECT_EQ(sent_trap_numbers(), p.traps);
        previous = p.condition;
    }
    ASSERT_EQ(sent_traps().size(), 2u);
    for (const auto &t : sent_traps()) {
        EXPECT_EQ(t.object, "health/power_conv.0.2");
        EXPECT_EQ(t.items, (std::vector<int32_t>{CONV_ITEM_CHASSIS, CONV_ITEM_SLOT, CONV_ITEM_SOCKET}));
    }
    EXPECT_EQ(sent_traps()[0].text, "The DC-DC Power Converter condition has been set to degraded\n");
    EXPECT_EQ(sent_traps()[1].text, "The DC-DC Power Converter condition has been set to Failed\n");
    EXPECT_EQ(item(1, CONV_ITEM_CONDITION), 2) << "the other converter is untouched";
}

// A converter failed from the start traps on the first poll (the baseline
// is ok); redundancy does not: its baseline is "not reported". After that,
// 3 to 2 sends 6045, 2 to 3 and 2 to 2 nothing.
TEST_F(PowerConv, RedundancyLostTrap)
{
    ASSERT_NO_FATAL_FAILURE(boot(json::array({converter({{"redundant", false}, {"fault", true}, {"fault_degrades", false}})})));
    ASSERT_EQ(poll_power_converters(), 0);
    EXPECT_EQ(sent_trap_numbers(), (std::vector<int32_t>{6044}));
    sent_traps().clear();
    const struct {
        bool redundant;
        std::vector<int32_t> traps;
    } polls[] = {{true, {}}, {false, {6045}}, {false, {6045}}, {true, {6045}}, {false, {6045, 6045}}};
    for (const auto &p : polls) {
        ASSERT_NO_FATAL_FAILURE(change(0, {{"redundant", p.redundant}}));
        ASSERT_EQ(poll_power_converters(), 0);
        EXPECT_EQ(item(1, CONV_ITEM_REDUNDANT), p.redundant ? 3 : 2);
        EXPECT_EQ(sent_trap_numbers(), p.traps) << "redundant " << p.redundant;
    }
    EXPECT_EQ(sent_traps().back().items, std::vector<int32_t>{CONV_ITEM_CHASSIS});
    EXPECT_EQ(sent_traps().back().text, "The DC-DC Power Converters have lost redundancy\n");
}

// A table of 255 converters is published whole; only converters 1 to 10
// trap and enter the status condition.
TEST_F(PowerConv, LongTableTracksTheFirstTen)
{
    json list = json::array();
    for (int i = 0; i < 255; ++i)
        list.push_back(converter({{"slot", i % 256}}));
    ASSERT_NO_FATAL_FAILURE(boot(list));
    ASSERT_EQ(poll_power_converters(), 0);
    EXPECT_TRUE(has(1) && has(11) && has(255));
    EXPECT_FALSE(has(256));
    EXPECT_EQ(item(255, CONV_ITEM_SLOT), 254);

    ASSERT_NO_FATAL_FAILURE(change(10, {{"fault", true}, {"fault_degrades", false}}));
    ASSERT_NO_FATAL_FAILURE(change(254, {{"fault", true}}));
    ASSERT_EQ(poll_power_converters(), 0);
    ASSERT_EQ(poll_power_converters(), 0);
    EXPECT_EQ(item(11, CONV_ITEM_CONDITION), 4);
    EXPECT_EQ(item(255, CONV_ITEM_CONDITION), 3);
    EXPECT_TRUE(sent_traps().empty()) << "converters 11 and 255 are not tracked";
    EXPECT_EQ(status(CONV_STATUS_CONDITION), 2);

    ASSERT_NO_FATAL_FAILURE(change(9, {{"fault", true}}));
    ASSERT_EQ(poll_power_converters(), 0);
    ASSERT_EQ(poll_power_converters(), 0);
    EXPECT_EQ(sent_trap_numbers(), (std::vector<int32_t>{6043}));
    EXPECT_EQ(sent_traps()[0].object, "health/power_conv.0.10");
    EXPECT_EQ(status(CONV_STATUS_CONDITION), 3);
}

// The table request: failing, it gives -1 and writes nothing; unsupported,
// or without the cdt node, nothing is written either; the next poll that
// finds the table publishes it.
TEST_F(PowerConv, TableFailsOrIsUnsupported)
{
    ASSERT_NO_FATAL_FAILURE(boot(json::array({converter()}), 0));
    EXPECT_EQ(poll_power_converters(), 0);
    EXPECT_FALSE(fs::exists(registry() / "power_conv_status"));
    EXPECT_FALSE(has(1));

    ASSERT_NO_FATAL_FAILURE(inject([](json &s) { s["power_converters"]["supported"] = 1; }));
    ASSERT_NO_FATAL_FAILURE(fail_next("451"));
    EXPECT_EQ(poll_power_converters(), -1);
    EXPECT_FALSE(has(1));
    EXPECT_EQ(poll_power_converters(), 0);
    EXPECT_EQ(item(1, CONV_ITEM_CONDITION), 2);
    EXPECT_EQ(status(CONV_STATUS_SUPPORTED), 3);

    close_health_devices();
    EXPECT_EQ(poll_power_converters(), -1) << "no cdt node";
}

// A converter whose request fails is left as it was for that poll, with no
// trap; one whose request failed on the first poll, and one that appears
// later, are published as soon as they answer (the objects are found by
// name or made).
TEST_F(PowerConv, LateAndFailingConverters)
{
    ASSERT_NO_FATAL_FAILURE(boot(json::array({converter(), converter()})));
    ASSERT_NO_FATAL_FAILURE(fail_next("453", "1"));
    ASSERT_EQ(poll_power_converters(), 0);
    EXPECT_TRUE(has(1));
    EXPECT_FALSE(has(2));
    ASSERT_EQ(poll_power_converters(), 0);
    EXPECT_EQ(items(2), (std::vector<int32_t>{0, 2, 3, 1, 1, 3, 1, 2}));

    ASSERT_NO_FATAL_FAILURE(change(0, {{"fault", true}}));
    ASSERT_NO_FATAL_FAILURE(fail_next("456", "0"));
    ASSERT_EQ(poll_power_converters(), 0);
    EXPECT_EQ(item(1, CONV_ITEM_CONDITION), 2) << "not written in the poll its request failed";
    EXPECT_TRUE(sent_traps().empty());
    ASSERT_EQ(poll_power_converters(), 0);
    EXPECT_EQ(item(1, CONV_ITEM_CONDITION), 3);
    EXPECT_EQ(sent_trap_numbers(), (std::vector<int32_t>{6043}));

    ASSERT_NO_FATAL_FAILURE(change(2, converter({{"fault", true}, {"fault_degrades", false}, {"slot", 9}})));
    ASSERT_EQ(poll_power_converters(), 0);
    EXPECT_EQ(item(3, CONV_ITEM_SLOT), 9);
    EXPECT_EQ(sent_trap_numbers(), (std::vector<int32_t>{6043, 6044})) << "a late converter traps like any other";
}

}  // namespace
