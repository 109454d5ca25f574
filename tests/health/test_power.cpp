// The power supplies and their summary on the simulated server: a bay read
// from the five data-table commands, the bay objects and their traps (with
// the server id from stdeq/sinfo), and health/ftps from the table or from
// ccsm request 36 with its roll-up and trap 6028.
#include <algorithm>

#include "envmond_fixture.h"
#include "health_groups.h"
#include "power_supply.h"

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;
using envmond_test::read_text;
namespace fs = std::filesystem;
using nlohmann::json;

// A copy of one call to the trap sender. It holds strings and not the object pointer, because the
// object may be gone by the time a test looks at it.
struct SentTrap {
    // Empty when the trap was sent without an object.
    std::string object;
    std::vector<int32_t> items;
    std::string message;
    int32_t number;
    std::vector<std::string> values;   // the object's texts of items 3 and 8, when it has nine
};
// Global because the sender is a plain function with no context argument. SetUp empties it; a test
// that checks step by step also clears it between steps.
std::vector<SentTrap> g_traps;

// Stands in for the real sender, so a test sees the object, item list, text and number exactly as
// the power code passed them.
int record_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap)
{
    SentTrap t{obj ? std::string(obj->name) : "", {}, message, trap, {}};
    for (int32_t i = 0; i < count; ++i)
        t.items.push_back(indices[i]);
    // Nine items mark the separate object built for a condition trap. A bay object has more (the
    // tests read its item 12), so values stays empty for inserted, removed and lost-redundancy
    // traps.
    if (obj != nullptr && obj->item_count == 9)
        t.values = {agent_get_text(obj, 3), agent_get_text(obj, 8)};
    g_traps.push_back(t);
    // Zero reports the trap as sent.
    return 0;
}

std::vector<int32_t> numbers()
{
    // Keeps sending order, so comparing the result also checks which of two traps went out first.
    std::vector<int32_t> out;
    for (const SentTrap &t : g_traps)
        out.push_back(t.number);
    return out;
}

// A bay as the bundled profiles have it: present, ok, redundant, hot-plug.
json ok_bay()
{
    // 12345 and 310999 are not round thousands, so that a test can tell cutting off from rounding:
    // they must appear as 12 and 310.
    return {{"present", true},
            {"severity", 2},
            {"status_code", 0},
            {"voltage_mv", 12345},
            {"capacity_used", 310999},
            {"capacity_max", 750000},
            {"model", "PS-750"},
            {"serial", "SN0001"},
            {"auto_rev", "01 02 00 03"},
            {"firmware", {3, 0}},
            {"flags", {{"valid", 1}, {"fault", 0}, {"redundant", 1}}},
            {"hot_plug", true}};
}

// Sets up two healthy bays, a recording trap sender and stderr captured in a file. A test changes
// profile_ before start(), or uses inject and its wrappers once the agent is running.
class Power : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        // Both groups remember what they last saw, since traps depend on changes between polls.
        // Without the resets one test's last conditions would decide the next test's traps.
        power_supplies_reset_for_tests();
        ftps_reset_for_tests();
        g_traps.clear();
        power_set_trap_sender(record_trap);
        profile_["power_supplies"] = {{"supported", 1}, {"redundant", true}, {"bays", {ok_bay(), ok_bay()}}};
        log_ = dir_ / "agent.log";
        // The descriptor is duplicated first because freopen closes the stream's old file;
        // TearDown needs the copy to put stderr back.
        saved_err_ = dup(2);
        FILE *f = std::freopen(log_.c_str(), "w", stderr);
        ASSERT_NE(f, nullptr);
    }
    void TearDown() override
    {
        // Flushed while descriptor 2 still points at the log, so that buffered text does not end
        // up on the restored stderr.
        std::fflush(stderr);
        dup2(saved_err_, 2);
        close(saved_err_);
        // The recorder is taken out and the module state cleared before the base fixture
        // dismantles the environment.
        power_set_trap_sender(nullptr);
        power_supplies_reset_for_tests();
        ftps_reset_for_tests();
        EnvmondTest::TearDown();
    }
    std::string log()
    {
        // The log grows through the whole test, so a test that polls repeatedly compares counts
        // before and after.
        std::fflush(stderr);
        return read_text(log_);
    }

    // stdeq/sinfo beside the agent's directory, as the standard equipment
    // agent writes it: the id text at data offset 1393 of a 1402-byte area.
    // name: the record's own name; data_size: its data area.
    void plant_sinfo(const std::string &id, const char *name = "sinfo", uint32_t data_size = 1402)
    {
        const fs::path stdeq = dir_ / "registry/stdeq";
        fs::create_directories(stdeq);
        const std::string path = (stdeq / name).string();
        // The path also gives the record its own name, which is how a mismatching name can be
        // planted.
        obj_rec *obj = create_obj(nullptr, 0, path.c_str(), 0, data_size, 1);
        ASSERT_NE(obj, nullptr);
        init_item(0, obj_items(obj), "vdnSiAssetTag", 16, ITEM_STRING, ACCESS_RD, STATUS_ENABLED, obj_data(obj),
                  nullptr);
        // The text runs to the end of the area when it is that long.
        if (data_size > SINFO_SERVER_ID_OFFSET)
            std::memcpy(obj_data(obj) + SINFO_SERVER_ID_OFFSET, id.data(),
                        std::min<size_t>(id.size(), data_size - SINFO_SERVER_ID_OFFSET));
        ASSERT_EQ(log_data(obj), 0);
        free_obj(obj);
        // Only the file is renamed; the record inside keeps its original name, so file and record
        // disagree.
        if (std::string(name) != "sinfo")
            fs::rename(stdeq / name, stdeq / "sinfo");
    }

    void set_bay(int bay, const char *key, json value)
    {
        // bay counts from 0 here, while the published objects count from 1: bay 0 is ps.0.1. The
        // change goes into the running simulation and is seen by the next request.
        inject([&](json &s) { s["power_supplies"]["bays"][bay][key] = value; });
    }
    void set_flags(int bay, int fault, int redundant)
    {
        // The assignment replaces the whole flags object, so valid has to be given again.
        set_bay(bay, "flags", {{"valid", 1}, {"fault", fault}, {"redundant", redundant}});
    }
    int32_t bay_int(int bay, uint16_t item) const
    {
        // bay is the published number, from 1. The value comes from the file, not from the object
        // list.
        return file_int(("ps.0." + std::to_string(bay)).c_str(), item);
    }

    fs::path log_;
    // Copy of the original stderr descriptor, held from SetUp to TearDown.
    int saved_err_ = -1;
};

// ------------------------------------------------------------ one bay read

TEST_F(Power, ReadsABayFromItsFiveCommands)
{
    // Both text fields are filled to the brim, so neither has a terminator in the reply. Reading
    // must stop at 32 characters, or the serial would run on into the model and the model into the
    // revision bytes.
    json bay = ok_bay();
    bay["model"] = std::string(40, 'M');     // the reply's field holds 32, then the revision bytes
    bay["serial"] = std::string(32, 'S');    // runs straight into the model
    profile_["power_supplies"]["bays"][0] = bay;
    ASSERT_NO_FATAL_FAILURE(start());
    ps_record r{};
    // The bay is asked for by index 0 and reported as number 1. The last argument is the
    // redundancy to fall back on when the flags of command 162 are not valid.
    ASSERT_EQ(read_power_supply(r, 0, 1), 0);
    EXPECT_EQ(r.chassis, 0);
    EXPECT_EQ(r.bay, 1);
    EXPECT_EQ(r.present, 3);
    EXPECT_EQ(r.condition, 2);
    EXPECT_EQ(r.status, 1);
    // Thousandths are cut off, not rounded: 12345 gives 12 and 310999 gives 310.
    EXPECT_EQ(r.main_voltage, 12);
    EXPECT_EQ(r.capacity_used, 310);
    EXPECT_EQ(r.capacity_max, 750);
    EXPECT_EQ(r.redundant, 3);
    EXPECT_EQ(std::string(r.model), std::string(32, 'M'));
    EXPECT_EQ(std::string(r.serial), std::string(32, 'S'));
    EXPECT_EQ(std::vector<uint8_t>(r.auto_rev, r.auto_rev + 4), (std::vector<uint8_t>{1, 2, 0, 3}));
    EXPECT_EQ(std::string(r.firmware), "3.0");
    EXPECT_EQ(r.hot_plug, 3);
    EXPECT_EQ(std::string(r.spare_part), "");
    const std::string asked = requests();
    // Exactly one line per command, so a repeated request fails the test just as a missing one
    // does.
    for (const char *command : {"command 158 instance 0 ", "command 156 instance 0 parameters 0 0 length 136",
                                "command 162 instance 0 parameters 0 0 length 13",
                                "command 159 instance 0 parameters 0 0 length 3"})
        EXPECT_EQ(count_lines_with(asked, command), 1u) << command << asked;
}

// Condition, status, presence and redundancy by the firmware's severity
// (byte 17) and the flags of command 162.
TEST_F(Power, ConditionFromSeverityAndFlags)
{
    struct Case {
        const char *name;
        json bay_change;    // laid over ok_bay()
        uint8_t redundancy;
        int32_t present, condition, status, redundant, hot_plug;
        std::string firmware;
    };
    // Severity 2, 9 and 15 give condition 2, 3 and 4. A fault flag raises an ok bay to 3 if it is
    // still redundant and to 4 if not, but never improves a worse severity. Status is 1 for an ok
    // or absent bay and otherwise the status code plus 2, so code 5 shows as 7. Valid flags decide
    // redundancy over the argument, as the 0x05 row passing 0 shows.
    const Case cases[] = {
        {"flags 0x03: failed", {{"status_code", 5}, {"flags", {{"fault", 1}, {"redundant", 0}}}}, 1, 3, 4, 7, 2, 3,
         "3.0"},
        {"flags 0x07: degraded", {{"status_code", 5}, {"flags", {{"fault", 1}}}}, 1, 3, 3, 7, 3, 3, "3.0"},
        {"flags 0x05 keep byte 17 (degraded)", {{"severity", 9}, {"status_code", 1}}, 1, 3, 3, 3, 3, 3, "3.0"},
        {"flags 0x05 keep byte 17 (failed)", {{"severity", 15}}, 0, 3, 4, 2, 3, 3, "3.0"},
        {"a fault below a failed severity", {{"severity", 15}, {"flags", {{"fault", 1}}}}, 1, 3, 4, 2, 3, 3, "3.0"},
        {"flags not valid: byte 17 and the table's redundancy", {{"flags", {{"valid", 0}}}}, 0, 3, 2, 1, 2, 3, "3.0"},
        {"firmware 0.0 is empty", {{"firmware", {0, 0}}, {"auto_rev", "01 02 00 00"}}, 1, 3, 2, 1, 3, 3, ""},
        {"firmware 0.7", {{"firmware", {0, 7}}, {"hot_plug", false}}, 1, 3, 2, 1, 3, 2, "0.7"},
        {"absent bay", {{"present", false}}, 1, 2, 1, 1, 1, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json bay = ok_bay();
        // A merge patch goes into nested objects, so a row naming just fault keeps the other flags
        // of ok_bay. Arrays such as firmware are replaced whole.
        bay.merge_patch(c.bay_change);
        profile_["power_supplies"]["bays"][0] = bay;
        ASSERT_NO_FATAL_FAILURE(start());
        ps_record r{};
        ASSERT_EQ(read_power_supply(r, 0, c.redundancy), 0);
        EXPECT_EQ(r.present, c.present);
        EXPECT_EQ(r.condition, c.condition);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.redundant, c.redundant);
        EXPECT_EQ(r.hot_plug, c.hot_plug);
        EXPECT_EQ(std::string(r.firmware), c.firmware);
        // An absent bay must not show the voltage or model that the profile still holds for it.
        if (c.present == 2) {
            EXPECT_EQ(r.main_voltage, 0);
            EXPECT_EQ(std::string(r.model), "");
        }
        // Closes the devices so that the next row can start again with its own profile.
        close_health_devices();
    }
}

// Command 162 with the present flag clear while 158 says present: the bay
// shows absent, condition 1.
TEST_F(Power, FlagsSayingAbsentOverrule158)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The simulated 162 takes its present flag from "present": plant it.
    inject([](json &s) { s["data_tables"]["raw"]["162/0"] = "01 04"; });
    ps_record r{};
    ASSERT_EQ(read_power_supply(r, 0, 1), 0);
    EXPECT_EQ(r.present, 2);
    EXPECT_EQ(r.condition, 1);
    EXPECT_EQ(r.redundant, 3);
}

TEST_F(Power, AFailedRequestFailsTheRead)
{
    ASSERT_NO_FATAL_FAILURE(start());
    for (const char *command : {"158", "156", "162", "159"}) {
        // The count of 1 is used up by the first read. The second read must then succeed, which
        // shows that a failure leaves nothing behind that spoils later requests.
        inject([&](json &s) { s["cdt"]["fail"][command] = 1; });
        ps_record r{};
        EXPECT_EQ(read_power_supply(r, 0, 1), -1) << command;
        EXPECT_EQ(read_power_supply(r, 0, 1), 0) << command;
    }
}

// ------------------------------------------------------------ the bays

TEST_F(Power, FirstPollPublishesEveryBaySendingOnlyADegradedBaysTrap)
{
    plant_sinfo("VDN0B2C");
    // Index 1 is bay 2. Severity 9 becomes condition 3 and status code 4 becomes status 6.
    profile_["power_supplies"]["bays"][1]["severity"] = 9;
    profile_["power_supplies"]["bays"][1]["status_code"] = 4;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_power_supplies(), 0);
    EXPECT_EQ(bay_int(1, 3), 2);
    EXPECT_EQ(bay_int(2, 3), 3);
    EXPECT_EQ(bay_int(2, 4), 6);
    EXPECT_EQ(bay_int(2, 1), 2);
    // On a first poll the bay's condition is compared with ok, so the healthy bay is silent and
    // the degraded one is reported at once.
    ASSERT_EQ(numbers(), std::vector<int32_t>{PS_DEGRADED_TRAP});
    const SentTrap &t = g_traps[0];
    // A condition trap carries an object of its own, named after the trap number, chassis and bay.
    // It adds the server id to the bay's values, and all nine items are sent.
    EXPECT_EQ(t.object, "health/trap_6049.0.2");
    EXPECT_EQ(t.items, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(t.message, "The power supply  has degraded.\n");
    EXPECT_EQ(t.values, (std::vector<std::string>{"PS-750", "VDN0B2C"}));
    EXPECT_TRUE(fs::exists(registry() / "trap_6049.0.2")) << "the trap's file stays";
    EXPECT_EQ(file_int("trap_6049.0.2", 2), 6);
    EXPECT_EQ(agent_obj_find("trap_6049.0.2"), nullptr) << "not in the object list";
    ASSERT_EQ(poll_power_supplies(), 0);
    EXPECT_EQ(g_traps.size(), 1u) << "no change, no trap";
}

// The flags of bay 1 moving through failed, degraded, ok; then the bay
// removed and put back; bay 2 stays quiet.
TEST_F(Power, BayTrapsFollowItsChanges)
{
    plant_sinfo("ABCDEFGHI");   // fills the field to the end of the area, no NUL
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_power_supplies(), 0);
    EXPECT_TRUE(g_traps.empty());
    struct Step {
        const char *name;
        std::function<void()> change;
        std::vector<int32_t> traps;
    };
    // The steps build on one another. A bay put back sends two traps: presence goes from 2 to 3,
    // and the condition goes from 1, as for any absent bay, back to 2.
    const Step steps[] = {
        {"fault, not redundant (0x03)", [&] { set_flags(0, 1, 0); }, {PS_FAILED_TRAP}},
        {"fault, redundant (0x07)", [&] { set_flags(0, 1, 1); }, {PS_DEGRADED_TRAP}},
        {"fault cleared", [&] { set_flags(0, 0, 1); }, {PS_OK_TRAP}},
        {"removed", [&] { set_bay(0, "present", false); }, {PS_REMOVED_TRAP}},
        {"still out", [] {}, {}},
        {"put back: inserted, and ok again", [&] { set_bay(0, "present", true); }, {PS_INSERTED_TRAP, PS_OK_TRAP}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // Emptied before the change, so the expected list holds this step's traps alone.
        g_traps.clear();
        s.change();
        ASSERT_EQ(poll_power_supplies(), 0);
        EXPECT_EQ(numbers(), s.traps);
        for (const SentTrap &t : g_traps) {
            // Presence traps point at the bay's own object with its first two items. Condition
            // traps use the separate object, whose second recorded text is the server id.
            if (t.number == PS_INSERTED_TRAP || t.number == PS_REMOVED_TRAP) {
                EXPECT_EQ(t.object, "health/ps.0.1");
                EXPECT_EQ(t.items, (std::vector<int32_t>{0, 1}));
            } else {
                EXPECT_EQ(t.object, "health/trap_" + std::to_string(t.number) + ".0.1");
                ASSERT_EQ(t.values.size(), 2u);
                EXPECT_EQ(t.values[1], "ABCDEFGH") << "at most 8 characters";
            }
        }
    }
    EXPECT_EQ(bay_int(1, 2), 3);
    // An id that fills its field without a terminator is still usable, so no error about sinfo may
    // be logged along the way.
    const std::string texts = log();
    EXPECT_EQ(texts.find("Error in"), std::string::npos) << texts;
}

// Covers five of the six texts; the degraded one is compared in the first-poll test.
TEST_F(Power, TrapTexts)
{
    plant_sinfo("X");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_power_supplies(), 0);
    set_flags(0, 1, 0);
    poll_power_supplies();
    set_flags(0, 0, 1);
    poll_power_supplies();
    set_bay(0, "present", false);
    poll_power_supplies();
    set_bay(0, "present", true);
    // Changed together with the return of the bay, so one poll has inserted, ok and lost
    // redundancy to report.
    inject([](json &s) { s["power_supplies"]["redundant"] = false; });
    poll_power_supplies();
    // Keyed by trap number, so the ok trap sent twice counts once. Comparing the whole map also
    // shows that no other trap number was sent.
    std::map<int32_t, std::string> texts;
    for (const SentTrap &t : g_traps)
        texts[t.number] = t.message;
    EXPECT_EQ(texts, (std::map<int32_t, std::string>{
                         {PS_LOST_REDUNDANCY_TRAP, "The power supply has lost redundancy.\n"},
                         {PS_INSERTED_TRAP, "The power supply was inserted.\n"},
                         {PS_REMOVED_TRAP, "The power supply was removed.\n"},
                         {PS_OK_TRAP, "The power supply status is ok.\n"},
                         {PS_FAILED_TRAP, "The power supply has failed.\n"},
                     }));
}

TEST_F(Power, LostRedundancyOnceOnTheLastBay)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_power_supplies(), 0);
    // The counts are running totals, as g_traps is not cleared. The trap belongs to the change
    // from redundant to not: staying without redundancy adds none, regaining it adds none, and
    // losing it again adds the second.
    const struct {
        bool redundant;
        size_t traps;
    } steps[] = {{false, 1}, {false, 1}, {true, 1}, {false, 2}};
    for (const auto &s : steps) {
        inject([&](json &st) { st["power_supplies"]["redundant"] = s.redundant; });
        ASSERT_EQ(poll_power_supplies(), 0);
        EXPECT_EQ(g_traps.size(), s.traps) << s.redundant;
    }
    for (const SentTrap &t : g_traps) {
        EXPECT_EQ(t.number, PS_LOST_REDUNDANCY_TRAP);
        // The loss concerns the whole set, yet one trap is sent, carrying the last bay's object
        // with item 0.
        EXPECT_EQ(t.object, "health/ps.0.2");
        EXPECT_EQ(t.items, std::vector<int32_t>{0});
    }
}

TEST_F(Power, LostRedundancyWithoutBaysCarriesNoObject)
{
    // With no bay there is no object to attach, but the loss must still be reported, with a null
    // object and an empty item list.
    profile_["power_supplies"]["bays"] = json::array();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_power_supplies(), 0);
    inject([](json &s) { s["power_supplies"]["redundant"] = false; });
    ASSERT_EQ(poll_power_supplies(), 0);
    ASSERT_EQ(g_traps.size(), 1u);
    EXPECT_EQ(g_traps[0].object, "");
    EXPECT_TRUE(g_traps[0].items.empty());
}

// Without a usable stdeq/sinfo the condition trap is logged and not sent.
TEST_F(Power, NoTrapWithoutAUsableSinfo)
{
    struct Case {
        const char *name;
        std::function<void()> plant;
    };
    // The cases fail at different points: nothing to open, an area two bytes short, a record whose
    // own name is not sinfo, and plain text that is no record at all.
    const Case cases[] = {
        {"no file", [] {}},
        {"a short record", [this] { plant_sinfo("VDN0B2C", "sinfo", 1400); }},
        {"another object under the name", [this] { plant_sinfo("VDN0B2C", "sinfo1.1"); }},
        {"not a record", [this] {
             fs::create_directories(dir_ / "registry/stdeq");
             std::ofstream(dir_ / "registry/stdeq/sinfo") << "VDN0B2C";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case planted, so that "no file" and the others do not depend
        // on their order.
        fs::remove_all(dir_ / "registry/stdeq");
        c.plant();
        // Forgets the bays' last conditions and empties the object list. The next poll is then a
        // first poll again and the trap for bay 2 falls due in every case.
        power_supplies_reset_for_tests();
        delete_obj(&obj_list, nullptr, 0);
        g_traps.clear();
        profile_["power_supplies"]["bays"][1]["severity"] = 9;
        ASSERT_NO_FATAL_FAILURE(start());
        // The log spans all the cases, so the test looks for one line more than before.
        const size_t before = count_lines_with(log(), "Error in trap 6049 - could not read sinfo");
        ASSERT_EQ(poll_power_supplies(), 0);
        EXPECT_TRUE(g_traps.empty());
        EXPECT_EQ(count_lines_with(log(), "Error in trap 6049 - could not read sinfo"), before + 1);
        EXPECT_EQ(bay_int(2, 3), 3) << "the bay is published all the same";
        close_health_devices();
    }
}

// A request failing in the first poll, and a bay that shows up later: the
// next polls find or make every object and go on.
TEST_F(Power, MissingBayObjectsAreMadeOnAnyPoll)
{
    plant_sinfo("VDN0B2C");
    // Command 162 fails once, for instance 1 only, so bay 2 can't be read in the first poll while
    // bay 1 can.
    state_ = {{"cdt", {{"fail", {{"162", {{"1", 1}}}}}}}};
    ASSERT_NO_FATAL_FAILURE(start());
    // A bay that can't be read is left out without failing the group; -1 here would end the whole
    // poll.
    ASSERT_EQ(poll_power_supplies(), 0);
    EXPECT_TRUE(fs::exists(registry() / "ps.0.1"));
    EXPECT_FALSE(fs::exists(registry() / "ps.0.2"));
    ASSERT_EQ(poll_power_supplies(), 0);
    EXPECT_EQ(bay_int(2, 3), 2);
    // The array has two bays, so assigning to index 2 appends a third while the agent is running.
    inject([](json &s) {
        json bay = ok_bay();
        bay["severity"] = 9;
        s["power_supplies"]["bays"][2] = bay;
    });
    ASSERT_EQ(poll_power_supplies(), 0);
    EXPECT_EQ(bay_int(3, 3), 3);
    // Bay 2, late but ok, sent nothing. Bay 3 appeared already degraded and did, since a bay not
    // seen before is taken to have been ok.
    EXPECT_EQ(numbers(), std::vector<int32_t>{PS_DEGRADED_TRAP}) << "the new bay's condition against ok";
}

// Bays above 20 are published but never trapped; a count of 255 is read.
TEST_F(Power, BaysAboveTwentyRaiseNoTraps)
{
    plant_sinfo("VDN0B2C");
    // Index 20 is bay 21, the first beyond the trap limit, and index 254 is bay 255, the last one
    // read. Both are unhealthy, so a limit that was off by one at bay 21 would send a trap.
    json bays = json::array();
    for (int i = 0; i < 300; ++i)
        bays.push_back(ok_bay());
    bays[20]["severity"] = 9;
    bays[254]["severity"] = 15;
    profile_["power_supplies"]["bays"] = bays;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_power_supplies(), 0);
    EXPECT_EQ(bay_int(21, 3), 3);
    EXPECT_EQ(bay_int(255, 3), 4);
    // The profile has 300 bays, but publishing stops at 255.
    EXPECT_FALSE(fs::exists(registry() / "ps.0.256"));
    EXPECT_TRUE(g_traps.empty());
}

TEST_F(Power, UnsupportedOrFailedTableDoesNothing)
{
    state_ = {{"cdt", {{"fail", {{"151", 1}}}, {"unsupported", {{"151", 1}}}}}};
    ASSERT_NO_FATAL_FAILURE(start());
    // The start-up probe took the failure; the poll gets the unsupported one.
    ASSERT_EQ(poll_power_supplies(), 0);
    EXPECT_FALSE(fs::exists(registry() / "ps.0.1"));
    // Without a table the poll must not go on to ask about single bays.
    EXPECT_EQ(count_lines_with(requests(), "command 158 "), 0u);
    // Both planted answers are used up, so this poll gets the table and makes the objects, even
    // though the start-up probe had failed.
    ASSERT_EQ(poll_power_supplies(), 0);
    EXPECT_TRUE(fs::exists(registry() / "ps.0.1"));
}

// The bundled servers' bays: present, ok, redundant and hot-pluggable, so
// their first poll sends nothing and the summary is ok.
TEST_F(Power, BundledServersHaveHealthyRedundantBays)
{
    plant_sinfo("VDN0B2C");
    for (const auto &[name, bays] : {std::pair{"server", 2}, {"test-fast", 2}, {"server-rich", 8}}) {
        SCOPED_TRACE(name);
        // Everything from the previous server goes: module state, object list and registry files.
        // Otherwise the eight bays of one server could be mistaken for those of another.
        power_supplies_reset_for_tests();
        ftps_reset_for_tests();
        delete_obj(&obj_list, nullptr, 0);
        fs::remove_all(registry());
        fs::create_directories(registry());
        // The last argument makes the parser skip comments, and the one before lets a malformed
        // profile throw.
        profile_ = json::parse(read_text(fs::path(VSX_SOURCE_DIR) / "sim/profiles" / (std::string(name) + ".json")),
                               nullptr, true, true);
        profile_["sleep_scale"] = 0;
        ASSERT_NO_FATAL_FAILURE(start());
        // 0 means the start-up probe found the table, which is the source poll_ftps uses in that
        // case.
        ASSERT_EQ(g_driver_vars.power_supply_probe, 0);
        ASSERT_EQ(poll_ftps(), 0);
        ASSERT_EQ(poll_power_supplies(), 0);
        EXPECT_EQ(file_int("ftps", 0), 2);
        for (int bay = 1; bay <= bays; ++bay) {
            EXPECT_EQ(bay_int(bay, 2), 3) << bay;
            EXPECT_EQ(bay_int(bay, 3), 2) << bay;
            EXPECT_EQ(bay_int(bay, 8), 3) << bay;
            EXPECT_EQ(bay_int(bay, 12), 3) << bay;
            EXPECT_GT(bay_int(bay, 5), 0) << bay;
        }
        // Together with the loop above, this pins the number of bays exactly.
        EXPECT_FALSE(fs::exists(registry() / ("ps.0." + std::to_string(bays + 1))));
        EXPECT_TRUE(g_traps.empty());
        close_health_devices();
    }
}

// ------------------------------------------------------------ the summary

class Ftps : public Power {
protected:
    // Item 0 is the condition and item 1 the status.
    int32_t ftps(uint16_t item) const { return file_int("ftps", item); }
    int32_t overall() const { return file_int("health", 0); }
    // For tests that look at a slot or at health/health; the others need start() alone.
    void start_agent_objects()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(init_health_object(), 0);
    }
    // Has to be called before start(), whose probe decides whether poll_ftps reads the table or
    // asks ccsm.
    void without_table() { profile_["power_supplies"]["supported"] = 0; }
    void set_words(json status, json condition)
    {
        // Sets both words of the ccsm reply in the running simulation. They matter only when there
        // is no table.
        inject([&](json &s) { s["csm"]["ftps"] = {{"status", status}, {"condition", condition}}; });
    }
    size_t traps_6028() const
    {
        return static_cast<size_t>(std::count_if(g_traps.begin(), g_traps.end(),
                                                 [](const SentTrap &t) { return t.number == FTPS_DEGRADED_TRAP; }));
    }
};

TEST_F(Ftps, TableGivesTheWorstBay)
{
    struct Case {
        int severity0, severity1;
        bool present1;
        int32_t condition;
    };
    // The pair 9, 15 and its reverse show that the order of the bays does not matter. An absent
    // bay has condition 1 and must not pull the summary away from the other bay's 2.
    const Case cases[] = {
        {2, 2, true, 2}, {9, 2, true, 3}, {9, 15, true, 4}, {15, 9, true, 4}, {2, 2, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.severity0) + " " + std::to_string(c.severity1));
        ftps_reset_for_tests();
        delete_obj(&obj_list, nullptr, 0);
        profile_["power_supplies"]["bays"][0]["severity"] = c.severity0;
        profile_["power_supplies"]["bays"][1]["severity"] = c.severity1;
        profile_["power_supplies"]["bays"][1]["present"] = c.present1;
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(poll_ftps(), 0);
        EXPECT_EQ(ftps(0), c.condition);
        EXPECT_EQ(ftps(1), 1);
        close_health_devices();
    }
    EXPECT_EQ(count_lines_with(requests(), "ioctl /dev/vdnhealth/ccsm 36 "), 0u) << "the table is used";
}

TEST_F(Ftps, AFailingTableReadIsFailed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Fails one read of the second bay. Where the bay group would just skip that bay, the summary
    // turns to failed, because the worst bay is then not known; the next poll recovers.
    inject([](json &s) { s["cdt"]["fail"]["156"]["1"] = 1; });
    ASSERT_EQ(poll_ftps(), 0);
    EXPECT_EQ(ftps(0), 4);
    EXPECT_EQ(ftps(1), 1);
    ASSERT_EQ(poll_ftps(), 0);
    EXPECT_EQ(ftps(0), 2);
}

TEST_F(Ftps, CcsmWordsWithoutTheTable)
{
    struct Case {
        const char *name;
        json status, condition;
        int32_t shown_status, shown_condition;
    };
    // A condition of 0 or less means there is no usable answer: the status word is then ignored,
    // and 5 is shown as 3 with condition 1.
    const Case cases[] = {
        {"both words", 5, 2, 5, 2},
        {"degraded", 7, 3, 7, 3},
        {"no condition", 5, 0, 3, 1},
        {"a negative condition", 5, -2, 3, 1},
    };
    without_table();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(g_driver_vars.power_supply_probe, 0);
    for (const Case &c : cases) {
        set_words(c.status, c.condition);
        ASSERT_EQ(poll_ftps(), 0);
        EXPECT_EQ(ftps(1), c.shown_status) << c.name;
        EXPECT_EQ(ftps(0), c.shown_condition) << c.name;
    }
    // A refused request is different from an empty answer: it counts as failed, with status 1 and
    // condition 4.
    inject([](json &s) { s["ccsm"]["fail"]["36"] = 1; });
    ASSERT_EQ(poll_ftps(), 0);
    EXPECT_EQ(ftps(1), 1);
    EXPECT_EQ(ftps(0), 4);
}

// With flag 54 set no request is made: the words keep what they held.
TEST_F(Ftps, Flag54KeepsTheWords)
{
    without_table();
    profile_["csm"]["flag_54"] = 1;
    profile_["csm"]["ftps"] = {{"status", 5}, {"condition", 2}};
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_ftps(), 0);
    // The planted words are 5 and 2, so 3 and 1 show that they were not fetched.
    EXPECT_EQ(ftps(1), 3);
    EXPECT_EQ(ftps(0), 1);
    EXPECT_EQ(count_lines_with(requests(), "ioctl /dev/vdnhealth/ccsm 36 "), 0u) << requests();
}

TEST_F(Ftps, NoManagementControllerIsNotSupported)
{
    // The profile still offers its power-supply table, so this also shows that the missing
    // controller takes precedence over it.
    profile_["csm"]["status"] = 0;
    ASSERT_NO_FATAL_FAILURE(start_agent_objects());
    ASSERT_EQ(poll_ftps(), 0);
    EXPECT_EQ(ftps(1), 2);
    EXPECT_EQ(ftps(0), 1);
    EXPECT_EQ(health_slot_value(SLOT_FTPS), 1);
    EXPECT_EQ(overall(), 1);
}

// Degraded from start-up: trap 6028 and health/health 3 at once.
TEST_F(Ftps, DegradedAtStartUpReachesTheRollUp)
{
    profile_["power_supplies"]["bays"][0]["severity"] = 9;
    ASSERT_NO_FATAL_FAILURE(start_agent_objects());
    ASSERT_EQ(poll_ftps(), 0);
    EXPECT_EQ(ftps(0), 3);
    EXPECT_EQ(health_slot_value(SLOT_FTPS), 3);
    EXPECT_EQ(overall(), 3);
    // Fatal on purpose, as the lines below index the first trap.
    ASSERT_EQ(traps_6028(), 1u);
    EXPECT_EQ(g_traps[0].object, "");
    EXPECT_TRUE(g_traps[0].items.empty());
    EXPECT_EQ(g_traps[0].message, "The server power supply status has become degraded.\n");
}

TEST_F(Ftps, TrapOnEachReturnToDegraded)
{
    without_table();
    ASSERT_NO_FATAL_FAILURE(start_agent_objects());
    // Traps are running totals. Moving from 2 to 3 sends one, a changed status word at condition 3
    // sends none, and 4 sends none. Falling back from 4 to 3 does send one: any other condition
    // before degraded counts, not just ok.
    const struct {
        json status;
        int condition;
        size_t traps;
        int32_t overall;
    } steps[] = {
        {1, 2, 0, 2}, {1, 3, 1, 3}, {2, 3, 1, 3}, {1, 2, 1, 2}, {1, 3, 2, 3}, {1, 4, 2, 4}, {1, 3, 3, 3},
    };
    for (const auto &s : steps) {
        set_words(s.status, s.condition);
        ASSERT_EQ(poll_ftps(), 0);
        EXPECT_EQ(traps_6028(), s.traps) << s.condition;
        EXPECT_EQ(overall(), s.overall) << s.condition;
    }
}

// The object is written only when its words change.
TEST_F(Ftps, UnchangedWordsAreNotRewritten)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_ftps(), 0);
    const auto first = fs::last_write_time(registry() / "ftps");
    // The time is moved back an hour, so a rewrite can't go unnoticed when both polls fall within
    // the file system's time resolution.
    fs::last_write_time(registry() / "ftps", first - std::chrono::hours(1));
    ASSERT_EQ(poll_ftps(), 0);
    EXPECT_EQ(fs::last_write_time(registry() / "ftps"), first - std::chrono::hours(1));
    // A fault on a bay that is still redundant gives condition 3, a real change that must reach
    // the file.
    set_flags(0, 1, 1);
    ASSERT_EQ(poll_ftps(), 0);
    EXPECT_NE(fs::last_write_time(registry() / "ftps"), first - std::chrono::hours(1));
    EXPECT_EQ(ftps(0), 3);
}

TEST_F(Ftps, MissingObjectStopsTheGroup)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(poll_ftps(), 0);
    // The first poll made the object; a later one expects to find it. Unlike the bay objects it is
    // not made again, and the -1 ends the whole poll with the alarm disarmed.
    delete_obj(&obj_list, agent_obj_find("ftps"), 0);
    EXPECT_EQ(poll_ftps(), -1);
}

}  // namespace
