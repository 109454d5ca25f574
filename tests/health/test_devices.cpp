// The health driver's nodes at start-up: which open, what the start-up
// values become over variants of the simulated server, and the messages.
#include "envmond_fixture.h"

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;
using nlohmann::json;

// Takes a node name out of the profile, so that the simulated server no longer offers it. A name
// that is not in the list leaves the profile as it was, without an error.
void without_node(json &profile, const char *node)
{
    json &nodes = profile["health_driver"]["nodes"];
    for (auto it = nodes.begin(); it != nodes.end(); ++it)
        if (*it == node) {
            // Erasing invalidates the loop's iterator, so the function returns at once; just the
            // first match is removed.
            nodes.erase(it);
            return;
        }
}

// The change is a plain function pointer, so the lambdas in the table cannot capture anything and
// get all they alter through the two parameters.
struct DeviceCase {
    const char *name;
    void (*change)(json &profile, json &state);
    driver_variables expected;   // the fields compared below
    const char *log_line;        // on standard error ("" for none)
    const char *out_line;        // on standard output ("" for none)
};
// Found by GoogleTest through the argument's namespace. Without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const DeviceCase &c, std::ostream *os)
{
    *os << c.name;
}

// Fills the seven fields that StartUpValues compares. Other fields of the result carry no
// expectation.
driver_variables vars(uint32_t status, uint32_t flag, uint32_t evt, int32_t temperature, int32_t fans,
                      int32_t power)
{
    driver_variables v;
    v.csm_status = status;
    v.ccsm_flag_54 = flag;
    // Presence follows bit 0 of the status, not whether it is non-zero: status 1 means present,
    // while status 6 (binary 110) means absent.
    v.csm_present = (status & 1) != 0;
    v.evt_present = evt;
    v.temperature_probe = temperature;
    v.redundant_fan_probe = fans;
    v.power_supply_probe = power;
    return v;
}

class Devices : public EnvmondTest, public ::testing::WithParamInterface<DeviceCase> {};

// The order matters: the profile and state are altered before the server starts, and the nodes are
// opened before the variables are read through them.
TEST_P(Devices, StartUpValues)
{
    const DeviceCase &c = GetParam();
    c.change(profile_, state_);
    // With false the start leaves opening the devices to the test, which has to capture the output
    // of that step. The macro is needed because a fatal failure inside a helper ends the helper
    // and not the test.
    ASSERT_NO_FATAL_FAILURE(start(false));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Success is expected in every case of the table, even with a node missing: a lost ccsm, cecc,
    // casr, cevt or cdt costs a warning and some values, not the start-up.
    ASSERT_EQ(open_health_devices(), 0);
    get_driver_variables();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    const driver_variables &v = g_driver_vars;
    const driver_variables &e = c.expected;
    EXPECT_EQ(v.csm_status, e.csm_status);
    EXPECT_EQ(v.ccsm_flag_54, e.ccsm_flag_54);
    EXPECT_EQ(v.csm_present, e.csm_present);
    EXPECT_EQ(v.evt_present, e.evt_present);
    EXPECT_EQ(v.temperature_probe, e.temperature_probe);
    EXPECT_EQ(v.redundant_fan_probe, e.redundant_fan_probe);
    EXPECT_EQ(v.power_supply_probe, e.power_supply_probe);
    if (*c.log_line != '\0') {
        EXPECT_NE(err.find(c.log_line), std::string::npos) << err;
    } else {
        // A case without a log line must also be free of warnings, so an unexpected failure to
        // open a node does not pass unnoticed.
        EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
    }
    if (*c.out_line != '\0') {
        EXPECT_NE(out.find(c.out_line), std::string::npos) << out;
    } else {
        EXPECT_EQ(out.find("#####"), std::string::npos) << out;
    }
    // The probes ask for the table headers with their own reply lengths.
    const size_t asked = g_health_dev.cdt >= 0 ? 1 : 0;
    // Each probe sends its request exactly once when cdt is open, even if the table turns out to
    // be unsupported, and not at all when cdt is missing.
    for (const char *probe : {"command 251 instance 0 parameters 0 0 length 3",
                              "command 351 instance 0 parameters 0 0 length 4",
                              "command 151 instance 0 parameters 0 0 length 5"})
        EXPECT_EQ(count_lines_with(requests(), probe), asked) << probe;
}

// The two ways to lose a probe differ: an unsupported table gives -1 for that probe alone, a
// missing cdt gives -1 for all three. The last argument turns the case name into the test name, so
// names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Devices,
    ::testing::Values(
        DeviceCase{"Bundled", [](json &, json &) {}, vars(1, 0, 0, 0, 0, 0), "", ""},
        DeviceCase{"StatusAndFlag", [](json &p, json &) {
                       p["csm"]["status"] = 6;
                       p["csm"]["flag_54"] = 9;
                   },
                   vars(6, 9, 0, 0, 0, 0), "", ""},
        DeviceCase{"Flag54NotOffered", [](json &p, json &) { p["csm"].erase("flag_54"); }, vars(1, 0, 0, 0, 0, 0), "",
                   ""},
        DeviceCase{"EventLogPresent", [](json &p, json &) { p["event_log"]["present"] = 1; }, vars(1, 0, 1, 0, 0, 0),
                   "", ""},
        DeviceCase{"EventLogRequestFails", [](json &p, json &s) {
                       // The log is marked present so that the expected 0 can come from the failed
                       // request alone.
                       p["event_log"]["present"] = 1;
                       s["cevt"]["fail"]["80"] = 1;
                   },
                   vars(1, 0, 0, 0, 0, 0), "ERROR: ioctl dev_cevt EVT_PRESENT failed!\n", ""},
        DeviceCase{"TablesNotSupported", [](json &p, json &) {
                       p["sensors"]["supported"] = 0;
                       p.erase("fans");
                   },
                   vars(1, 0, 0, -1, -1, 0), "", ""},
        DeviceCase{"StatusRequestFails", [](json &, json &s) { s["ccsm"]["fail"]["51"] = 1; }, vars(0, 0, 0, 0, 0, 0),
                   "##### get_driver_variables: ioctl dev_csm CSM_GET_CSM_STATUS failed. return code = -1, errno = 5\n",
                   "##### get_driver_variables: ioctl dev_csm CSM_GET_CSM_STATUS failed. return code = -1, errno = 5\n"},
        DeviceCase{"NoCcsm", [](json &p, json &) { without_node(p, "ccsm"); }, vars(0, 0, 0, 0, 0, 0),
                   "WARNING: Cannot open /dev/vdnhealth/ccsm.\n", "CSM_GET_CSM_STATUS failed. return code = -1"},
        DeviceCase{"NoCecc", [](json &p, json &) { without_node(p, "cecc"); }, vars(1, 0, 0, 0, 0, 0),
                   "WARNING: Cannot open /dev/vdnhealth/cecc.\n", ""},
        DeviceCase{"NoCasr", [](json &p, json &) { without_node(p, "casr"); }, vars(1, 0, 0, 0, 0, 0),
                   "WARNING: Cannot open /dev/vdnhealth/casr.\n", ""},
        DeviceCase{"NoCevt", [](json &p, json &) {
                       // As above, a present log shows that the 0 is due to the missing node.
                       without_node(p, "cevt");
                       p["event_log"]["present"] = 1;
                   },
                   vars(1, 0, 0, 0, 0, 0), "WARNING: Cannot open /dev/vdnhealth/cevt.\n", ""},
        DeviceCase{"NoCdt", [](json &p, json &) { without_node(p, "cdt"); }, vars(1, 0, 0, -1, -1, -1),
                   "WARNING: Cannot open /dev/vdnhealth/cdt.\n", ""}),
    [](const ::testing::TestParamInfo<DeviceCase> &info) { return std::string(info.param.name); });

// The configuration block as ccsm gives it.
TEST_F(EnvmondTest, ConfigurationBlock)
{
    // Three different values, so that fields read from the wrong place in the block would show up.
    profile_["csm"]["fans"] = {{"required", "0x05"}, {"present", "0x07"}, {"cpu", "0x01"}};
    // Called without an argument, start also opens the devices and reads the variables, which is
    // why the checks can follow directly.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(g_driver_vars.config.fans_required, 0x05);
    EXPECT_EQ(g_driver_vars.config.fans_present, 0x07);
    EXPECT_EQ(g_driver_vars.config.fans_cpu, 0x01);
}

// Without crom the start-up ends after six attempts (the waits between them
// are the simulated server's, which this profile makes take no time).
TEST_F(EnvmondTest, CromRequired)
{
    without_node(profile_, "crom");
    // The devices are left unopened here, so that the failing call can be made and its result
    // checked by the test itself.
    ASSERT_NO_FATAL_FAILURE(start(false));
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_health_devices(), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Failed to open /dev/vdnhealth/crom.\n"), std::string::npos) << err;
    EXPECT_EQ(count_lines_with(requests(), "open /dev/vdnhealth/crom = -1"), 6u);
    // No attempt on ccsm may appear in the request log: crom has to open before the start-up goes
    // on to the other nodes.
    EXPECT_EQ(count_lines_with(requests(), "open /dev/vdnhealth/ccsm"), 0u) << "nothing else is opened";
}

}  // namespace
