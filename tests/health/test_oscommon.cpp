// health/OsCommon and health/OsCommonModule.0: the objects at start-up and
// the poll-frequency SET through the skeleton.
#include "envmond_fixture.h"
#include "oscommon.h"

namespace {

using envmond_test::EnvmondTest;

// EnvmondTest with the agent already started. The tests call init_os_common themselves, because
// the poll time has to be set before it.
class OsCommon : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        // A fatal assertion inside start returns from start alone; this wrapper makes it end SetUp
        // too.
        ASSERT_NO_FATAL_FAILURE(start(false));
    }
};

TEST_F(OsCommon, ObjectsAtStartUp)
{
    set_poll_time(0);   // as -p 0: one second
    ASSERT_EQ(init_os_common(), 0);
    EXPECT_EQ(file_int("OsCommon", 0), 1);

    obj_rec *module = read_obj_file((registry() / "OsCommonModule.0").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->data_size, 532u);
    EXPECT_EQ(module->instance_count, 1);
    EXPECT_EQ(module->instance[0], 0);
    EXPECT_EQ(agent_get_int(module, 0), 0);
    EXPECT_STREQ(agent_get_text(module, 1), "Varden Health Agent for RedHat Linux");
    EXPECT_STREQ(agent_get_text(module, 2), "");
    const item_desc *date = agent_item_of(module, 3);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->length, 7);
    // Compared as bytes, since a string comparison would stop at the first zero.
    EXPECT_EQ(std::vector<uint8_t>(item_value(date), item_value(date) + 7), std::vector<uint8_t>(7, 0));
    EXPECT_STREQ(agent_get_text(module, 4), "To collect server Health data.");
    free_obj(module);

    EXPECT_EQ(init_os_common(), -1) << "health/OsCommon exists already";
}

TEST_F(OsCommon, PollFrequencySet)
{
    // 30 differs from every value in the table, so a refused SET that still got through would
    // show.
    set_poll_time(30);
    ASSERT_EQ(init_os_common(), 0);
    const struct {
        const char *name;
        std::vector<uint8_t> value;
        int rc;
        uint32_t poll_time;   // afterwards, and in the object
    } cases[] = {
        {"zero", int_bytes(0), -1, 30},
        {"negative", int_bytes(-5), -1, 30},
        {"minus one", int_bytes(-1), -1, 30},
        {"short value", {10, 0}, -1, 30},
        {"ten seconds", int_bytes(10), 0, 10},
        {"an hour", int_bytes(3600), 0, 3600},
    };
    // The rows share one object and run in order: four refusals must leave 30, then 10 and 3600
    // replace it. The short value has two bytes, which must not be taken as 10.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_set("health/OsCommon", 0, c.value), c.rc);
        EXPECT_EQ(get_poll_time(), c.poll_time);
        // The running value and the published file must agree after a refusal as well as after a
        // change.
        EXPECT_EQ(file_int("OsCommon", 0), static_cast<int32_t>(c.poll_time));
    }
}

}  // namespace
