// The thermal state and the fans on the simulated server: the statuses from
// ccsm requests 35 and 34 or from the sensors and the redundant fans'
// registry files, the condition, traps 6017 to 6024 and 6026, the
// degraded-action SET in NVRAM "VXHCSM", and health/fan.n.
#include "envmond_fixture.h"
#include "health_groups.h"
#include "sensor_traps.h"
#include "temperature.h"
#include "thermal.h"

namespace {

using envmond_test::EnvmondTest;
using envmond_test::json;
using sensor_test::g_traps;
using sensor_test::trap_numbers;
namespace fs = std::filesystem;

class Thermal : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        thermal_reset();
        temperature_reset();
        sensor_test::start_recording();
        // The ccsm paths unless a test turns the tables on; processor fans
        // apart from the required ones.
        profile_["sensors"]["supported"] = 0;
        profile_["fans"]["supported"] = 0;
        profile_["csm"]["fans"] = {{"required", "0x03"}, {"present", "0x0F"}, {"cpu", "0x04"}};
    }
    void TearDown() override
    {
        sensor_test::stop_recording();
        thermal_reset();
        temperature_reset();
        EnvmondTest::TearDown();
    }
    void boot()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(init_health_object(), 0);
    }
    // The agent's groups and devices gone, as before another start.
    void shut_down()
    {
        thermal_reset();
        temperature_reset();
        delete_obj(&obj_list, nullptr, 0);
        close_health_devices();
        ev_close_for_tests();
    }
    void csm(const char *key, const json &value)
    {
        inject([&](json &s) { s["csm"][key] = value; });
    }
    std::vector<int32_t> data(const std::string &name) const
    {
        const fs::path path = registry() / name;
        obj_rec *obj = fs::exists(path) ? read_obj_file(path.c_str()) : nullptr;
        if (obj == nullptr)
            return {};
        std::vector<int32_t> out(obj->data_size / 4);
        std::memcpy(out.data(), obj_data(obj), out.size() * 4);
        free_obj(obj);
        return out;
    }
    std::string vxhcsm() const
    {
        const json s = state();
        const json::json_pointer at("/crom/nvram/VXHCSM");
        return s.is_object() && s.contains(at) && s[at].is_string() ? s[at].get<std::string>() : "";
    }
    // A redundant fan's record as its group writes it, with the first
    // `items` of its ten items.
    void plant_fan(int n, int32_t locale, int32_t condition, uint32_t items = 10)
    {
        static constexpr const char *NAMES[] = {"vdnHeFltTolFanChassis", "vdnHeFltTolFanIndex",
                                               "vdnHeFltTolFanLocale", "vdnHeFltTolFanPresent",
                                               "vdnHeFltTolFanType", "vdnHeFltTolFanSpeed",
                                               "vdnHeFltTolFanRedundant", "vdnHeFltTolFanRedundantPartner",
                                               "vdnHeFltTolFanCondition", "vdnHeFltTolFanHotPlug"};
        std::vector<agent_item> table;
        for (uint16_t i = 0; i < items; ++i)
            table.push_back({i, NAMES[i], ITEM_SIGNED, ACCESS_RD, 4, 4u * i, nullptr});
        obj_rec *obj = agent_obj_create_unlisted("redundantfan.1." + std::to_string(n), 4 * items, table.data(),
                                                 table.size());
        ASSERT_NE(obj, nullptr);
        agent_set_int(obj, 2, locale);
        agent_set_int(obj, 8, condition);
        ASSERT_EQ(agent_obj_write(obj), 0);
        free_obj(obj);
    }
};

// The statuses from the ccsm words, and the condition of them.
TEST_F(Thermal, StatusesFromTheManagementController)
{
    struct Case {
        const char *what;
        json temperature;
        uint32_t bitmap;
        const char *required;
        std::vector<int32_t> thermal;   // condition, action, temperature, system fans, processor fans
    };
    const Case cases[] = {
        {"all ok", "ok", 0, "0x03", {2, 2, 2, 2, 2}},
        {"temperature word non-zero", 1, 0, "0x03", {3, 2, 3, 2, 2}},
        {"bit 7: failed", 0x80, 0, "0x03", {4, 2, 4, 2, 2}},
        {"bit 7 among others", 0x181, 0, "0x03", {4, 2, 4, 2, 2}},
        {"a required fan", "ok", 0x01, "0x03", {4, 2, 2, 4, 2}},
        {"another fan", "ok", 0x08, "0x03", {3, 2, 2, 3, 2}},
        {"a processor fan", "ok", 0x04, "0x03", {4, 2, 2, 3, 4}},
        {"mask bit 7 covers the higher bits", "ok", 0x100, "0x80", {4, 2, 2, 4, 2}},
        {"without bit 7 they are other fans", "ok", 0x100, "0x7F", {3, 2, 2, 3, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        profile_["csm"]["temperature"] = c.temperature;
        profile_["csm"]["fan_failures"] = c.bitmap;
        profile_["csm"]["fans"]["required"] = c.required;
        ASSERT_NO_FATAL_FAILURE(boot());
        ASSERT_EQ(poll_thermal(), 0);
        EXPECT_EQ(data("thermal"), c.thermal);
        EXPECT_EQ(health_slot_value(SLOT_THERMAL), c.thermal[0]);
        shut_down();
    }

    // A request that fails: that status is other.
    profile_["csm"]["temperature"] = "ok";
    profile_["csm"]["fan_failures"] = 0;
    state_ = {{"ccsm", {{"fail", {{"35", 1}, {"34", 1}}}}}};
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_thermal(), 0);
    EXPECT_EQ(data("thermal"), (std::vector<int32_t>{1, 2, 1, 1, 1}));
}

TEST(ThermalCondition, WorstOfTheStatuses)
{
    struct Case {
        thermal_statuses s;
        int32_t condition;
    };
    const Case cases[] = {
        {{2, 2, 2}, 2}, {{2, 2, 3}, 1},   // a processor fan's 3 alone is not degraded
        {{2, 2, 4}, 4}, {{3, 2, 3}, 3}, {{2, 3, 2}, 3}, {{1, 2, 2}, 1},
        {{1, 3, 2}, 3}, {{4, 1, 1}, 4}, {{3, 4, 2}, 4}, {{2, 1, 2}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(thermal_condition(c.s), c.condition)
            << c.s.temperature << " " << c.s.system_fans << " " << c.s.cpu_fans;
}

// Traps follow the statuses: remembered on the first poll; each fires once
// when its status becomes the value; a status of 1 is not remembered. The
// shutdown sentence goes with 6018, 6020 and 6021 while the action is 3.
TEST_F(Thermal, StatusChangesSendTheirTraps)
{
    struct Step {
        json temperature;
        uint32_t bitmap;
        std::vector<int32_t> traps;
    };
    const Step steps[] = {
        {"degraded", 0, {}},            // first poll: remembered only
        {"ok", 0, {6019}},
        {"degraded", 0, {6018}},
        {"degraded", 0, {}},
        {"fail", 0, {}},                // 3, 1, 3: one 6018
        {"degraded", 0, {}},
        {"failed", 0, {6017}},
        {"ok", 0x01, {6019, 6020}},
        {"ok", 0x08, {6021}},
        {"ok", 0, {6022}},
        {"ok", 0x04, {6021, 6023}},
        {"ok", 0, {6022, 6024}},
    };
    for (const char *action : {"00", "01"}) {
        SCOPED_TRACE(action);
        g_traps.clear();
        state_ = {{"crom", {{"nvram", {{"VXHCSM", std::string(action) + " 0B 06 01 00 00"}}}}}};
        ASSERT_NO_FATAL_FAILURE(boot());
        int step = 0;
        for (const Step &s : steps) {
            ++step;
            g_traps.clear();
            if (s.temperature == "fail")
                inject([](json &st) { st["ccsm"]["fail"]["35"] = 1; });
            else
                csm("temperature", s.temperature);
            csm("fan_failures", s.bitmap);
            ASSERT_EQ(poll_thermal(), 0);
            EXPECT_EQ(trap_numbers(), s.traps) << "step " << step;
        }
        shut_down();
    }

    // The texts, and the objects that go with them.
    state_ = {{"crom", {{"nvram", {{"VXHCSM", "01 0B 06 01 00 00"}}}}}};
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_thermal(), 0);
    const std::string shutdown = "The system will be shutdown.\n";
    struct Text {
        json temperature;
        uint32_t bitmap;
        int32_t trap;
        const char *object;
        std::string text;
    };
    const Text texts[] = {
        {"degraded", 0, 6018, "health/thermal",
         "The server's temperature is outside of normal operating range.\n" + shutdown},
        {"failed", 0, 6017, "", "The system will be shutdown due to a thermal condition.\n"},
        {"ok", 0, 6019, "", "The server's temperature has returned to normal operating range.\n"},
        {"ok", 0x01, 6020, "health/thermal", "A required system fan is not operating normally.\n" + shutdown},
        {"ok", 0x08, 6021, "", "A system fan is not operating normally.\n" + shutdown},
        {"ok", 0, 6022, "", "A non-operational system fan has returned to normal operation.\n"},
        {"ok", 0x0C, 6023, "", "A processor fan is not operating normally.  The system will be shutdown.\n"},
        {"ok", 0, 6024, "", "A non-operational processor fan has returned to normal operation.\n"},
    };
    for (const Text &t : texts) {
        g_traps.clear();
        csm("temperature", t.temperature);
        csm("fan_failures", t.bitmap);
        ASSERT_EQ(poll_thermal(), 0);
        const auto it = std::find_if(g_traps.begin(), g_traps.end(),
                                     [&](const sensor_test::SentTrap &s) { return s.number == t.trap; });
        ASSERT_NE(it, g_traps.end()) << t.trap;
        EXPECT_EQ(it->text, t.text) << t.trap;
        EXPECT_EQ(it->object, t.object) << t.trap;
        EXPECT_EQ(it->items, std::string(t.object).empty() ? std::vector<int32_t>{} : std::vector<int32_t>{1})
            << t.trap;
    }
}

// With the data tables: the temperature status is the worst sensor; the fan
// statuses come from the redundant fans' files, processor fans by locale 4;
// a missing file, or one too short to read, ends the evaluation with 2.
TEST_F(Thermal, StatusesFromTheTablesAndTheFanFiles)
{
    profile_["sensors"] = {{"supported", 1},
                           {"list", {{{"celsius", 30}, {"threshold", 60}, {"kind", "caution"}},
                                     {{"celsius", 70}, {"threshold", 60}, {"kind", "caution"}}}}};
    profile_["fans"] = {{"supported", 1}, {"list", {json::object(), json::object(), json::object()}}};
    ASSERT_NO_FATAL_FAILURE(boot());
    EXPECT_EQ(thermal_read_statuses().system_fans, 2) << "no files yet";

    struct Case {
        const char *what;
        std::vector<std::array<int32_t, 3>> fans;   // locale, condition, items
        int32_t system_fans, cpu_fans;
    };
    const Case cases[] = {
        {"all ok", {{5, 2, 10}, {4, 2, 10}, {5, 2, 10}}, 2, 2},
        {"a processor fan degraded", {{5, 2, 10}, {4, 3, 10}, {5, 2, 10}}, 2, 3},
        {"a system fan failed", {{5, 2, 10}, {4, 2, 10}, {9, 4, 10}}, 4, 2},
        {"degraded and failed", {{5, 3, 10}, {4, 4, 10}, {5, 4, 10}}, 4, 4},
        {"a short record is missing", {{5, 4, 10}, {4, 4, 8}, {5, 2, 10}}, 2, 2},
    };
    for (const Case &c : cases) {
        int n = 0;
        for (const auto &f : c.fans)
            ASSERT_NO_FATAL_FAILURE(plant_fan(++n, f[0], f[1], static_cast<uint32_t>(f[2])));
        const thermal_statuses s = thermal_read_statuses();
        EXPECT_EQ(s.temperature, 3) << c.what;
        EXPECT_EQ(s.system_fans, c.system_fans) << c.what;
        EXPECT_EQ(s.cpu_fans, c.cpu_fans) << c.what;
    }

    // A processor fan's 3 alone leaves the thermal condition other.
    inject([](json &s) { s["sensors"]["list"][1]["celsius"] = 40; });
    ASSERT_NO_FATAL_FAILURE(plant_fan(1, 5, 2));
    ASSERT_NO_FATAL_FAILURE(plant_fan(2, 4, 3));
    ASSERT_NO_FATAL_FAILURE(plant_fan(3, 5, 2));
    ASSERT_EQ(poll_thermal(), 0);
    EXPECT_EQ(data("thermal"), (std::vector<int32_t>{1, 2, 2, 2, 3}));

    // A sensor request failing: other.
    inject([](json &s) { s["cdt"]["fail"]["254"] = 1; });
    EXPECT_EQ(thermal_read_statuses().temperature, 1);
}

// Without the management controller (status bit 0 clear, flag 0) the
// thermal object shows five 1s once and no fan object exists; with flag 54
// alone the thermal state is polled but the fans are not.
TEST_F(Thermal, WithoutTheManagementController)
{
    profile_["csm"]["status"] = 0;
    profile_["csm"]["flag_54"] = 0;
    profile_["csm"]["temperature"] = "failed";
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_thermal(), 0);
    ASSERT_EQ(poll_fans(), 0);
    ASSERT_EQ(poll_thermal(), 0);
    EXPECT_EQ(data("thermal"), (std::vector<int32_t>{1, 1, 1, 1, 1}));
    for (int n = 1; n <= 8; ++n)
        EXPECT_FALSE(fs::exists(registry() / ("fan." + std::to_string(n)))) << n;
    EXPECT_TRUE(g_traps.empty());

    shut_down();
    profile_["csm"]["flag_54"] = 7;
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_thermal(), 0);
    ASSERT_EQ(poll_fans(), 0);
    EXPECT_EQ(data("thermal"), (std::vector<int32_t>{4, 2, 4, 2, 2}));
    EXPECT_FALSE(fs::exists(registry() / "fan.1"));
}

// health/fan.n for each present fan of the configuration block; all 1 while
// the failure bitmap cannot be read.
TEST_F(Thermal, FanObjectsOfTheConfigurationBlock)
{
    profile_["csm"]["fans"] = {{"required", "0x03"}, {"present", "0x8B"}, {"cpu", "0x08"}};
    profile_["csm"]["fan_failures"] = 0x02;
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_fans(), 0);
    EXPECT_EQ(data("fan.1"), (std::vector<int32_t>{1, 3, 3, 2, 2}));
    EXPECT_EQ(data("fan.2"), (std::vector<int32_t>{2, 3, 3, 2, 4}));
    EXPECT_TRUE(data("fan.3").empty()) << "not present";
    EXPECT_EQ(data("fan.4"), (std::vector<int32_t>{4, 2, 3, 3, 2}));
    EXPECT_EQ(data("fan.8"), (std::vector<int32_t>{8, 2, 3, 2, 2}));

    csm("fan_failures", 0);
    ASSERT_EQ(poll_fans(), 0);
    EXPECT_EQ(data("fan.2")[4], 2);
    inject([](json &s) { s["ccsm"]["fail"]["34"] = 1; });
    ASSERT_EQ(poll_fans(), 0);
    EXPECT_EQ(data("fan.2"), (std::vector<int32_t>{2, 1, 1, 1, 1}));
}

// The degraded-action SET: 2 and 3 rewrite bit 0 of "VXHCSM" byte 0 (bits
// 1 to 3 kept, 4 to 7 cleared) and keep the variable's length; anything
// else is refused; an unreadable variable gives action 1 and no SET.
TEST_F(Thermal, DegradedActionSetInNvram)
{
    state_ = {{"crom", {{"nvram", {{"VXHCSM", "F6 0B 06 01 00 00 AA BB"}}}}}};
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_thermal(), 0);
    EXPECT_EQ(data("thermal")[1], 2);
    const std::string key = "health/thermal";
    for (int32_t refused : {1, 4, 0, -1})
        EXPECT_NE(apply_set(key, THERMAL_ITEM_ACTION, int_bytes(refused)), 0) << refused;
    EXPECT_NE(apply_set(key, THERMAL_ITEM_CONDITION, int_bytes(2)), 0) << "a read-only item";
    EXPECT_EQ(vxhcsm(), "F6 0B 06 01 00 00 AA BB") << "nothing written yet";

    ASSERT_EQ(apply_set(key, THERMAL_ITEM_ACTION, int_bytes(3)), 0);
    EXPECT_EQ(vxhcsm(), "07 0B 06 01 00 00 AA BB");
    EXPECT_EQ(data("thermal")[1], 3);
    ASSERT_EQ(apply_set(key, THERMAL_ITEM_ACTION, int_bytes(2)), 0);
    EXPECT_EQ(vxhcsm(), "06 0B 06 01 00 00 AA BB");
    EXPECT_EQ(get_degraded_action(), 2);

    shut_down();
    profile_["nvram"].erase("VXHCSM");
    state_ = json();
    fs::remove(dir_ / "state/state.json");
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_thermal(), 0);
    EXPECT_EQ(data("thermal")[1], 1);
    EXPECT_NE(apply_set(key, THERMAL_ITEM_ACTION, int_bytes(2)), 0);
    EXPECT_EQ(vxhcsm(), "");
}

// Trap 6026 once at start when byte 4 bit 0 is set; bits 0 and 2 of byte 4
// are then cleared, the rest of the variable kept.
TEST_F(Thermal, ThermalShutdownRecordAtStart)
{
    struct Case {
        const char *before, *after;
        size_t traps;
    };
    const Case cases[] = {
        {"00 0B 06 01 07 00 CC", "00 0B 06 01 02 00 CC", 1},
        {"00 0B 06 01 04 00", "00 0B 06 01 00 00", 0},
        {"00 0B 06 01", "00 0B 06 01", 0},   // no byte 4: nothing to clear
    };
    for (const Case &c : cases) {
        g_traps.clear();
        state_ = {{"crom", {{"nvram", {{"VXHCSM", c.before}}}}}};
        ASSERT_NO_FATAL_FAILURE(boot());
        ASSERT_EQ(poll_thermal(), 0);
        ASSERT_EQ(poll_thermal(), 0);
        EXPECT_EQ(vxhcsm(), c.after) << c.before;
        ASSERT_EQ(g_traps.size(), c.traps) << c.before;
        if (c.traps) {
            EXPECT_EQ(g_traps[0].number, THERMAL_SHUTDOWN_TRAP);
            EXPECT_EQ(g_traps[0].text, "The server has previously been shutdown due to a thermal\nanonamly and has "
                                       "just become operational again.\n");
        }
        shut_down();
    }
}

}  // namespace
