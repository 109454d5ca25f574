// health/irc over variants of the simulated server: record 15 of the ROM
// information table, and the ROM's answer to the IRC query.
#include "envmond_fixture.h"
#include "irc.h"

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;
using nlohmann::json;

// The change runs before the server starts, so each row describes the machine as it is found at
// start. The query count tells the rows settled by record 15 alone (0) from those where crom was
// asked (1).
struct IrcCase {
    const char *name;
    void (*change)(json &profile, json &state);
    int32_t status;
    size_t queries;   // IRC requests made of crom
};
void PrintTo(const IrcCase &c, std::ostream *os)
{
    *os << c.name;
}

class Irc : public EnvmondTest, public ::testing::WithParamInterface<IrcCase> {};

TEST_P(Irc, Status)
{
    const IrcCase &c = GetParam();
    c.change(profile_, state_);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(init_irc(), 0);
    EXPECT_EQ(file_int("irc", 0), c.status);
    // The space that ends the pattern keeps a longer number beginning with the same digits from
    // being counted.
    EXPECT_EQ(count_lines_with(requests(), "ioctl /dev/vdnhealth/crom 0x4502 "), c.queries) << requests();
}

// Returns a reference, so an edit through it lands in the profile the fixture will use, and
// indexing creates a missing member.
json &sit(json &profile)
{
    return profile["firmware"]["sit"];
}

INSTANTIATE_TEST_SUITE_P(
    Table, Irc,
    ::testing::Values(
        IrcCase{"OfferedAndOn", [](json &, json &) {}, IRC_ON, 1},
        IrcCase{"OfferedAndOff", [](json &p, json &) { p["crom"]["irc"]["cx"] = 0; }, IRC_OFF, 1},
        IrcCase{"OtherAnswer", [](json &p, json &) { p["crom"]["irc"]["bx"] = "0x1234"; }, IRC_NOT_OFFERED, 1},
        IrcCase{"RomReportsAnError", [](json &p, json &) { p["crom"]["irc"]["ah"] = "0x86"; }, IRC_UNKNOWN, 1},
        IrcCase{"RomWithoutTheQuery", [](json &p, json &) { p["crom"].erase("irc"); }, IRC_UNKNOWN, 1},
        IrcCase{"RequestFails", [](json &, json &s) { s["crom"]["fail"] = 1; }, IRC_UNKNOWN, 1},
        IrcCase{"QueryFlagClear", [](json &p, json &) { sit(p)["irc_query"] = false; }, IRC_NOT_OFFERED, 0},
        IrcCase{"NoRecord15", [](json &p, json &) { sit(p).erase("irc_query"); }, IRC_UNKNOWN, 0},
        IrcCase{"Record15OfEightBytes",
                [](json &p, json &) {
                    sit(p).erase("irc_query");
                    // Each bit of the eight bytes is set, yet the row expects the same result as a
                    // clear flag and no request: the record's length decides here, not its
                    // contents.
                    sit(p)["records"] = json::array({{{"type", 15}, {"hex", "FF FF FF FF FF FF FF FF"}}});
                },
                IRC_NOT_OFFERED, 0}),
    [](const ::testing::TestParamInfo<IrcCase> &info) { return std::string(info.param.name); });

}  // namespace
