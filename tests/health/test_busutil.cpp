// health/sysutil and health/sysutilpci.n on the simulated server, with its
// clock stepped through the profile's clock_offset and the PCI bus list in
// the shared segment (this process's own IPC namespace, private_ipc.h).
#include <sys/ipc.h>
#include <sys/shm.h>

#include "busutil.h"
#include "envmond_fixture.h"
#include "health_groups.h"
#include "private_ipc.h"
#include "seheshm.h"

namespace {

using namespace envmond_test;

constexpr int32_t UNKNOWN = -1;

class BusUtil : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        health::busutil_reset();
        profile_["clock_offset"] = 0;
    }
    void TearDown() override
    {
        health::busutil_reset();
        if (key_ != -1) {
            seheshm_remove();
            if (int id = shmget(key_, 0, 0); id != -1)
                shmctl(id, IPC_RMID, nullptr);
            seheshm_set_key_for_tests(-1);
        }
        EnvmondTest::TearDown();
    }
    // Steps the simulated clock to `seconds` after the start.
    void clock_at(double seconds)
    {
        profile_["clock_offset"] = seconds;
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
    }
    // The segment with these PCI buses; ready unless told otherwise.
    void segment(std::initializer_list<int> buses, bool ready = true)
    {
        key_ = fresh_seheshm_key();
        seheshm_set_key_for_tests(key_);
        const uint8_t board[5] = {};
        ASSERT_EQ(seheshm_create(0, -1, board), 0);
        for (int bus : buses)
            seheshm_add_bus(bus);
        if (ready)
            seheshm_set_ready();
    }
    // A fresh agent and server on the changed profile_ and state_.
    void restart()
    {
        health::busutil_reset();
        delete_obj(&obj_list, nullptr, 0);
        close_health_devices();
        ev_close_for_tests();
        fs::remove_all(registry());
        fs::create_directories(registry());
        start();
    }
    int32_t eisa(uint16_t id) const { return file_int("sysutil", id); }
    int32_t pci(int n, uint16_t id) const { return file_int(("sysutilpci." + std::to_string(n)).c_str(), id); }
    bool pci_exists(int n) const { return fs::exists(registry() / ("sysutilpci." + std::to_string(n))); }

    key_t key_ = -1;
};

// ----------------------------------------------------------------- EISA

// The averages wait for their entries and for their time since the first
// poll: the five-minute value stays unknown for 300 s however many polls
// ran, then averages the five newest percentages (half up).
TEST_F(BusUtil, EisaWindowsWaitForTimeAndEntries)
{
    profile_["csm"]["eisa"] = {{"percent", 40}};
    start();
    ASSERT_EQ(poll_eisa_util(), 0);
    EXPECT_EQ(eisa(0), 123456) << "VXPHOB";
    for (uint16_t id = 1; id <= 4; ++id)
        EXPECT_EQ(eisa(id), UNKNOWN) << id;

    int polls = 0;
    for (double t : {65.0, 65.0, 65.0, 65.0, 65.0, 65.0, 65.0, 65.0, 130.0, 200.0, 290.0}) {
        clock_at(t);
        ASSERT_EQ(poll_eisa_util(), 0);
        ++polls;
        EXPECT_EQ(eisa(1), 40) << t;
        EXPECT_EQ(eisa(2), UNKNOWN) << "at " << t << " s after " << polls << " polls";
    }
    clock_at(365);
    ASSERT_EQ(poll_eisa_util(), 0);
    EXPECT_EQ(eisa(2), 40);
    EXPECT_EQ(eisa(3), UNKNOWN) << "13 entries";
    EXPECT_EQ(eisa(4), UNKNOWN);

    // The minute gate holds the average until more than 59 s passed.
    profile_["csm"]["eisa"]["percent"] = 41;
    for (int i = 0; i < 4; ++i) {
        clock_at(370 + i);
        ASSERT_EQ(poll_eisa_util(), 0);
        EXPECT_EQ(eisa(1), 41);
        EXPECT_EQ(eisa(2), 40) << "no minute yet";
    }
    clock_at(430);
    ASSERT_EQ(poll_eisa_util(), 0);
    EXPECT_EQ(eisa(2), 41) << "the five newest are 41";

    // Sixty entries and an hour: thirty and sixty come.
    for (int i = 0; i < 50; ++i) {
        clock_at(1000 + i);
        ASSERT_EQ(poll_eisa_util(), 0);
    }
    EXPECT_EQ(eisa(3), UNKNOWN) << "before 1800 s";
    clock_at(1900);
    ASSERT_EQ(poll_eisa_util(), 0);
    EXPECT_EQ(eisa(3), 41);
    EXPECT_EQ(eisa(4), UNKNOWN) << "before 3600 s";
    clock_at(3700);
    ASSERT_EQ(poll_eisa_util(), 0);
    EXPECT_EQ(eisa(4), 41);
}

// One block each: its percentage (rounded half up), or none, which leaves
// the minute value as it was (UNKNOWN from the start).
TEST_F(BusUtil, EisaPercentageOfABlock)
{
    const json exact = {{"f1", 1000000000}, {"f2", 1}};
    struct Case {
        const char *name;
        json eisa;
        json crom_supported;   // null: the profile's 0
        int csm_status;
        int32_t minute;
    };
    const auto with = [&](json extra) {
        json e = exact;
        e.update(extra);
        return e;
    };
    const Case cases[] = {
        {"12.5 rounds up", with({{"a", {8}}, {"b", {7}}}), nullptr, 1, 13},
        {"87.5 rounds up", with({{"a", {8}}, {"b", {1}}}), nullptr, 1, 88},
        {"25 exactly", with({{"a", {8}}, {"b", {6}}}), nullptr, 1, 25},
        {"X equal to SA", with({{"a", {8}}, {"b", {8}}}), nullptr, 1, 0},
        {"encoded percent", {{"percent", 63}}, nullptr, 1, 63},
        {"X above SA: none", with({{"a", {8}}, {"b", {9}}}), nullptr, 1, UNKNOWN},
        {"SA 0: none", {{"percent", 50}, {"zero_a", 1}}, nullptr, 1, UNKNOWN},
        {"59 samples: unused", {{"percent", 50}, {"samples", 59}}, nullptr, 1, UNKNOWN},
        {"EISA supported: no sampling", {{"percent", 50}}, 1, 1, UNKNOWN},
        {"management controller absent", {{"percent", 50}}, nullptr, 0, UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        profile_["csm"]["eisa"] = c.eisa;
        profile_["csm"]["status"] = c.csm_status;
        profile_["crom"]["eisa_supported"] = c.crom_supported.is_null() ? json(0) : c.crom_supported;
        restart();
        ASSERT_EQ(poll_eisa_util(), 0);
        ASSERT_EQ(poll_eisa_util(), 0);
        EXPECT_EQ(eisa(1), c.minute);
        EXPECT_EQ(eisa(0), 123456);
    }
}

TEST_F(BusUtil, EisaFunctionsOwnArithmetic)
{
    eisa_util_block block{};
    block.samples = EISA_UTIL_SAMPLES;
    block.factor_1 = 1000000000;
    block.factor_2 = 1;
    EXPECT_EQ(health::eisa_percentage(block), std::nullopt) << "SA 0 gives no NaN";
    block.sample_a[59] = 8;
    block.sample_b[30] = 7;
    EXPECT_EQ(health::eisa_percentage(block), 13u);
}

// ------------------------------------------------------------------ PCI

json pci_profile(json buses, int interval = 60, int samples = 60, int newest = 0)
{
    return {{"interval", interval}, {"time_factor", 1000}, {"samples", samples}, {"newest", newest}, {"buses", buses}};
}

// One object per bus of the segment while the block has buses for it;
// bus numbers above 127 are numbers like any other.
TEST_F(BusUtil, PciObjectsFollowTheSegmentAndTheBlock)
{
    struct Case {
        std::initializer_list<int> segment;
        size_t block_buses;
        std::vector<int32_t> objects;   // bus numbers of sysutilpci.0, .1, ...
    };
    const Case cases[] = {
        {{0, 2}, 3, {0, 2}},
        {{0, 1, 2}, 2, {0, 1}},
        {{5, 200, 253}, 3, {5, 200, 253}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.objects.size());
        json buses = json::array();
        for (size_t i = 0; i < c.block_buses; ++i)
            buses.push_back({{"percent", 10 * (i + 1)}});
        profile_["csm"]["pci"] = pci_profile(buses);
        segment(c.segment);
        restart();
        ASSERT_EQ(poll_pci_util(), 0);
        for (size_t n = 0; n < c.objects.size(); ++n) {
            EXPECT_EQ(pci(static_cast<int>(n), 0), static_cast<int32_t>(n));
            EXPECT_EQ(pci(static_cast<int>(n), 1), c.objects[n]);
            EXPECT_EQ(pci(static_cast<int>(n), 2), UNKNOWN) << "device";
            EXPECT_EQ(pci(static_cast<int>(n), 3), static_cast<int32_t>(10 * (n + 1)));
        }
        EXPECT_FALSE(pci_exists(static_cast<int>(c.objects.size())));
        seheshm_remove();
    }
}

// Truncation, the history windows, and the minute between samples.
TEST_F(BusUtil, PciPercentagesTruncateAndAverage)
{
    profile_["csm"]["pci"] = pci_profile({{{"percent", 37.9}}});
    segment({0});
    start();
    ASSERT_EQ(poll_pci_util(), 0);
    EXPECT_EQ(pci(0, 3), 37);
    EXPECT_EQ(pci(0, 4), UNKNOWN);
    for (int i = 1; i < 5; ++i) {
        profile_["csm"]["pci"]["buses"][0]["percent"] = 50;
        clock_at(i * 61.0);
        ASSERT_EQ(poll_pci_util(), 0);
        EXPECT_EQ(pci(0, 3), 50);
        // (0.379 + 4 x 0.5) / 5 = 0.4758: 47
        EXPECT_EQ(pci(0, 4), i < 4 ? UNKNOWN : 47) << i;
    }
    profile_["csm"]["pci"]["buses"][0]["percent"] = 90;
    clock_at(4 * 61.0 + 10);
    ASSERT_EQ(poll_pci_util(), 0);
    EXPECT_EQ(pci(0, 3), 50) << "less than a minute since the last sample";
    EXPECT_EQ(pci(0, 5), UNKNOWN);

    EXPECT_EQ(health::pci_percent(0.999999), 99u);
    EXPECT_EQ(health::pci_percent(1.5), 100u);
    EXPECT_EQ(health::pci_percent(-0.5), 0u);
}

// Interval 30: two samples per minute, the newest and the one before it
// (wrapping below slot 0).
TEST_F(BusUtil, PciIntervalThirtyAveragesTwoSamples)
{
    // Busy time in microseconds (time factor 1000): 0 s, 15 s, 30 s, 30 s
    // (a microsecond less, so that truncation meets no rounding below).
    const json samples = {0, 14999999, 29999999, 29999999};
    for (const auto &[newest, expected] : std::vector<std::pair<int, int32_t>>{{1, 75}, {0, 50}, {3, 0}}) {
        SCOPED_TRACE(newest);
        profile_["csm"]["pci"] = pci_profile({{{"samples", samples}}}, 30, 4, newest);
        if (key_ == -1)
            segment({0});
        restart();
        ASSERT_EQ(poll_pci_util(), 0);
        EXPECT_EQ(pci(0, 3), expected);
    }
}

// The segment not ready (or missing): no object, and the next poll tries
// the creation again.
TEST_F(BusUtil, PciCreationWaitsForTheSegment)
{
    profile_["csm"]["pci"] = pci_profile({{{"percent", 20}}, {{"percent", 40}}});
    start();
    ASSERT_EQ(poll_pci_util(), 0) << "no segment";
    EXPECT_FALSE(pci_exists(0));
    segment({0, 1}, false);
    ASSERT_EQ(poll_pci_util(), 0) << "not ready";
    EXPECT_FALSE(pci_exists(0));
    seheshm_set_ready();
    ASSERT_EQ(poll_pci_util(), 0);
    EXPECT_EQ(pci(0, 3), 20);
    EXPECT_EQ(pci(1, 3), 40);
}

// Size 0 switches the group off; a failed request stops the agent; a block
// above 10240 bytes is refused.
TEST_F(BusUtil, PciBlockSize)
{
    segment({0});
    profile_["csm"]["pci"] = pci_profile({{{"percent", 20}}});
    profile_["csm"]["pci"]["size"] = 0;
    start();
    ASSERT_EQ(poll_pci_util(), 0);
    EXPECT_EQ(g_driver_vars.csm_present, 0);
    EXPECT_FALSE(pci_exists(0));

    profile_["csm"]["pci"]["size"] = 10244;
    restart();
    testing::internal::CaptureStderr();
    EXPECT_EQ(poll_pci_util(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't get size for PCI BUS Util buffer!\n"),
              std::string::npos);

    profile_["csm"]["pci"].erase("size");
    state_ = {{"ccsm", {{"fail", {{"52", 1}}}}}};
    restart();
    testing::internal::CaptureStderr();
    EXPECT_EQ(poll_pci_util(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("PCI BUS Util Size ioctl failed! err=5h\n"),
              std::string::npos);
}

// Headers the block cannot back: skipped (logged once) or not sampled.
TEST_F(BusUtil, PciHeaderFaults)
{
    struct Case {
        const char *name;
        json header;
        const char *log;
        size_t logged;       // over two sampling polls
        bool objects;
        int32_t minute;      // sysutilpci.0's minute value
    };
    const Case cases[] = {
        {"buses beyond the block", {{"buses", 3}}, "cannot hold 3 buses of 60 samples; skipped", 1, false, 0},
        {"samples beyond the block", {{"samples", 1000}}, "cannot hold 1 buses of 1000 samples; skipped", 1,
         false, 0},
        {"interval 0", {{"interval", 0}}, "Invalid PCI utilization information: sampling_interval is zero", 2,
         true, UNKNOWN},
        {"newest beyond the samples", {{"newest", 60}},
         "Invalid PCI utilization information: current index greater than number of samples", 2, true, 0},
    };
    segment({0});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        profile_["csm"]["pci"] = pci_profile({{{"percent", 20}}});
        state_ = {{"ccsm", {{"pci_header", c.header}}}};
        restart();
        testing::internal::CaptureStderr();
        ASSERT_EQ(poll_pci_util(), 0);
        clock_at(100);
        ASSERT_EQ(poll_pci_util(), 0);
        clock_at(0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count_lines_with(log, c.log), c.logged) << log;
        EXPECT_EQ(pci_exists(0), c.objects);
        if (c.objects) {
            EXPECT_EQ(pci(0, 3), c.minute);
        }
    }
}

}  // namespace
