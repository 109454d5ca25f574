// health/mgmt_info on the simulated data tables: the display type from
// requests 1071 and 1072, the UID light from 1500 and 1503 over variants of
// the profile and faults, and the UID SET in its two phases (the light is
// set only in the commit, and only when it is not in that state already).
#include <sys/cdt_management.h>

#include "envmond_fixture.h"
#include "health_groups.h"
#include "mgmt.h"

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;
using envmond_test::json;

constexpr char kKey[] = "health/mgmt_info";
constexpr uint16_t kUid = 2;
constexpr char kSetOn[] = "cdt: command 1503 instance 0 parameters 1 1 length 5";
constexpr char kSetOff[] = "cdt: command 1503 instance 0 parameters 1 2 length 5";
constexpr char kSetBlinking[] = "cdt: command 1503 instance 0 parameters 1 3 length 5";
// Reading and setting share command 1503 and differ only in the last parameter, 4 here against 1
// to 3 above. Counting the command number alone would mix the two.
constexpr char kRead[] = "cdt: command 1503 instance 0 parameters 1 4 length 5";

json &management(json &doc)
{
    return doc["management"];
}

class Mgmt : public EnvmondTest {
protected:
    // The requests logged since the last mark.
    std::string requests_since_mark() const { return requests().substr(mark_); }
    // Remembers the length of the log so far. This works as long as the log only grows; until the
    // first mark the position is 0 and the whole log counts.
    void mark() { mark_ = requests().size(); }
    size_t set_requests() const
    {
        // One copy of the log serves all three counts, so they describe the same moment.
        const std::string log = requests_since_mark();
        return count_lines_with(log, kSetOn) + count_lines_with(log, kSetOff) + count_lines_with(log, kSetBlinking);
    }
    // The light as the run's state holds it; "" when no SET changed it.
    std::string light() const
    {
        const json doc = state();
        const json *s = doc.is_object() ? &doc : nullptr;
        // Steps down one level for each key and turns null at the first one missing; the remaining
        // steps then do nothing. The contains test must come before the indexing, because indexing
        // a const json object with an absent key is undefined. The pointer refers into doc, which
        // therefore has to outlive it.
        for (const char *key : {"management", "uid", "state"})
            s = s && s->is_object() && s->contains(key) ? &(*s)[key] : nullptr;
        // A state held as a number, such as 7, also comes back as an empty string.
        return s && s->is_string() ? s->get<std::string>() : "";
    }

    size_t mark_ = 0;
};

// One poll over a variant of the bundled server.
struct PollCase {
    const char *name;
    void (*change)(json &profile, json &state);
    int32_t display;
    int32_t uid;
    size_t display_state_requests;   // 1072
    size_t uid_reads;                // 1503 with 1, 4
};
void PrintTo(const PollCase &c, std::ostream *os)
{
    *os << c.name;
}
class MgmtPoll : public Mgmt, public ::testing::WithParamInterface<PollCase> {};

TEST_P(MgmtPoll, DisplayAndLight)
{
    const PollCase &c = GetParam();
    c.change(profile_, state_);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_mgmt_info(), 0);
    EXPECT_EQ(file_int("mgmt_info", 0), c.display);
    EXPECT_EQ(file_int("mgmt_info", kUid), c.uid);
    const std::string log = requests();
    // Request 1072 is expected only after 1071 has reported a display, so its count shows how far
    // the poll got, which the display value alone cannot: several different failures end in
    // MGMT_DISPLAY_NONE.
    EXPECT_EQ(count_lines_with(log, "cdt: command 1072 "), c.display_state_requests) << log;
    EXPECT_EQ(count_lines_with(log, kRead), c.uid_reads) << log;
    EXPECT_EQ(set_requests(), 0u) << log;

    // The file: 264 bytes of data, the text empty, the byte before the UID 0.
    obj_rec *obj = read_obj_file((registry() / "mgmt_info").c_str());
    // The lines below dereference the object, so the test must stop here if the file cannot be
    // read.
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->data_size, 264u);
    EXPECT_STREQ(agent_get_text(obj, 1), "");
    // With 264 bytes of data the UID takes the last four, 260 to 263, and byte 259 is the one just
    // ahead of it.
    EXPECT_EQ(obj_data(obj)[259], 0);
    // The object read from the file belongs to this test and is separate from the one in the
    // agent's list.
    free_obj(obj);
}

// Display and light each take two steps: 1071 then 1072, and 1500 then 1503. A failed first step
// leaves the second request unsent (count 0), while a failed second step is still counted (1). The
// two halves are independent: a fault in one leaves the other's result as in the first row.
INSTANTIATE_TEST_SUITE_P(
    Table, MgmtPoll,
    ::testing::Values(
        PollCase{"Bundled", [](json &, json &) {}, MGMT_DISPLAY_ACTIVE, MGMT_UID_OFF, 1, 1},
        PollCase{"LightOn", [](json &, json &s) { management(s)["uid"]["state"] = "on"; }, MGMT_DISPLAY_ACTIVE,
                 MGMT_UID_ON, 1, 1},
        PollCase{"LightBlinking", [](json &, json &s) { management(s)["uid"]["state"] = "blinking"; },
                 MGMT_DISPLAY_ACTIVE, MGMT_UID_BLINKING, 1, 1},
        PollCase{"LightInAnUnnamedState", [](json &, json &s) { management(s)["uid"]["state"] = 7; },
                 MGMT_DISPLAY_ACTIVE, MGMT_UID_UNKNOWN, 1, 1},
        PollCase{"DisplayInactive", [](json &p, json &) { management(p)["display"]["active"] = 0; },
                 MGMT_DISPLAY_NONE, MGMT_UID_OFF, 1, 1},
        PollCase{"NoDisplayFitted", [](json &p, json &) { management(p)["display"]["present"] = 0; },
                 MGMT_DISPLAY_NONE, MGMT_UID_OFF, 0, 1},
        PollCase{"NoDisplayTable", [](json &p, json &) { management(p).erase("display"); }, MGMT_DISPLAY_NONE,
                 MGMT_UID_OFF, 0, 1},
        PollCase{"DisplayTableFails", [](json &, json &s) { s["cdt"]["fail"]["1071"] = 1; }, MGMT_DISPLAY_NONE,
                 MGMT_UID_OFF, 0, 1},
        PollCase{"DisplayStateFails", [](json &, json &s) { s["cdt"]["fail"]["1072"] = 1; }, MGMT_DISPLAY_NONE,
                 MGMT_UID_OFF, 1, 1},
        PollCase{"PlantedDisplay",
                 [](json &p, json &) {
                     management(p).erase("display");
                     // With the display section erased, the active display can come only from
                     // these raw tables. The nested braces form a json object, not an array,
                     // because each inner pair starts with a string.
                     p["data_tables"]["raw"] = {{"1071/0", "01 01"}, {"1072/0", "01"}};
                 },
                 MGMT_DISPLAY_ACTIVE, MGMT_UID_OFF, 1, 1},
        PollCase{"LightNotSupported", [](json &p, json &) { management(p)["uid"]["supported"] = 0; },
                 MGMT_DISPLAY_ACTIVE, MGMT_UID_UNKNOWN, 1, 0},
        PollCase{"NoUidTable", [](json &p, json &) { management(p).erase("uid"); }, MGMT_DISPLAY_ACTIVE,
                 MGMT_UID_UNKNOWN, 1, 0},
        PollCase{"UidTableFails", [](json &, json &s) { s["cdt"]["fail"]["1500"] = 1; }, MGMT_DISPLAY_ACTIVE,
                 MGMT_UID_UNKNOWN, 1, 0},
        PollCase{"UidReadFails", [](json &, json &s) { s["cdt"]["fail"]["1503"] = 1; }, MGMT_DISPLAY_ACTIVE,
                 MGMT_UID_UNKNOWN, 1, 1},
        PollCase{"NoManagementSection", [](json &p, json &) { p.erase("management"); }, MGMT_DISPLAY_NONE,
                 MGMT_UID_UNKNOWN, 0, 0},
        PollCase{"WithoutCdt",
                 [](json &p, json &) {
                     json &nodes = p["health_driver"]["nodes"];
                     // std::remove only moves the kept names forward; the erase then cuts off the
                     // leftover tail. Without the node neither table can be asked for, so both
                     // request counts are 0.
                     nodes.erase(std::remove(nodes.begin(), nodes.end(), "cdt"), nodes.end());
                 },
                 MGMT_DISPLAY_NONE, MGMT_UID_UNKNOWN, 0, 0}),
    [](const ::testing::TestParamInfo<PollCase> &info) { return std::string(info.param.name); });

// Every poll reads the light again and rewrites the object; the object
// lost from the list is made again.
TEST_F(Mgmt, EveryPollFollowsTheLight)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_mgmt_info(), 0);
    EXPECT_EQ(file_int("mgmt_info", kUid), MGMT_UID_OFF);
    inject([](json &s) { management(s)["uid"]["state"] = "on"; });
    ASSERT_EQ(poll_mgmt_info(), 0);
    EXPECT_EQ(file_int("mgmt_info", kUid), MGMT_UID_ON);
    // The earlier values were an active display and a lit UID, so the poll has to overwrite them
    // with the none and unknown values instead of keeping what it last read.
    inject([](json &s) { s["cdt"]["dead"] = 1; });
    ASSERT_EQ(poll_mgmt_info(), 0) << "a failing node does not fail the poll";
    EXPECT_EQ(file_int("mgmt_info", 0), MGMT_DISPLAY_NONE);
    EXPECT_EQ(file_int("mgmt_info", kUid), MGMT_UID_UNKNOWN);

    // Empties the agent's object list while the server keeps running, so the next poll cannot rely
    // on an object it made before.
    delete_obj(&obj_list, nullptr, 0);
    inject([](json &s) { s["cdt"].erase("dead"); });
    ASSERT_EQ(poll_mgmt_info(), 0);
    EXPECT_NE(agent_obj_find("mgmt_info"), nullptr);
    // Only the fault was taken out of the state; the light set to on earlier is still there, and
    // the new object must show it.
    EXPECT_EQ(file_int("mgmt_info", kUid), MGMT_UID_ON);
}

// A UID SET: the check, then the commit, as the peer manager sends them.
struct SetCase {
    const char *name;
    void (*change)(json &profile, json &state);   // before the first poll
    void (*fault)(json &state);                   // after it (null: none)
    int32_t value;
    int check;                  // 0 accepted, -1 refused
    // Read only when the check is accepted; in the rows with a refused check the value has no
    // effect.
    int commit;                 // after an accepted check
    const char *set_request;    // the one set request of the commit; null for none
    // Empty where the state names no light and no SET changed it. A row that starts from light_on
    // or light_blinking has a name there from the beginning.
    std::string light;          // the run's state afterwards ("": unchanged)
    int32_t shown;              // the item after the SET
};
void PrintTo(const SetCase &c, std::ostream *os)
{
    *os << c.name;
}
class MgmtSet : public Mgmt, public ::testing::WithParamInterface<SetCase> {};

void light_on(json &, json &s)
{
    management(s)["uid"]["state"] = "on";
}
void light_blinking(json &, json &s)
{
    management(s)["uid"]["state"] = "blinking";
}
void bundled(json &, json &) {}

TEST_P(MgmtSet, CheckThenCommit)
{
    const SetCase &c = GetParam();
    c.change(profile_, state_);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_mgmt_info(), 0);
    // Taken before the fault is injected, so it is the last good reading. It is what the item must
    // still show after the check, and what a later poll must find if the light was not changed.
    const int32_t before = file_int("mgmt_info", kUid);
    const std::string light_before = light();
    if (c.fault)
        inject(c.fault);
    // Placed after the poll and the injected fault, so that the counts below cover only what the
    // two phases send.
    mark();

    const std::vector<uint8_t> value = int_bytes(c.value);
    ASSERT_EQ(set_phase(SET_OP_CHECK, kKey, kUid, value), c.check);
    EXPECT_EQ(set_requests(), 0u) << "the check never sets the light\n" << requests_since_mark();
    EXPECT_EQ(light(), light_before);
    EXPECT_EQ(file_int("mgmt_info", kUid), before);
    // A commit is sent only after an accepted check, so a refused value never reaches the second
    // phase in this test.
    if (c.check == 0) {
        EXPECT_EQ(set_phase(SET_OP_COMMIT, kKey, kUid, value), c.commit);
    }

    const std::string log = requests_since_mark();
    EXPECT_EQ(set_requests(), c.set_request ? 1u : 0u) << log;
    if (c.set_request) {
        // Together with the total of one above, this proves that the single set request carried
        // the right parameter and that no other setting was sent.
        EXPECT_EQ(count_lines_with(log, c.set_request), 1u) << log;
    }
    EXPECT_EQ(light(), c.light);
    EXPECT_EQ(file_int("mgmt_info", kUid), c.shown);
    // The SET has to update both copies of the item: the registry file read above and the object
    // in the agent's list.
    EXPECT_EQ(agent_get_int(agent_obj_find("mgmt_info"), kUid), c.shown);

    // The next poll shows the light as the firmware reports it.
    inject([](json &s) { s.erase("cdt"); });
    ASSERT_EQ(poll_mgmt_info(), 0);
    // An empty name means that nothing changed, so the value from the first poll is expected
    // again: off for a refused value on the bundled server, unknown where the light is not
    // supported.
    const int32_t after = c.light == "on" ? MGMT_UID_ON : c.light == "blinking" ? MGMT_UID_BLINKING
                          : c.light == "off"                                     ? MGMT_UID_OFF
                                                                                 : before;
    EXPECT_EQ(file_int("mgmt_info", kUid), after);
}

void read_fails(json &s)
{
    // Fails 1503 as a whole, reading and setting alike, while request 1500 still answers.
    s["cdt"]["fail"]["1503"] = 1;
}

// The accepted values are the MGMT_UID_ constants, not the parameters of command 1503: 1 and 2 are
// refused although the firmware takes them for on and off. OnWhileOn succeeds in both phases with
// no set request. A check is also refused when the present light is unknown or cannot be read,
// even if the value itself is valid.
INSTANTIATE_TEST_SUITE_P(
    Table, MgmtSet,
    ::testing::Values(
        SetCase{"BlinkWhileOff", bundled, nullptr, MGMT_UID_BLINKING, 0, 0, kSetBlinking, "blinking",
                MGMT_UID_BLINKING},
        SetCase{"OnWhileOff", bundled, nullptr, MGMT_UID_ON, 0, 0, kSetOn, "on", MGMT_UID_ON},
        SetCase{"OffWhileBlinking", light_blinking, nullptr, MGMT_UID_OFF, 0, 0, kSetOff, "off", MGMT_UID_OFF},
        SetCase{"OnWhileOn", light_on, nullptr, MGMT_UID_ON, 0, 0, nullptr, "on", MGMT_UID_ON},
        SetCase{"OneRefused", bundled, nullptr, 1, -1, 0, nullptr, "", MGMT_UID_OFF},
        SetCase{"TwoRefused", bundled, nullptr, 2, -1, 0, nullptr, "", MGMT_UID_OFF},
        SetCase{"SevenRefused", bundled, nullptr, 7, -1, 0, nullptr, "", MGMT_UID_OFF},
        SetCase{"LightUnknown", [](json &p, json &) { management(p)["uid"]["supported"] = 0; }, nullptr,
                MGMT_UID_ON, -1, 0, nullptr, "", MGMT_UID_UNKNOWN},
        SetCase{"WithoutCdt",
                [](json &p, json &) {
                    json &nodes = p["health_driver"]["nodes"];
                    nodes.erase(std::remove(nodes.begin(), nodes.end(), "cdt"), nodes.end());
                },
                nullptr, MGMT_UID_ON, -1, 0, nullptr, "", MGMT_UID_UNKNOWN},
        SetCase{"CheckCannotReadTheLight", bundled, read_fails, MGMT_UID_ON, -1, 0, nullptr, "", MGMT_UID_OFF}),
    [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.name); });

// A commit that cannot read the light refuses, sends no set request and
// leaves the item alone.
TEST_F(Mgmt, CommitThatCannotReadTheLight)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_mgmt_info(), 0);
    const std::vector<uint8_t> on = int_bytes(MGMT_UID_ON);
    // The check has to pass while the light can still be read. Injecting the fault any earlier
    // would make the check refuse, and the commit's own reading would go untested.
    ASSERT_EQ(set_phase(SET_OP_CHECK, kKey, kUid, on), 0);
    inject(read_fails);
    mark();
    EXPECT_EQ(set_phase(SET_OP_COMMIT, kKey, kUid, on), -1);
    EXPECT_EQ(set_requests(), 0u) << requests_since_mark();
    EXPECT_EQ(light(), "");
    EXPECT_EQ(file_int("mgmt_info", kUid), MGMT_UID_OFF);
    // The refused commit must leave the list's object as well as the file at off, so that the two
    // do not drift apart.
    EXPECT_EQ(agent_get_int(agent_obj_find("mgmt_info"), kUid), MGMT_UID_OFF);
}

}  // namespace
