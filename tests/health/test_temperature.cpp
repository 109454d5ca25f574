// The temperature sensors on the simulated server: read_temperature over
// exact replies of the data tables, the sensor objects of every poll, the
// condition traps 6040-6042 (6041 on its own record), sensors beyond the
// trap state, and a sensor that fails or appears after the first poll.
#include "envmond_fixture.h"
#include "health_groups.h"
#include "sensor_traps.h"
#include "temperature.h"

namespace {

using envmond_test::EnvmondTest;
using envmond_test::json;
using sensor_test::g_traps;
using sensor_test::trap_numbers;
namespace fs = std::filesystem;

json caution(int celsius, int threshold = 62)
{
    return {{"location", "CPU"}, {"celsius", celsius}, {"threshold", threshold}, {"kind", "caution"}};
}

class Temperature : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        temperature_reset();
        sensor_test::start_recording();
    }
    void TearDown() override
    {
        sensor_test::stop_recording();
        temperature_reset();
        EnvmondTest::TearDown();
    }
    void boot(const json &sensors)
    {
        profile_["sensors"] = {{"supported", 1}, {"list", sensors}};
        ASSERT_NO_FATAL_FAILURE(start());
    }
    // The data of health/temperature.1.n as its file holds it; empty
    // without the file.
    std::vector<int32_t> sensor(int n, const char *kind = "temperature") const
    {
        const fs::path path = registry() / (std::string(kind) + ".1." + std::to_string(n));
        obj_rec *obj = fs::exists(path) ? read_obj_file(path.c_str()) : nullptr;
        if (obj == nullptr)
            return {};
        std::vector<int32_t> out(obj->data_size / 4);
        std::memcpy(out.data(), obj_data(obj), out.size() * 4);
        free_obj(obj);
        return out;
    }
    void set_sensor(int index, const char *key, const json &value)
    {
        inject([&](json &s) { s["sensors"]["list"][index][key] = value; });
    }
};

// Exact replies of commands 253, 254, 256 (or 252) for sensor 1; what
// read_temperature makes of them.
TEST_F(Temperature, ReadsTheRepliesAsTheFirmwareGivesThem)
{
    struct Case {
        const char *what;
        json raw;   // data_tables.raw
        int rc;
        std::vector<int32_t> record;   // chassis, index, locale, celsius, threshold, condition, type
    };
    const Case cases[] = {
        {"flags 0x21 over: critical first",
         {{"253/0", "01 00 00 01 00"}, {"254/0", "01 01 50 01 3C"}, {"256/0", "01 00 00 00 00 00 00 03 00 00 00 21 00"}},
         0, {1, 1, 6, 80, 60, 4, 15}},
        {"flags 0x21 under",
         {{"253/0", "01 00 00 00 00"}, {"254/0", "01 01 28 01 3C"}, {"256/0", "01 00 00 00 00 00 00 03 00 00 00 21 00"}},
         0, {1, 1, 6, 40, 60, 2, 15}},
        {"flags 0x02 over: degraded",
         {{"253/0", "01 00 00 00 80"}, {"254/0", "01 01 50 01 3C"}, {"256/0", "01 00 00 00 00 00 00 08 00 00 00 02 00"}},
         0, {1, 1, 11, 80, 60, 3, 9}},
        {"flags 0x01 over: degraded",
         {{"253/0", "01 00 00 01 00"}, {"254/0", "01 01 50 01 3C"}, {"256/0", "01 00 00 00 00 00 00 08 00 00 00 01 00"}},
         0, {1, 1, 11, 80, 60, 3, 9}},
        {"flags 0x04: ok whatever the word",
         {{"253/0", "01 00 00 01 00"}, {"254/0", "01 01 50 01 3C"}, {"256/0", "01 00 00 00 00 00 00 03 00 00 00 04 00"}},
         0, {1, 1, 6, 80, 60, 2, 5}},
        {"no flags",
         {{"253/0", "01 00 00 01 00"}, {"254/0", "01 01 50 01 3C"}, {"256/0", "01 00 00 00 00 00 00 03 00 00 00 00 00"}},
         0, {1, 1, 6, 80, 60, 1, 1}},
        {"location bits 31: not reported",
         {{"253/0", "01 00 00 00 00"}, {"254/0", "01 01 28 01 3C"}, {"256/0", "01 00 00 00 00 00 00 FF 00 00 00 02 00"}},
         0, {1, 1, 1, 40, 60, 2, 9}},
        {"location bits 0: System",
         {{"253/0", "01 00 00 00 00"}, {"254/0", "01 01 28 01 3C"}, {"256/0", "01 00 00 00 00 00 00 E0 00 00 00 02 00"}},
         0, {1, 1, 3, 40, 60, 2, 9}},
        {"nothing valid in 254 and 256",
         {{"253/0", "01 00 00 00 00"}, {"254/0", "01 00 28 00 3C"}, {"256/0", "00 00 00 00 00 00 00 03 00 00 00 02 00"}},
         0, {1, 1, 1, -1, -1, 1, 1}},
        {"254 byte 0 = 0: absent", {{"253/0", "01 00 00 00 00"}, {"254/0", "00 01 28 01 3C"}}, 1, {}},
        {"253 byte 0 = 0: command 252 and type 0",
         {{"253/0", "00"},
          {"252/0", "00 00 00 00 00 0A 00 00 00 00 05 2D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                    "00 00 00 00 00 00 00 00 00 00 00 00 41 00 00 00"}},
         0, {1, 1, 8, 45, 65, 3, 0}},
        {"252 with nothing reported",
         {{"253/0", "00"},
          {"252/0", "00 00 00 00 00 0F 00 00 00 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                    "00 00 00 00 00 00 00 00 00 00 00 00 FF 00 00 00"}},
         0, {1, 1, 1, -1, -1, 4, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        profile_["data_tables"]["raw"] = c.raw;
        ASSERT_NO_FATAL_FAILURE(boot(json::array({caution(40)})));
        temperature_record record{};
        ASSERT_EQ(read_temperature(record, 1), c.rc);
        if (c.rc == 0) {
            std::vector<int32_t> got(7);
            std::memcpy(got.data(), &record, sizeof record);
            EXPECT_EQ(got, c.record);
        }
        close_health_devices();
    }

    // A failing request of any of the three: -1.
    profile_.erase("data_tables");
    for (const char *command : {"253", "254", "256"}) {
        state_ = {{"cdt", {{"fail", {{command, 1}}}}}};
        ASSERT_NO_FATAL_FAILURE(boot(json::array({caution(40)})));
        temperature_record record{};
        EXPECT_EQ(read_temperature(record, 1), -1) << command;
        close_health_devices();
    }
}

// The simulated sensors as the firmware would give them.
TEST_F(Temperature, PublishesEverySensorPresentOnEveryPoll)
{
    ASSERT_NO_FATAL_FAILURE(boot(json::array(
        {caution(38), {{"location", "Ambient"}, {"celsius", 24}, {"threshold", 45}, {"kind", "critical"}},
         {{"present", false}}, {{"location", 9}, {"kind", "monitor"}},
         {{"firmware", "old"}, {"location", "Memory"}, {"celsius", 50}, {"threshold", 55}, {"severity", 9}}})));
    ASSERT_EQ(poll_temperature(), 0);
    EXPECT_EQ(sensor(1), (std::vector<int32_t>{1, 1, 6, 38, 62, 2, 9}));
    EXPECT_EQ(sensor(2), (std::vector<int32_t>{1, 2, 11, 24, 45, 2, 15}));
    EXPECT_TRUE(sensor(3).empty()) << "absent: no object";
    EXPECT_EQ(sensor(4), (std::vector<int32_t>{1, 4, 12, -1, -1, 2, 5}));
    EXPECT_EQ(sensor(5), (std::vector<int32_t>{1, 5, 7, 50, 55, 3, 0}));
    ASSERT_EQ(g_traps.size(), 1u) << "only the degraded one differs from ok";
    EXPECT_EQ(g_traps[0].number, TEMP_DEGRADED_TRAP);

    // Written on every poll: a new temperature shows at once.
    set_sensor(0, "celsius", 41);
    ASSERT_EQ(poll_temperature(), 0);
    EXPECT_EQ(sensor(1)[3], 41);

    // Unsupported, or the header failing: nothing changes.
    for (const json &fault : {json{{"cdt", {{"unsupported", {{"251", 1}}}}}}, json{{"cdt", {{"fail", {{"251", 1}}}}}}}) {
        inject([&](json &s) { s.merge_patch(fault); });
        set_sensor(0, "celsius", 55);
        ASSERT_EQ(poll_temperature(), 0);
        EXPECT_EQ(sensor(1)[3], 41) << fault.dump();
    }
}

// The condition traps: 6041 on its own record with the location and the
// degraded action, in the order 2, 0, 1; 6040 and 6042 on the sensor's
// object with items 0 and 2; each once per change.
TEST_F(Temperature, ConditionChangesSendOneTrapEach)
{
    json critical = {{"location", "Ambient"}, {"celsius", 24}, {"threshold", 45}, {"kind", "critical"}};
    state_ = {{"crom", {{"nvram", {{"VXHCSM", "01 0B 06 01 00 00"}}}}}};   // shut down on degradation
    ASSERT_NO_FATAL_FAILURE(boot(json::array({caution(38), critical})));
    ASSERT_EQ(poll_temperature(), 0);
    EXPECT_TRUE(g_traps.empty()) << "ok sensors at start send nothing";

    set_sensor(0, "celsius", 90);
    ASSERT_EQ(poll_temperature(), 0);
    ASSERT_EQ(poll_temperature(), 0);
    ASSERT_EQ(trap_numbers(), std::vector<int32_t>{TEMP_DEGRADED_TRAP});
    EXPECT_EQ(g_traps[0].object, "health/trap_6041.1.1");
    EXPECT_EQ(g_traps[0].items, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(g_traps[0].text, "The temperature status is degraded.\n");
    EXPECT_EQ(sensor(1, "trap_6041"), (std::vector<int32_t>{1, 6, 3})) << "chassis, location, action; file kept";
    EXPECT_EQ(agent_obj_find("trap_6041.1.1"), nullptr) << "not in the object list";

    set_sensor(1, "celsius", 50);
    set_sensor(0, "celsius", 40);
    ASSERT_EQ(poll_temperature(), 0);
    ASSERT_EQ(trap_numbers(), (std::vector<int32_t>{TEMP_DEGRADED_TRAP, TEMP_OK_TRAP, TEMP_FAILED_TRAP}));
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(g_traps[i].items, (std::vector<int32_t>{0, 2}));
        EXPECT_EQ(g_traps[i].object, i == 1 ? "health/temperature.1.1" : "health/temperature.1.2");
    }
    EXPECT_EQ(g_traps[1].text, "The temperature status is ok.\n");
    EXPECT_EQ(g_traps[2].text, "The temperature status has failed.\n");
}

// A degraded sensor at start sends 6041 on the first poll; sensors beyond
// the twentieth are published but never trapped.
TEST_F(Temperature, FirstPollAndSensorsBeyondTheTrapState)
{
    json sensors = json::array();
    for (int i = 0; i < 21; ++i)
        sensors.push_back(caution(40));
    sensors[2] = caution(70);
    sensors[20] = caution(70);
    ASSERT_NO_FATAL_FAILURE(boot(sensors));
    ASSERT_EQ(poll_temperature(), 0);
    ASSERT_EQ(trap_numbers(), std::vector<int32_t>{TEMP_DEGRADED_TRAP});
    EXPECT_EQ(g_traps[0].object, "health/trap_6041.1.3");
    EXPECT_EQ(sensor(21)[5], 3) << "written";
    set_sensor(20, "celsius", 40);
    ASSERT_EQ(poll_temperature(), 0);
    EXPECT_EQ(sensor(21)[5], 2);
    EXPECT_EQ(g_traps.size(), 1u) << "sensor 21 is never trapped";
}

// A request failing during the first poll, and a sensor that appears
// later, get their objects on a later poll and do not stop the agent.
TEST_F(Temperature, SensorsFoundByNameOrMadeOnAnyPoll)
{
    state_ = {{"cdt", {{"fail", {{"254", {{"1", 1}}}}}}}};
    ASSERT_NO_FATAL_FAILURE(boot(json::array({caution(38), caution(38), {{"present", false}}})));
    ASSERT_EQ(poll_temperature(), 0);
    EXPECT_FALSE(sensor(1).empty()) << "read before the failure";
    EXPECT_TRUE(sensor(2).empty());
    ASSERT_EQ(poll_temperature(), 0);
    EXPECT_FALSE(sensor(2).empty());

    set_sensor(2, "present", true);
    set_sensor(2, "celsius", 30);
    ASSERT_EQ(poll_temperature(), 0);
    EXPECT_EQ(sensor(3)[3], 30) << "appeared later";
    ASSERT_EQ(poll_temperature(), 0);
    EXPECT_TRUE(g_traps.empty()) << "its condition 1 sends nothing";
}

}  // namespace
