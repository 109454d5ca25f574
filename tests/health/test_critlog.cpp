// The critical error log on the simulated server: the status step (the
// size probe, the read, the condition through the latch, "ABEND"), the entry
// pass (walk order with wrap, positions counting skipped entries, the
// descriptions, writes only of changed data), the walk start beyond the
// log, an entry size of 0, a log longer than 17 entries, the SET that marks
// an entry repaired (cecc request 37) and the processor marks in the shared
// segment (in this process's own IPC namespace, private_ipc.h).
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "critlog.h"
#include "envmond_fixture.h"
#include "cpu_segment_fixture.h"
#include "private_ipc.h"
#include "seheshm.h"

#include <sys/cecc.h>

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;
using envmond_test::json;
using envmond_test::read_text;
namespace fs = std::filesystem;

// Entries as the ROM keeps them (time bytes packed: hour, day, month, year).
// Type 12, 2003-04-17 13h, CPU 2 (info 6 + 1), exception 1F, bit 0 of
// info 5 set: passes the star test.
const char kProcessorException[] = "0C 2D D2 00 00 01 01 1F";
// Type 37, 2001-06-05 12h, slot 2, cpu 2, not repaired.
const char kThreshold22[] = "25 AC 58 00 02 02 00 00";
// Type 25 repaired, 1980-01-01 0h, bit 0 of info 7 set: would pass the star
// test too.
const char kAbnormalEndRepaired[] = "99 20 04 14 00 00 00 01";
// Type 0 at hour 1 of day 0: not empty.
const char kTypeZero[] = "00 01 00 00 00 00 00 00";
const char kEmpty[] = "00 00 00 00 00 00 00 00";

const char kAbend[] = "Kernel panic: Aiee, killing interrupt handler! In interrupt handler - not syncing";
const char kStatus[] = "crit_log_status";

class CritLog : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        crit_log_reset_for_tests();
    }
    void TearDown() override
    {
        crit_log_reset_for_tests();
        EnvmondTest::TearDown();
    }

    void set_log(const std::vector<std::string> &entries, int start = 0)
    {
        profile_["crom"]["memory_log"]["critical"] = {{"entries", entries}, {"start", start}};
    }
    // The simulated server and health/health, as the agent has them before
    // its first poll.
    void start_agent()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(init_health_object(), 0);
    }
    json &critical_state(json &doc) { return doc["crom"]["memory_log"]["critical"]; }

    bool has(const std::string &name) const { return fs::exists(registry() / name); }
    std::string entry(int n) const { return "crit_log." + std::to_string(n); }
    std::string file_text(const std::string &name, uint16_t id) const
    {
        obj_rec *obj = read_obj_file((registry() / name).c_str());
        if (obj == nullptr)
            return "<no file>";
        const std::string text = agent_get_text(obj, id);
        free_obj(obj);
        return text;
    }
    std::vector<uint8_t> file_raw(const std::string &name, uint16_t id) const
    {
        obj_rec *obj = read_obj_file((registry() / name).c_str());
        if (obj == nullptr)
            return {};
        const item_desc *item = agent_item_of(obj, id);
        std::vector<uint8_t> bytes;
        if (item != nullptr)
            bytes.assign(item_value(item), item_value(item) + item->length);
        free_obj(obj);
        return bytes;
    }
    int poll_logged(std::string *err)
    {
        testing::internal::CaptureStderr();
        const int rc = poll_critical_log();
        *err += testing::internal::GetCapturedStderr();
        return rc;
    }
};

// ------------------------------------------------------------ status step

struct StatusCase {
    const char *name;
    std::function<void(json &profile, json &state)> change;
    uint32_t evt_present;
    int32_t supported, condition;
    const char *abend;
    bool entry_objects;
};

TEST_F(CritLog, StatusStep)
{
    const StatusCase cases[] = {
        {"every entry empty", [](json &, json &) {}, 0, 3, 2, kAbend, false},
        {"an unrepaired entry",
         [](json &p, json &) { p["crom"]["memory_log"]["critical"]["entries"][2] = kThreshold22; }, 0, 3, 3, kAbend,
         true},
        {"type 0, not repaired", [](json &p, json &) { p["crom"]["memory_log"]["critical"]["entries"][0] = kTypeZero; },
         0, 3, 3, kAbend, true},
        {"only a repaired entry",
         [](json &p, json &) { p["crom"]["memory_log"]["critical"]["entries"][1] = kAbnormalEndRepaired; }, 0, 3, 2,
         kAbend, true},
        {"the read fails",
         [](json &p, json &s) {
             p["crom"]["memory_log"]["critical"]["entries"][2] = kThreshold22;
             s["crom"]["memory_log"]["critical"]["fail_read"] = 1;
         },
         0, 3, 4, kAbend, false},
        {"the probe fails", [](json &, json &s) { s["crom"]["memory_log"]["critical"]["fail_probe"] = 1; }, 0, 2, 1,
         kAbend, false},
        {"no log in the ROM", [](json &p, json &) { p["crom"]["memory_log"].erase("critical"); }, 0, 2, 1, kAbend,
         false},
        {"no ABEND variable", [](json &p, json &) { p["nvram"].erase("ABEND"); }, 0, 3, 2, "", false},
        {"event log present",
         [](json &p, json &) { p["crom"]["memory_log"]["critical"]["entries"][2] = kThreshold22; }, 1, 3, 1, "",
         false},
    };
    const json pristine = profile_;
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        profile_ = pristine;
        state_ = json();
        json state = json::object();
        c.change(profile_, state);
        if (!state.empty())
            state_ = state;
        ASSERT_NO_FATAL_FAILURE(start_agent());
        g_driver_vars.evt_present = c.evt_present;

        ASSERT_EQ(poll_critical_log(), 0);
        EXPECT_EQ(file_int(kStatus, 0), c.supported);
        EXPECT_EQ(file_int(kStatus, 1), c.condition);
        EXPECT_EQ(file_text(kStatus, 2), c.abend);
        EXPECT_EQ(health_slot_value(SLOT_CRITICAL_LOG), c.condition);
        EXPECT_EQ(file_int("health", 0), c.condition);
        EXPECT_EQ(has(entry(1)) || has(entry(2)) || has(entry(3)) || has(entry(4)), c.entry_objects);
    }
}

// The size probe runs at the first poll only; the log is read on every poll
// (not with an event log present). Counted faults show which calls came.
TEST_F(CritLog, ProbeOnceReadEveryPoll)
{
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_EQ(poll_critical_log(), 0);
    inject([&](json &s) {
        critical_state(s)["fail_probe"] = 1;
        critical_state(s)["fail_read"] = 2;
    });
    for (int32_t condition : {4, 4, 2}) {
        ASSERT_EQ(poll_critical_log(), 0);
        EXPECT_EQ(file_int(kStatus, 0), 3);
        EXPECT_EQ(file_int(kStatus, 1), condition);
    }
    EXPECT_EQ(crit_log_view_now().entries, 4u);
    json now = state();
    EXPECT_EQ(critical_state(now)["fail_probe"], 1) << "no second probe";

    inject([&](json &s) { critical_state(s)["fail_read"] = 1; });
    g_driver_vars.evt_present = 1;
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 1);
    json after = state();
    EXPECT_EQ(critical_state(after)["fail_read"], 1) << "no read with an event log";
}

// An ok log reports once; a degraded one on every poll; ok again once.
TEST_F(CritLog, ReportsThroughTheLatch)
{
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_EQ(health_slot_value(SLOT_CRITICAL_LOG), 2);
    set_health_condition(4, SLOT_CRITICAL_LOG);   // a report the latch must not overwrite
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_EQ(health_slot_value(SLOT_CRITICAL_LOG), 4) << "a second ok is not reported";

    inject([&](json &s) { critical_state(s)["entries"][0] = kThreshold22; });
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_EQ(health_slot_value(SLOT_CRITICAL_LOG), 3);
    inject([&](json &s) { critical_state(s)["entries"][0] = "A5 AC 58 00 02 02 00 00"; });
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_EQ(health_slot_value(SLOT_CRITICAL_LOG), 2) << "ok after degraded is reported";
}

// ------------------------------------------------------------ entry pass

TEST_F(CritLog, EntryPassWalksDownwardsFromTheStart)
{
    set_log({kProcessorException, kEmpty, kThreshold22, kAbnormalEndRepaired}, 2);
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 3);

    // Walk: index 2, 1 (empty, its position skipped), 0, then 3 by the wrap.
    struct Expected {
        int n;
        int32_t index, status, type;
        std::vector<uint8_t> time, info;
        std::string desc;
    };
    const Expected expected[] = {
        {1, 2, 1, 39, {0xAC, 0x58, 0x00}, {2, 2, 0, 0},
         "!   06/05/2001 12pm A CPU has passed an internal corrected error threshold (slot 2, cpu 2)."},
        {3, 0, 1, 14, {0x2D, 0xD2, 0x00}, {0, 1, 1, 0x1F},
         "! * 04/17/2003  1pm Processor exception (CPU 2, Exception 1F)"},
        // After the starred entry no star part at all.
        {4, 3, 2, 27, {0x20, 0x04, 0x14}, {0, 0, 0, 1}, "  01/01/1980 12am   Abnormal Program Termination"},
    };
    EXPECT_FALSE(has(entry(2)));
    EXPECT_FALSE(has(entry(5)));
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.n);
        ASSERT_TRUE(has(entry(e.n)));
        EXPECT_EQ(file_int(entry(e.n).c_str(), 0), e.index);
        EXPECT_EQ(file_int(entry(e.n).c_str(), 1), e.status);
        EXPECT_EQ(file_int(entry(e.n).c_str(), 2), e.type);
        EXPECT_EQ(file_raw(entry(e.n), 3), e.time);
        EXPECT_EQ(file_raw(entry(e.n), 4), e.info);
        const std::string desc = file_text(entry(e.n), 5);
        EXPECT_EQ(desc, e.desc);
        EXPECT_EQ(desc.size() > 20 ? desc[19] : '\0', ' ') << "the error text starts at column 20";
    }
}

// Objects are written only when their data changed; an entry emptied later
// keeps its object.
TEST_F(CritLog, WritesOnlyChangedObjects)
{
    set_log({kProcessorException, kThreshold22, kEmpty, kEmpty});
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_EQ(poll_critical_log(), 0);
    // Walk: index 0 (crit_log.1), then 3, 2 (empty), 1 (crit_log.4).
    ASSERT_TRUE(has(entry(1)));
    ASSERT_TRUE(has(entry(4)));
    for (const std::string &name : {std::string(kStatus), entry(1), entry(4)})
        fs::remove(registry() / name);
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_FALSE(has(kStatus));
    EXPECT_FALSE(has(entry(1)));
    EXPECT_FALSE(has(entry(4)));

    inject([&](json &s) { critical_state(s)["entries"][1] = "A5 AC 58 00 02 02 00 00"; });
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_FALSE(has(entry(1)));
    ASSERT_TRUE(has(entry(4)));
    EXPECT_EQ(file_int(entry(4).c_str(), 1), 2);
    EXPECT_EQ(file_text(entry(4), 5).substr(0, 4), "  06") << "repaired; no star part after the starred entry";
    EXPECT_FALSE(has(kStatus)) << "still degraded by entry 0: the status data did not change";

    inject([&](json &s) { critical_state(s)["entries"][0] = kEmpty; });
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 2);
    EXPECT_FALSE(has(entry(1))) << "the emptied entry's object stays as it was";
}

// ------------------------------------------------------------ mends

TEST_F(CritLog, WalkStartBeyondTheLogStartsAtTheTop)
{
    for (int start : {4, 9, 255}) {
        SCOPED_TRACE(start);
        TearDown();
        SetUp();
        set_log({kProcessorException, kThreshold22, kEmpty, kAbnormalEndRepaired}, start);
        ASSERT_NO_FATAL_FAILURE(start_agent());
        std::string err;
        ASSERT_EQ(poll_logged(&err), 0);
        ASSERT_EQ(poll_logged(&err), 0);
        EXPECT_EQ(crit_log_view_now().walk_start, start);
        // From index 3 (which takes the star), 2 empty, 1, 0.
        EXPECT_EQ(file_int(entry(1).c_str(), 0), 3);
        EXPECT_EQ(file_text(entry(1), 5).substr(0, 4), "  * ");
        EXPECT_FALSE(has(entry(2)));
        EXPECT_EQ(file_int(entry(3).c_str(), 0), 1);
        EXPECT_EQ(file_int(entry(4).c_str(), 0), 0);
        EXPECT_EQ(file_text(entry(4), 5).substr(0, 4), "! 04") << "no star part after the starred entry";
        EXPECT_EQ(count_lines_with(err, "beyond the 4 entries"), 1u) << err;
    }
}

TEST_F(CritLog, EntrySizeZeroMeansNoLog)
{
    set_log({kThreshold22, kEmpty});
    profile_["crom"]["memory_log"]["critical"]["dh"] = 0;
    ASSERT_NO_FATAL_FAILURE(start_agent());
    std::string err;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(poll_logged(&err), 0);
    EXPECT_EQ(crit_log_view_now().entries, 0u);
    EXPECT_EQ(file_int(kStatus, 0), 2);
    EXPECT_EQ(file_int(kStatus, 1), 1);
    EXPECT_FALSE(has(entry(1)));
    EXPECT_EQ(count_lines_with(err, "entry size of 0"), 1u) << err;
}

// A probe whose count is not a multiple of the entry size, and entry sizes
// other than 8: the count is CX divided by DH.
TEST_F(CritLog, EntryCountFromTheProbe)
{
    for (int dh : {8, 16, 3}) {
        SCOPED_TRACE(dh);
        TearDown();
        SetUp();
        set_log({kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kThreshold22});
        profile_["crom"]["memory_log"]["critical"]["dh"] = dh;
        ASSERT_NO_FATAL_FAILURE(start_agent());
        ASSERT_EQ(poll_critical_log(), 0);
        EXPECT_EQ(crit_log_view_now().entries, 48u / dh);
        // Three entries of 16 bytes do not reach the unrepaired one at index 5
        // (the sixteen of 3 bytes do: the ROM returns what it has).
        EXPECT_EQ(file_int(kStatus, 1), dh == 16 ? 2 : 3);
    }
}

// Twenty entries: each is published, and each is written again only when it
// changed (not on every poll, whatever its position).
TEST_F(CritLog, LongLogKeepsACopyPerEntry)
{
    std::vector<std::string> entries;
    for (int i = 0; i < 20; ++i) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "25 AC 58 00 %02X 01 00 00", i + 1);
        entries.push_back(hex);
    }
    set_log(entries);
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_EQ(poll_critical_log(), 0);
    for (int n = 1; n <= 20; ++n) {
        ASSERT_TRUE(has(entry(n))) << n;
        // Position n holds index 0, then 19, 18, ... 1.
        EXPECT_EQ(file_int(entry(n).c_str(), 0), n == 1 ? 0 : 21 - n) << n;
    }
    EXPECT_FALSE(has(entry(21)));
    for (int n = 17; n <= 20; ++n)
        fs::remove(registry() / entry(n));
    ASSERT_EQ(poll_critical_log(), 0);
    for (int n = 17; n <= 20; ++n)
        EXPECT_FALSE(has(entry(n))) << n << " written though unchanged";

    inject([&](json &s) { critical_state(s)["entries"][1] = "A5 AC 58 00 02 01 00 00"; });
    ASSERT_EQ(poll_critical_log(), 0);
    ASSERT_TRUE(has(entry(20))) << "index 1 changed";
    EXPECT_EQ(file_int(entry(20).c_str(), 1), 2);
    for (int n = 17; n <= 19; ++n)
        EXPECT_FALSE(has(entry(n))) << n;
}

// ------------------------------------------------------------ the SET

TEST_F(CritLog, StatusSetMarksRepaired)
{
    // Walk: index 0 (crit_log.1), 3 empty, 2 (crit_log.3), 1 (crit_log.4).
    set_log({kProcessorException, kAbnormalEndRepaired, kThreshold22, kEmpty});
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_EQ(poll_critical_log(), 0);
    ASSERT_EQ(file_int(kStatus, 1), 3);

    struct Case {
        const char *name;
        std::function<void()> before;
        int n;                        // crit_log.n
        std::vector<uint8_t> value;
        int rc;
        const char *request;          // in the request log afterwards ("" for none new)
        int32_t status;               // of crit_log.n afterwards
    };
    const auto nothing = [] {};
    const Case cases[] = {
        {"not repaired asked", nothing, 1, int_bytes(1), -1, "", 1},
        {"another value", nothing, 1, int_bytes(3), -1, "", 1},
        {"a short value", nothing, 1, {2, 0}, -1, "", 1},
        {"repaired already", nothing, 4, int_bytes(2), 0, "", 2},
        {"the driver fails", [&] { inject([](json &s) { s["cecc"]["fail"]["37"] = 1; }); }, 1, int_bytes(2), -1, "",
         1},
        {"repaired", nothing, 1, int_bytes(2), 0, "cecc: mark repaired critical entry 0", 2},
        {"repaired again", nothing, 1, int_bytes(2), 0, "", 2},
        {"without cecc",
         [] {
             vsx::platform().close(g_health_dev.cecc);
             g_health_dev.cecc = -1;
         },
         3, int_bytes(2), -1, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const size_t before = count_lines_with(requests(), "cecc: mark repaired");
        EXPECT_EQ(apply_set("health/" + entry(c.n), 1, c.value), c.rc);
        const std::string log = requests();
        if (*c.request != '\0')
            EXPECT_EQ(count_lines_with(log, c.request), 1u) << log;
        else
            EXPECT_EQ(count_lines_with(log, "cecc: mark repaired"), before) << log;
        EXPECT_EQ(file_int(entry(c.n).c_str(), 1), c.status);
    }
    // The simulated log keeps the repair; the next poll sees it.
    EXPECT_EQ(state()["crom"]["memory_log"]["critical"]["entries"][0], "8C 2D D2 00 00 01 01 1F");
    EXPECT_EQ(file_int(kStatus, 1), 3) << "the condition changes with the next poll";
    g_health_dev.cecc = vsx::platform().open(CECC_DEVICE, O_RDONLY);
    ASSERT_GE(g_health_dev.cecc, 0);
    ASSERT_EQ(apply_set("health/" + entry(3), 1, int_bytes(2)), 0);
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 2);
    EXPECT_EQ(health_slot_value(SLOT_CRITICAL_LOG), 2);
    EXPECT_EQ(file_text(entry(1), 5).substr(0, 4), "  * ");
}

// The hook itself: another item, an index the log does not hold, an entry
// emptied since its object was made.
TEST_F(CritLog, StatusSetRefusals)
{
    set_log({kThreshold22, kThreshold22});
    ASSERT_NO_FATAL_FAILURE(start_agent());
    ASSERT_EQ(poll_critical_log(), 0);
    obj_rec *obj = agent_obj_find("crit_log.1");
    ASSERT_NE(obj, nullptr);
    const std::vector<uint8_t> two = int_bytes(2);
    EXPECT_EQ(crit_status_set(SET_OP_CHECK, obj, agent_item_of(obj, 0), two.data(), 4), -1) << "the index item";
    EXPECT_EQ(crit_status_set(SET_OP_CHECK, obj, agent_item_of(obj, 1), two.data(), 4), 0);
    EXPECT_EQ(crit_status_set(SET_OP_RESET, obj, agent_item_of(obj, 1), two.data(), 4), -1);

    agent_set_int(obj, 0, 2);   // beyond the two entries
    EXPECT_EQ(crit_status_set(SET_OP_CHECK, obj, agent_item_of(obj, 1), two.data(), 4), -1);
    agent_set_int(obj, 0, -1);
    EXPECT_EQ(crit_status_set(SET_OP_CHECK, obj, agent_item_of(obj, 1), two.data(), 4), -1);

    inject([&](json &s) { critical_state(s)["entries"][1] = kEmpty; });
    ASSERT_EQ(poll_critical_log(), 0);
    ASSERT_EQ(file_int("crit_log.2", 0), 1);
    EXPECT_EQ(apply_set("health/crit_log.2", 1, two), -1) << "index 1 is empty now";
    EXPECT_EQ(count_lines_with(requests(), "cecc: mark repaired"), 0u);
}

// ------------------------------------------------------------ processor marks

using CritLogMarks = WithCpuSegment<CritLog>;

TEST_F(CritLogMarks, UnrepairedThresholdEntriesMarkTheirProcessor)
{
    struct Case {
        const char *name;
        std::vector<std::string> entries;
        uint8_t wanted;                  // cpu_marks_wanted before the poll
        std::array<uint8_t, 3> marked;   // before the poll
        bool fail_read;
        std::array<uint8_t, 3> expect_marked;
        uint8_t expect_wanted;
    };
    const Case cases[] = {
        {"slot 2 socket 2", {kThreshold22, kEmpty}, 1, {1, 0, 0}, false, {0, 1, 0}, 0},
        {"slot 2 socket 1", {"25 AC 58 00 02 01 02 00", kEmpty}, 1, {0, 0, 0}, false, {0, 0, 1}, 0},
        {"two processors", {kThreshold22, "25 AC 58 00 01 01 00 00"}, 1, {0, 0, 0}, false, {1, 1, 0}, 0},
        {"repaired", {"A5 AC 58 00 02 02 00 00", kEmpty}, 1, {0, 1, 0}, false, {0, 0, 0}, 0},
        {"no such processor", {"25 AC 58 00 03 02 00 00", kEmpty}, 1, {0, 0, 0}, false, {0, 0, 0}, 0},
        {"another type naming slot 2", {"0C AC 58 00 02 02 00 00", kEmpty}, 1, {0, 0, 0}, false, {0, 0, 0}, 0},
        {"marks not asked for", {kThreshold22, kEmpty}, 0, {1, 0, 0}, false, {1, 0, 0}, 0},
        {"the read fails", {kThreshold22, kEmpty}, 1, {1, 0, 0}, true, {1, 0, 0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        crit_log_reset_for_tests();
        delete_obj(&obj_list, nullptr, 0);
        health_slots_reset();
        set_log(c.entries);
        state_ = json();
        if (c.fail_read)
            state_["crom"]["memory_log"]["critical"]["fail_read"] = 1;
        close_health_devices();
        ev_close_for_tests();
        fs::remove_all(dir_ / "state");
        ASSERT_NO_FATAL_FAILURE(start_agent());
        seheshm_area *a = seheshm();
        a->cpu_marks_wanted = c.wanted;
        for (int i = 0; i < 3; ++i)
            a->cpu_marked[i] = c.marked[i];
        ASSERT_EQ(poll_critical_log(), 0);
        EXPECT_EQ((std::array<uint8_t, 3>{a->cpu_marked[0], a->cpu_marked[1], a->cpu_marked[2]}), c.expect_marked);
        EXPECT_EQ(a->cpu_marks_wanted, c.expect_wanted);
    }
}

// A processor count beyond the table, left by another program: no mark
// lands past the 16 entries.
TEST_F(CritLogMarks, ProcessorCountIsBounded)
{
    set_log({kThreshold22, "25 AC 58 00 00 00 00 00"});
    ASSERT_NO_FATAL_FAILURE(start_agent());
    seheshm_area *a = seheshm();
    a->cpu_count = 200;
    std::memset(a->cpu_slot, 0, sizeof a->cpu_slot);
    std::memset(a->cpu_socket, 0, sizeof a->cpu_socket);
    const uint8_t valid = a->sys_info_valid;
    uint8_t tail[SEHESHM_SIZE - offsetof(seheshm_area, sys_info_valid)];
    std::memcpy(tail, &a->sys_info_valid, sizeof tail);
    ASSERT_EQ(poll_critical_log(), 0);
    EXPECT_EQ(a->cpu_marked[0], 1);
    EXPECT_EQ(a->sys_info_valid, valid);
    EXPECT_EQ(std::memcmp(tail, &a->sys_info_valid, sizeof tail), 0);
    EXPECT_EQ(a->cpu_marks_wanted, 0);
}

// Without the segment the pass runs as ever.
TEST_F(CritLog, NoSegmentNoMarks)
{
    seheshm_set_key_for_tests(fresh_seheshm_key());
    set_log({kThreshold22, kEmpty});
    ASSERT_NO_FATAL_FAILURE(start_agent());
    EXPECT_EQ(poll_critical_log(), 0);
    EXPECT_TRUE(has(entry(1)));
    seheshm_set_key_for_tests(-1);
}

}  // namespace
