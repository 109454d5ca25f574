// The redundant fans: how a fan's replies become its record (planted bytes
// and the simulated firmware's own), the group pass over one poll's fans,
// and the poll on the simulated server: objects, the first poll's seeding,
// traps 6035 to 6039 with their objects and items, older firmware's
// partner rule, fans beyond the twentieth, and fans whose requests fail or
// that appear later.
#include <sys/cdt.h>
#include <sys/cdt_fan.h>

#include "envmond_fixture.h"
#include "redundant_fans.h"

namespace {

using envmond_test::EnvmondTest;
using envmond_test::json;
namespace fs = std::filesystem;

struct SentTrap {
    int32_t number;
    std::string object;   // "redundantfan.1.n"
    std::vector<int32_t> items;
    std::string text;
    bool operator==(const SentTrap &) const = default;
};
std::ostream &operator<<(std::ostream &o, const SentTrap &t)
{
    o << t.number << " on " << t.object << " items";
    for (int32_t i : t.items)
        o << " " << i;
    return o;
}
std::vector<SentTrap> g_traps;

int record_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap)
{
    std::string name = obj ? obj->name : "";
    if (name.rfind("health/", 0) == 0)
        name = name.substr(7);
    g_traps.push_back({trap, name, std::vector<int32_t>(indices, indices + count), message ? message : ""});
    return 0;
}

std::string fan_name(int n) { return "redundantfan.1." + std::to_string(n); }
SentTrap trap(int32_t number, int fan)
{
    static const std::map<int32_t, std::string> texts = {
        {6035, "The redundant fan has degraded.\n"},     {6036, "The redundant fan has failed.\n"},
        {6037, "The redundant fan has lost redundancy.\n"}, {6038, "The redundant fan was inserted.\n"},
        {6039, "The redundant fan was removed.\n"},
    };
    return {number, fan_name(fan), number == 6037 ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1},
            texts.at(number)};
}

// A member of a redundancy group, present and working.
json member(int group, int needed, const json &more = json::object())
{
    json fan = {{"present", true}, {"redundant", true}, {"member", true}, {"group", group}, {"needed", needed}};
    fan.update(more);
    return fan;
}
json old_fan(int partner, int severity, bool present = true)
{
    return {{"firmware", "old"}, {"present", present}, {"severity", severity}, {"redundant", true},
            {"partner", partner}, {"location", 0}};
}

// A 352 reply as hex: the given bytes at their offsets, zeros elsewhere.
std::string old_reply(const std::map<size_t, int> &bytes)
{
    std::string hex;
    char b[4];
    for (size_t at = 0; at < CDT_FAN_OLD_LEN; ++at) {
        const auto it = bytes.find(at);
        std::snprintf(b, sizeof b, "%02X ", it == bytes.end() ? 0 : it->second);
        hex += b;
    }
    return hex;
}

// The record's items in id order.
std::vector<int32_t> items_of(const fan_record &r)
{
    return {r.chassis, r.index, r.locale, r.present, r.type, r.speed, r.redundant, r.partner, r.condition, r.hot_plug};
}

class RedundantFans : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        redundant_fans_reset_for_tests();
        redundant_fans_set_trap_sender(record_trap);
        g_traps.clear();
    }
    void TearDown() override
    {
        redundant_fans_reset_for_tests();
        EnvmondTest::TearDown();
    }

    void boot(const std::vector<json> &fans)
    {
        profile_["fans"] = {{"supported", 1}, {"list", fans}};
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(g_driver_vars.redundant_fan_probe, 0);
    }
    // A field of fan n (0-based) for the following polls, as vsxsim inject.
    void change(size_t n, const std::string &key, const json &value)
    {
        inject([&](json &s) { s["fans"]["list"][n][key] = value; });
    }
    // A counted fault of the cdt node: "351" or "<command>.<instance>".
    void fault(const std::string &key, int count)
    {
        inject([&](json &s) {
            json *at = &s["cdt"]["fail"];
            for (size_t from = 0;;) {
                const size_t dot = key.find('.', from);
                at = &(*at)[key.substr(from, dot - from)];
                if (dot == std::string::npos)
                    break;
                from = dot + 1;
            }
            *at = count;
        });
    }
    // Polls and hands back the traps of that poll.
    std::vector<SentTrap> poll(int expect_rc = 0)
    {
        g_traps.clear();
        EXPECT_EQ(poll_redundant_fans(), expect_rc);
        return g_traps;
    }
    int32_t item(int fan, uint16_t id) const { return file_int(fan_name(fan).c_str(), id); }
    bool has(int fan) const { return fs::exists(registry() / fan_name(fan)); }
};

constexpr uint16_t kPresent = 3, kPartner = 7, kCondition = 8;

// ------------------------------------------------------------ one fan's read

// Exact replies, planted: which bytes become which values.
TEST_F(RedundantFans, RepliesBecomeTheRecord)
{
    struct Case {
        const char *what;
        std::map<std::string, std::string> raw;   // command/instance -> hex
        fan_read how;
        std::vector<int32_t> record;   // items 0-9
        fan_group group;               // number, member, needed, fault
    };
    // Word at 8: member bit 8, needed bits 9-13, group bits 14-18.
    const Case cases[] = {
        {"newer, all reported: type 1, speed 2, hot plug; present, redundant, location 31 + 3; group 5 needs 2",
         {{"353/0", "01 04 00 01 01 01 02"}, {"356/0", "01 05 00 00 00 00 00 1F 00 45 01 00 00"}},
         fan_read::newer, {1, 1, 34, 3, 2, 3, 3, 0, 1, 3}, {5, true, 2, false}},
        {"newer: type 2 and speed 1, not hot-pluggable; absent, not redundant, fault, no group",
         {{"353/0", "01 00 00 01 02 01 01"}, {"356/0", "01 02 00 00 00 00 00 E3 00 00 00 00 00"}},
         fan_read::newer, {1, 1, 6, 2, 3, 2, 2, 0, 1, 2}, {0, false, 0, true}},
        {"newer: type and speed not valid; 356 not valid keeps the group and 'not reported'",
         {{"353/0", "01 00 00 00 01 00 02"}, {"356/0", "00 07 00 00 00 00 00 05 00 FF FF 07 00"}},
         fan_read::newer, {1, 1, 1, 1, 1, 1, 1, 0, 1, 2}, {9, true, 9, true}},
        {"group number 31, needed 31 from the packed word",
         {{"353/0", "01"}, {"356/0", "01 01 00 00 00 00 00 00 00 FF C7 07 00"}},
         fan_read::newer, {1, 1, 3, 3, 1, 1, 2, 0, 1, 2}, {31, true, 31, false}},
        {"older firmware: present, severity 9, location 4, type 1, speed 2, redundant, partner 2",
         {{"353/0", "00 FF FF FF FF FF FF"}, {"352/0", old_reply({{0, 1}, {5, 9}, {10, 4}, {43, 1}, {44, 2}, {45, 1}, {46, 2}})}},
         fan_read::older, {1, 1, 7, 3, 2, 3, 3, 2, 3, 1}, {9, true, 9, true}},
        {"older firmware: severity 15, location 255, type 2, speed 1, not redundant",
         {{"353/0", "00"}, {"352/0", old_reply({{0, 1}, {5, 15}, {10, 255}, {43, 2}, {44, 1}, {46, 5}})}},
         fan_read::older, {1, 1, 1, 3, 3, 2, 2, 5, 4, 1}, {9, true, 9, true}},
        {"older firmware, absent: type, speed, redundant and condition 1; the partner kept",
         {{"353/0", "00"}, {"352/0", old_reply({{5, 15}, {10, 2}, {43, 2}, {44, 1}, {45, 1}, {46, 3}})}},
         fan_read::older, {1, 1, 5, 2, 1, 1, 1, 3, 1, 1}, {9, true, 9, true}},
    };
    profile_["fans"] = {{"supported", 1}, {"list", json::array()}};
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inject([&](json &s) { s["data_tables"]["raw"] = c.raw; });
        fan_record record;
        record.partner = 77;   // overwritten whatever the firmware
        fan_group group{9, true, 9, true, false};
        EXPECT_EQ(read_redundant_fan(record, group, 0), c.how);
        EXPECT_EQ(items_of(record), c.record);
        EXPECT_EQ(group.number, c.group.number);
        EXPECT_EQ(group.member, c.group.member);
        EXPECT_EQ(group.needed, c.group.needed);
        EXPECT_EQ(group.fault, c.group.fault);
    }
}

// The simulated firmware's replies from the profile's fans, read back as
// the agent reads them: each command with the instance of the fan and its
// length; a failing request fails the read.
TEST_F(RedundantFans, SimulatedFansReadBack)
{
    struct Case {
        json fan;
        std::vector<int32_t> record;
        fan_group group;
    };
    const Case cases[] = {
        {{{"location", 1}, {"hot_plug", true}, {"type", 1}, {"speed", 2}, {"redundant", true}, {"member", true},
          {"group", 3}, {"needed", 2}, {"fault", true}},
         {1, 1, 4, 3, 2, 3, 3, 0, 1, 3}, {3, true, 2, true}},
        {{{"present", false}, {"location", 40}}, {1, 2, 11, 2, 1, 1, 2, 0, 1, 2}, {0, false, 0, false}},
        {old_fan(4, 10), {1, 3, 3, 3, 3, 2, 3, 4, 3, 1}, {}},
        {{{"firmware", "old"}, {"present", false}, {"partner", 1}}, {1, 4, 1, 2, 1, 1, 1, 1, 1, 1}, {}},
    };
    std::vector<json> fans;
    for (const Case &c : cases)
        fans.push_back(c.fan);
    ASSERT_NO_FATAL_FAILURE(boot(fans));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        fan_record record;
        fan_group group;
        const fan_read how = read_redundant_fan(record, group, static_cast<uint8_t>(i));
        EXPECT_EQ(how, cases[i].fan.contains("firmware") ? fan_read::older : fan_read::newer);
        EXPECT_EQ(items_of(record), cases[i].record);
        EXPECT_EQ(group.number, cases[i].group.number);
        EXPECT_EQ(group.member, cases[i].group.member);
        EXPECT_EQ(group.needed, cases[i].group.needed);
        EXPECT_EQ(group.fault, cases[i].group.fault);
    }
    const std::string log = requests();
    EXPECT_NE(log.find("cdt: command 353 instance 1 parameters 0 0 length 7\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cdt: command 356 instance 1 parameters 0 0 length 13\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cdt: command 352 instance 2 parameters 0 0 length 47\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("cdt: command 352 instance 1 "), std::string::npos) << "newer firmware: no 352";

    fan_record record;
    fan_group group;
    for (const char *key : {"353.0", "356.0", "352.2"}) {
        fault(key, 1);
        EXPECT_EQ(read_redundant_fan(record, group, static_cast<uint8_t>(key[4] - '0')), fan_read::failed) << key;
    }
}

// ------------------------------------------------------------ the group pass

TEST(FanGroupPass, ConditionsPartnersAndLostGroups)
{
    struct Fan {
        int32_t present;
        int32_t condition;   // before the pass
        fan_group group;
    };
    struct Case {
        const char *what;
        std::vector<Fan> fans;
        std::vector<int32_t> conditions, partners;
        std::vector<bool> lost;
    };
    const fan_group g0n2{0, true, 2, false}, g0n2f{0, true, 2, true};
    const Case cases[] = {
        {"a pair needing 2, the second faulty: it degrades, the group is lost on the first",
         {{3, 1, g0n2}, {3, 1, g0n2f}}, {2, 3}, {2, 1}, {true, false}},
        {"the same with the first absent: nothing works, the faulty one fails; the absent one keeps 1",
         {{2, 1, g0n2}, {3, 1, g0n2f}}, {1, 4}, {2, 1}, {true, false}},
        {"non-members: present with a fault 4, present 2, absent keeps its condition, no partner",
         {{3, 1, {0, false, 0, true}}, {3, 1, {}}, {2, 1, {0, false, 0, true}}, {1, 3, {}}},
         {4, 2, 1, 3}, {0, 0, 0, 0}, {false, false, false, false}},
        {"a ring of three in index order among other fans; a lone member names itself",
         {{3, 1, {4, true, 1}}, {3, 1, {}}, {3, 1, {4, true, 1}}, {3, 1, {7, true, 1}}, {3, 1, {4, true, 1}}},
         {2, 2, 2, 2, 2}, {3, 0, 5, 4, 1}, {false, false, false, false, false}},
        {"two faulty members and none working: the later one fails, the earlier stays degraded",
         {{3, 1, {1, true, 1, true}}, {3, 1, {1, true, 1, true}}, {2, 1, {1, true, 1}}},
         {3, 4, 1}, {2, 3, 1}, {true, false, false}},
        {"enough working members, needed 0 or met: not lost; groups 0 and 2 side by side",
         {{3, 1, {2, true, 2}}, {3, 1, {0, true, 0, true}}, {3, 1, {2, true, 2}}, {2, 1, {0, true, 0}},
          {3, 1, {2, true, 2, true}}},
         {2, 4, 2, 1, 3}, {3, 4, 5, 2, 1}, {false, false, false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fan_record> records(c.fans.size());
        std::vector<fan_group> groups;
        for (size_t k = 0; k < c.fans.size(); ++k) {
            records[k].index = static_cast<int32_t>(k + 1);
            records[k].present = c.fans[k].present;
            records[k].condition = c.fans[k].condition;
            groups.push_back(c.fans[k].group);
            groups.back().lost = true;   // last poll's: recomputed for members
        }
        fan_group_pass(records, groups);
        std::vector<int32_t> conditions, partners;
        std::vector<bool> lost;
        for (size_t k = 0; k < records.size(); ++k) {
            conditions.push_back(records[k].condition);
            partners.push_back(records[k].partner);
            lost.push_back(groups[k].member && groups[k].lost);
        }
        EXPECT_EQ(conditions, c.conditions);
        EXPECT_EQ(partners, c.partners);
        EXPECT_EQ(lost, c.lost);
    }
}

// ------------------------------------------------------------ the poll

// The bundled server's fans: three pairs, each object written with its
// group's partner and condition from the first poll on, and no trap.
TEST_F(RedundantFans, BundledPairsPublished)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(poll().empty());
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(item(n, 0), 1);
        EXPECT_EQ(item(n, 1), n);
        EXPECT_EQ(item(n, kPresent), 3);
        EXPECT_EQ(item(n, 6), 3) << "redundant";
        EXPECT_EQ(item(n, kPartner), n % 2 == 1 ? n + 1 : n - 1);
        EXPECT_EQ(item(n, kCondition), 2);
        EXPECT_EQ(item(n, 9), 3) << "hot-pluggable";
    }
    EXPECT_EQ(item(1, 2), 3) << "system";
    EXPECT_EQ(item(5, 2), 4) << "processor fans on the system board";
    EXPECT_FALSE(has(7));
    EXPECT_TRUE(poll().empty()) << "nothing changed";
}

// After a quiet first poll: fan 2 of a pair needing 2 faults while fan 1
// works (6035 for fan 2, 6037 on fan 1's object), then fan 1 goes too (6039
// for fan 1, 6036 for fan 2; the group stays lost: no second 6037), then
// both come back (6038, and fan 2 ok again sends nothing).
TEST_F(RedundantFans, GroupScenariosSendTheirTraps)
{
    ASSERT_NO_FATAL_FAILURE(boot({member(0, 2), member(0, 2), member(1, 2), member(1, 2)}));
    EXPECT_TRUE(poll().empty());

    change(1, "fault", true);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6037, 1), trap(6035, 2)}));
    EXPECT_EQ(item(1, kCondition), 2);
    EXPECT_EQ(item(1, kPartner), 2);
    EXPECT_EQ(item(2, kCondition), 3);
    EXPECT_EQ(item(2, kPartner), 1);
    EXPECT_TRUE(poll().empty()) << "once";

    change(0, "present", false);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6039, 1), trap(6036, 2)}));
    EXPECT_EQ(item(1, kCondition), 1) << "an absent member keeps 1";
    EXPECT_EQ(item(2, kCondition), 4);

    change(0, "present", true);
    change(1, "fault", false);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6038, 1)}));
    EXPECT_EQ(item(2, kCondition), 2);

    // Lost again after the group was whole: 6037 once more.
    change(2, "present", false);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6039, 3), trap(6037, 3)}));
}

// With fan 1 absent as well (after the first poll): no working member, so
// fan 2 fails: 6036, and 6037 on fan 1, whose condition stays 1.
TEST_F(RedundantFans, FaultWithoutWorkingPartnerFails)
{
    ASSERT_NO_FATAL_FAILURE(boot({member(0, 2, {{"present", false}}), member(0, 2)}));
    std::vector<SentTrap> first = poll();
    EXPECT_EQ(first, (std::vector<SentTrap>{trap(6037, 1)})) << "short of fans at the first poll: at once";
    change(1, "fault", true);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6036, 2)}));
    EXPECT_EQ(item(1, kCondition), 1);
    EXPECT_EQ(item(2, kCondition), 4);
}

// The first poll only seeds presence and condition: absent, degraded and
// failed fans send nothing; a non-member with a fault is 4, an absent one
// 1. A group short of fans raises 6037 at once only on a fan reported
// redundant.
TEST_F(RedundantFans, FirstPollSeedsPresenceAndCondition)
{
    ASSERT_NO_FATAL_FAILURE(boot({
        {{"present", true}, {"fault", true}},                    // 1: non-member, fault: 4
        {{"present", false}, {"fault", true}},                   // 2: absent non-member: 1
        member(0, 2), member(0, 2, {{"fault", true}}),           // 3, 4: degraded, group lost
        member(1, 2, {{"redundant", false}}), member(1, 2, {{"present", false}}),   // 5, 6: lost, not redundant
    }));
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6037, 3)}));
    EXPECT_EQ(item(1, kCondition), 4);
    EXPECT_EQ(item(2, kCondition), 1);
    EXPECT_EQ(item(4, kCondition), 3);
    EXPECT_TRUE(poll().empty());

    // Fan 5's group whole again, then short again: now it may tell.
    change(5, "present", true);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6038, 6)}));
    change(5, "present", false);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6037, 5), trap(6039, 6)}));
}

// Inserted then removed: one 6038, then one 6039.
TEST_F(RedundantFans, InsertThenRemove)
{
    ASSERT_NO_FATAL_FAILURE(boot({{{"present", false}}, {{"present", true}}}));
    EXPECT_TRUE(poll().empty());
    change(0, "present", true);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6038, 1)}));
    EXPECT_TRUE(poll().empty());
    change(0, "present", false);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6039, 1)}));
    EXPECT_TRUE(poll().empty());
}

// Older firmware: no group pass; the condition from the severity and 6037
// by the partner rule: a fan out or not ok while its partner is in. A
// partner outside the table changes nothing.
TEST_F(RedundantFans, OlderFirmwarePartnerRule)
{
    ASSERT_NO_FATAL_FAILURE(boot({old_fan(2, 2), old_fan(1, 2), old_fan(9, 2), old_fan(0, 2)}));
    EXPECT_TRUE(poll().empty());
    EXPECT_EQ(item(1, kPartner), 2);
    EXPECT_EQ(item(1, kCondition), 2);

    change(0, "severity", 9);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6035, 1), trap(6037, 1)}));
    EXPECT_TRUE(poll().empty());
    change(0, "severity", 2);
    EXPECT_TRUE(poll().empty());
    change(1, "present", false);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6039, 2), trap(6037, 2)})) << "fan 2 out while fan 1 is in";
    change(0, "severity", 15);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6036, 1)})) << "fan 1's partner is out: not lost";

    change(2, "severity", 15);
    change(3, "present", false);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6036, 3), trap(6039, 4)})) << "partners 9 and 0: no 6037";
}

// 25 fans in groups of five: the twenty-first to twenty-fifth are read,
// published and take part in the group pass, but never trap.
TEST_F(RedundantFans, FansBeyondTheTwentiethInGroupsWithoutTraps)
{
    std::vector<json> fans;
    for (int i = 0; i < 25; ++i)
        fans.push_back(member(i / 5, 4));
    ASSERT_NO_FATAL_FAILURE(boot(fans));
    EXPECT_TRUE(poll().empty());
    EXPECT_EQ(item(25, kPartner), 21);
    EXPECT_EQ(item(24, kPartner), 25);
    EXPECT_EQ(item(25, kCondition), 2);

    change(24, "fault", true);
    change(22, "present", false);
    change(20, "fault", true);
    change(19, "fault", true);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6035, 20)}));
    EXPECT_EQ(item(25, kCondition), 3);
    EXPECT_EQ(item(21, kCondition), 3);
    EXPECT_EQ(item(23, kPresent), 2);
}

// A request failing on the first poll ends it with 0 after the fans read
// so far; the next poll makes the missing objects and still only seeds.
// A fan that appears later gets its object and its traps.
TEST_F(RedundantFans, FailedFirstPollAndLateFans)
{
    ASSERT_NO_FATAL_FAILURE(boot({member(0, 2, {{"fault", true}}), member(0, 2), member(1, 1)}));
    fault("356.1", 1);
    EXPECT_TRUE(poll().empty());
    EXPECT_TRUE(has(1));
    EXPECT_FALSE(has(2));
    EXPECT_EQ(item(1, kCondition), 1) << "no group pass";

    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6037, 1)})) << "still the seeding poll: no 6035 for fan 1";
    EXPECT_TRUE(has(3));
    EXPECT_EQ(item(1, kCondition), 3);

    change(3, "member", true);
    change(3, "group", 1);
    change(3, "needed", 1);
    change(3, "present", true);
    EXPECT_TRUE(poll().empty());
    EXPECT_EQ(item(4, kPartner), 3);
    EXPECT_EQ(item(3, kPartner), 4);
    change(3, "fault", true);
    EXPECT_EQ(poll(), (std::vector<SentTrap>{trap(6035, 4)}));

    // A failure on a later poll: the fans before it are written, no traps.
    change(3, "fault", false);
    fault("353.2", 1);
    EXPECT_TRUE(poll().empty());
    EXPECT_EQ(item(4, kCondition), 3) << "not read on that poll";
}

// The table request failing or the table unsupported: nothing happens.
TEST_F(RedundantFans, TableMissingDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    fault("351", 1);
    EXPECT_TRUE(poll().empty());
    inject([](json &s) { s["cdt"]["unsupported"]["351"] = 1; });
    EXPECT_TRUE(poll().empty());
    EXPECT_FALSE(has(1));
    EXPECT_TRUE(poll().empty());
    EXPECT_TRUE(has(6));
}

}  // namespace
