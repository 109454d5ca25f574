// The event log on the simulated cevt node: what the change counter makes
// the group read (nothing, one entry, the whole log), entry objects that
// come and go with their entries, the condition from the severities, traps
// 6029 and 6046 on their edges, the processor marks, the severity SET, the
// error-3 paths of both reads, the free-form bytes, and replies the driver
// gets wrong.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <random>

#include "envmond_fixture.h"
#include "eventlog.h"
#include "cpu_segment_fixture.h"
#include "private_ipc.h"
#include "seheshm.h"

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;
using envmond_test::json;
namespace fs = std::filesystem;

struct SentTrap {
    int32_t number;
    std::string text;
};
// record_trap gets no fixture argument, so what it captures goes into this global. SetUp clears
// it, which is why the counts in a test that calls SetUp again for each case start from zero.
std::vector<SentTrap> g_traps;

int record_trap(obj_rec *, const int32_t *, int32_t, const char *message, int32_t trap)
{
    // A null message is stored as an empty string, because building a std::string from a null
    // pointer is undefined.
    g_traps.push_back({trap, message ? message : ""});
    return 0;
}
size_t traps_of(int32_t number)
{
    return static_cast<size_t>(
        std::count_if(g_traps.begin(), g_traps.end(), [&](const SentTrap &t) { return t.number == number; }));
}

// An entry of the simulated log; data is the free-form part as hex.
json entry(uint32_t number, int severity, int event_class, int code, const std::string &data = "")
{
    // The dates and the count of 3 are fixed because EntryObjectsFollowTheLog checks the bytes
    // they turn into. A test that needs another count edits the returned object, as counted()
    // does.
    return {{"number", number},       {"severity", severity},          {"class", event_class},
            {"code", code},           {"initial", "2003-04-17 13:05"}, {"updated", "2004-05-18 14:06"},
            {"count", 3},             {"data", data}};
}
// n free-form bytes 00 01 02 ...
std::string data_of(size_t n)
{
    std::string hex;
    // Room for two hex digits, a blank and the NUL. The value is masked to a byte, so the pattern
    // starts again at 00 after 256 bytes.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned>(i & 0xFF));
        hex += b;
    }
    return hex;
}

// Registry file of the log's status object. Item 1 is the condition, which
// ConditionFromTheSeverities also compares with the health slot.
const char kStatus[] = "event_log_status";

// A test calls boot to start the simulated node with a log, changes that log through set_entries
// or fault, polls, and then looks at the registry files, the live objects and the node's request
// log. The driver's answers are changed through the node's state and not by replacing functions of
// the event log code.
class EventLog : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        eventlog_reset_for_tests();
        g_traps.clear();
        eventlog_set_trap_sender(record_trap);
        // The profile's log is empty: the run's state holds the whole list,
        // so a test can shorten it.
        profile_["event_log"] = {{"present", 1}, {"entries", json::array()}};
    }
    // The event log's own state is reset before the base fixture is torn down. Tests with a table
    // of cases call TearDown and SetUp at the top of each pass; the first pass undoes the
    // framework's SetUp and the framework's TearDown ends the last one, so the calls stay paired.
    void TearDown() override
    {
        eventlog_reset_for_tests();
        EnvmondTest::TearDown();
    }

    // The entries are in the state before the node starts, so the first poll finds them. The
    // assertions leave just this function when they fail, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void boot(const std::vector<json> &entries)
    {
        state_["event_log"]["entries"] = entries;
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(init_health_object(), 0);
        // Without the node a poll returns 0 and does nothing, so this check keeps a test from
        // going on with the event log switched off.
        ASSERT_NE(g_driver_vars.evt_present, 0u);
    }
    void set_entries(const std::vector<json> &entries)
    {
        // The list is replaced as a whole. By default the simulated counter then moves by the
        // number of entries that differ, as the steps of CounterMovesDecideWhatIsRead show.
        inject([&](json &s) { s["event_log"]["entries"] = entries; });
    }
    // A fault below "cevt"; "fail.81" is the request's counted failure.
    void fault(const std::string &key, const json &value)
    {
        // rfind with position 0 tests for a prefix. "fail.81" sets "81" below "fail", while
        // "fail_modify" has no dot and becomes a key directly below "cevt".
        inject([&](json &s) {
            if (key.rfind("fail.", 0) == 0)
                s["cevt"]["fail"][key.substr(5)] = value;
            else
                s["cevt"][key] = value;
        });
    }
    // Polls with stderr captured and returns the poll's result. The text is appended to err and
    // not assigned, so one string can gather several polls and show that a message was logged
    // once.
    int poll_logged(std::string *err = nullptr)
    {
        testing::internal::CaptureStderr();
        const int rc = poll_event_log();
        const std::string text = testing::internal::GetCapturedStderr();
        if (err)
            *err += text;
        return rc;
    }
    // Request-log lines containing what, since the last call's mark.
    size_t new_lines(const std::string &what)
    {
        // substr throws when its start lies beyond the end, so the mark is limited to the log's
        // size. The mark itself is not moved here, so several expectations can look at the same
        // stretch of requests.
        const std::string all = requests();
        const std::string fresh = all.substr(std::min(seen_, all.size()));
        return count_lines_with(fresh, what);
    }
    void mark() { seen_ = requests().size(); }

    static std::string name(uint32_t n) { return "event_log." + std::to_string(n); }
    bool has(uint32_t n) const { return fs::exists(registry() / name(n)); }
    int32_t item(uint32_t n, uint16_t id) const { return file_int(name(n).c_str(), id); }
    std::string text(uint32_t n, uint16_t id) const
    {
        // Reads the object back from its file and not from the live list, so what was saved is
        // checked. The text is copied before the object is freed.
        obj_rec *obj = read_obj_file((registry() / name(n)).c_str());
        if (obj == nullptr)
            return "<no file>";
        const std::string value = agent_get_text(obj, id);
        free_obj(obj);
        return value;
    }
    // The bytes of an item as stored in the file. A missing file, a missing item and an item of
    // length 0 all give an empty vector. With a missing file free_form_count is left as it was, so
    // a variable used again would keep its earlier value.
    std::vector<uint8_t> raw(uint32_t n, uint16_t id, uint32_t *free_form_count = nullptr) const
    {
        obj_rec *obj = read_obj_file((registry() / name(n)).c_str());
        if (obj == nullptr)
            return {};
        const item_desc *it = agent_item_of(obj, id);
        std::vector<uint8_t> bytes;
        if (it != nullptr)
            bytes.assign(item_value(it), item_value(it) + it->length);
        // The count of free-form bytes is read from offset 416 of the object's data, apart from
        // the item's own length, so tests can check that the two agree.
        if (free_form_count)
            std::memcpy(free_form_count, obj_data(obj) + 416, 4);
        free_obj(obj);
        return bytes;
    }

    // Length of the request log at the last mark; new_lines looks at what follows it.
    size_t seen_ = 0;
};

// ------------------------------------------------------------ the counter

TEST_F(EventLog, CounterMovesDecideWhatIsRead)
{
    ASSERT_NO_FATAL_FAILURE(boot({entry(1, 2, 3, 4, "01 01"), entry(2, 2, 9, 3, "03 00")}));
    mark();
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(new_lines("cevt: read all"), 1u) << "the first poll reads the whole log";
    EXPECT_TRUE(has(1));
    EXPECT_TRUE(has(2));
    EXPECT_EQ(file_int(kStatus, 0), 3);
    EXPECT_EQ(file_int(kStatus, 1), 2);

    // One change followed by one poll. The expected count of entry 2 tells whether its new content
    // reached the file, which the numbers of reads alone would not show.
    struct Step {
        const char *what;
        std::function<void()> change;
        size_t read_all, read_one;
        uint32_t entry2_count;   // vdnHeEventLogEntryCount of entry 2 afterwards
    };
    auto counted = [](uint32_t n, int count) {
        json e = entry(n, 2, 9, 3, "03 00");
        e["count"] = count;
        return e;
    };
    // The steps run in order on one node, each starting from what the one before left, so they
    // can't be reordered. In "two changed" entry 1 goes from severity 2 to 9 and entry 2 from
    // count 5 to 6, a move of 2. In "backwards" one entry differs, but a move of -1 is not the
    // single step forward that allows a one-entry read. The unread count 8 leaves 7 in the file
    // until the last step brings 9.
    const Step steps[] = {
        {"no change: nothing read", [] {}, 0, 0, 3},
        {"one entry changed: moves 1", [&] { set_entries({entry(1, 2, 3, 4, "01 01"), counted(2, 5)}); }, 0, 1, 5},
        {"two changed: moves 2", [&] { set_entries({entry(1, 9, 3, 4, "01 01"), counted(2, 6)}); }, 1, 0, 6},
        {"backwards",
         [&] {
             fault("counter_step", -1);
             set_entries({entry(1, 9, 3, 4, "01 01"), counted(2, 7)});
         },
         1, 0, 7},
        {"a change that does not move the counter is not read",
         [&] {
             fault("counter_step", 0);
             set_entries({entry(1, 9, 3, 4, "01 01"), counted(2, 8)});
         },
         0, 0, 7},
        {"moved by 1 again", [&] { set_entries({entry(1, 9, 3, 4, "01 01"), counted(2, 9)}); }, 0, 1, 9},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        // Marked after the change and before the poll, so the expectations below see this poll's
        // reads alone.
        mark();
        ASSERT_EQ(poll_logged(), 0);
        EXPECT_EQ(new_lines("cevt: read all"), s.read_all);
        EXPECT_EQ(new_lines("cevt: read entry"), s.read_one);
        EXPECT_EQ(item(2, 4), static_cast<int32_t>(s.entry2_count));
    }
}

TEST_F(EventLog, EntryObjectsFollowTheLog)
{
    // The numbers are out of order, and the last is above 2147483647: taken as a signed 32-bit
    // value it would give the name event_log.-294967296.
    ASSERT_NO_FATAL_FAILURE(boot({entry(17, 2, 3, 4), entry(3, 2, 9, 3), entry(4000000000u, 2, 9, 3)}));
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_TRUE(has(3));
    EXPECT_TRUE(has(17));
    EXPECT_TRUE(has(4000000000u)) << "numbers are unsigned";
    EXPECT_NE(agent_obj_find(name(17)), nullptr);

    set_entries({entry(3, 2, 9, 3), entry(4000000000u, 2, 9, 3)});
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_FALSE(has(17)) << "its file goes";
    EXPECT_EQ(agent_obj_find(name(17)), nullptr) << "and its object";
    EXPECT_TRUE(has(3));

    // The items of an entry object.
    EXPECT_EQ(item(3, 0), 3);
    // Items 1 to 4 are the severity, class, code and count given to entry().
    EXPECT_EQ(item(3, 1), 2);
    EXPECT_EQ(item(3, 2), 9);
    EXPECT_EQ(item(3, 3), 3);
    EXPECT_EQ(item(3, 4), 3);
    // 0x07D3 is 7 * 256 + 211 = 2003, followed by one byte each for month, day, hour and minute.
    EXPECT_EQ(raw(3, 5), (std::vector<uint8_t>{0x07, 0xD3, 4, 17, 13, 5})) << "year 2003 big-endian";
    EXPECT_EQ(raw(3, 6), (std::vector<uint8_t>{0x07, 0xD4, 5, 18, 14, 6}));

    // The description comes from the whole entry.
    set_entries({entry(3, 2, 9, 3), entry(5, 2, 3, 4, "01 01"), entry(6, 9, 4, 1, "02")});
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(text(5, 7), "Memory Cartridge Inserted (Slot 1)");
    EXPECT_EQ(text(6, 7), "Accelerator Cache Memory Parity Error (Socket 2)");
}

// ------------------------------------------------------------ condition

TEST_F(EventLog, ConditionFromTheSeverities)
{
    // The worst counted severity decides: 9 and 15 together give 4. Entries that do not count are
    // paired with a severity that would show if they did: the class 12 entry at 15 would turn the
    // 3 of its case into a 4. An empty log is 2, the same as one with nothing serious in it.
    struct Case {
        std::vector<json> entries;
        int32_t condition;
    } cases[] = {
        {{entry(1, 15, 3, 1)}, 4},
        {{entry(1, 9, 3, 1)}, 3},
        {{entry(1, 6, 3, 1)}, 2},
        {{entry(1, 15, 3, 4)}, 2},   // memory cartridge inserted does not count
        {{entry(1, 9, 20, 2), entry(2, 15, 14, 4)}, 4},
        {{entry(1, 8, 11, 12)}, 2},
        {{entry(1, 15, 12, 1), entry(2, 9, 7, 4)}, 3},
        {{}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries.empty() ? std::string("empty") : json(c.entries).dump());
        // Each case needs a fresh node and registry, or the entries and the condition of the
        // previous case would still be there.
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(boot(c.entries));
        ASSERT_EQ(poll_logged(), 0);
        EXPECT_EQ(file_int(kStatus, 1), c.condition);
        EXPECT_EQ(health_slot_value(SLOT_EVENT_LOG), c.condition);
    }
    // The ends of the bands: 8 still gives 2, 14 still gives 3, and values outside the severities
    // used above fall into the nearest band. The table has 9 and 15 as the first values of the
    // next bands.
    EXPECT_EQ(severity_to_condition(-1), 2);
    EXPECT_EQ(severity_to_condition(8), 2);
    EXPECT_EQ(severity_to_condition(14), 3);
    EXPECT_EQ(severity_to_condition(255), 4);
}

// ------------------------------------------------------------ traps

TEST_F(EventLog, TrapsOnTheirEdges)
{
    // Traced for each class: severity 9 sends the trap, a second entry at 12 sends none, both at 6
    // arm it again, and one at 7 sends the second. The edge thus lies between 6 and 7, lower than
    // the severity of 9 at which the condition changes. The base entry belongs to neither class
    // and must add no trap.
    for (auto [event_class, trap] : {std::pair{3, EVT_MEMORY_TRAP}, std::pair{4, EVT_ACCELERATOR_TRAP}}) {
        SCOPED_TRACE(trap);
        TearDown();
        SetUp();
        const json base = entry(1, 2, 9, 3);
        ASSERT_NO_FATAL_FAILURE(boot({base, entry(2, 9, event_class, 1)}));
        ASSERT_EQ(poll_logged(), 0);
        EXPECT_EQ(traps_of(trap), 1u) << "at the first poll";
        set_entries({base, entry(2, 9, event_class, 1), entry(3, 12, event_class, 1)});
        ASSERT_EQ(poll_logged(), 0);
        // A second poll without a change, as the trap must not come from repeated polling either.
        ASSERT_EQ(poll_logged(), 0);
        EXPECT_EQ(traps_of(trap), 1u) << "not again while such entries stay";
        set_entries({base, entry(2, 6, event_class, 1), entry(3, 6, event_class, 1)});
        ASSERT_EQ(poll_logged(), 0);
        EXPECT_EQ(traps_of(trap), 1u);
        set_entries({base, entry(2, 6, event_class, 1), entry(3, 7, event_class, 1)});
        ASSERT_EQ(poll_logged(), 0);
        EXPECT_EQ(traps_of(trap), 2u) << "again once it came back";
        EXPECT_EQ(g_traps.size(), 2u) << "and no other trap";
    }
    // SetUp cleared the list for the last pass, so the last trap is the accelerator one. Its text
    // is compared in full.
    EXPECT_EQ(g_traps.back().text, "Cache accelerator parity error occured. A cache module needs to be replaced.");
}

// ------------------------------------------------------------ marks

using EventLogMarks = WithCpuSegment<EventLog>;

TEST_F(EventLogMarks, ProcessorThresholdEntriesMarkTheirProcessor)
{
    // The first data byte is the socket and the second the slot. Here 01 01 is index 0, 02 02
    // index 1 and 01 02 index 2. Severity 7 is enough for a mark and 6 takes it away. A missing
    // slot byte gives no mark at all; it is not read as slot 0.
    struct Case {
        const char *name;
        std::vector<json> entries;
        std::array<uint8_t, 3> marked;
    } cases[] = {
        {"socket 2 slot 2", {entry(1, 7, 5, 1, "02 02")}, {0, 1, 0}},
        {"socket 1 slot 2", {entry(1, 9, 5, 1, "01 02")}, {0, 0, 1}},
        {"two", {entry(1, 9, 5, 1, "01 02"), entry(2, 9, 5, 1, "01 01")}, {1, 0, 1}},
        {"repaired", {entry(1, 6, 5, 1, "02 02")}, {0, 0, 0}},
        {"another code", {entry(1, 9, 5, 2, "02 02")}, {0, 0, 0}},
        {"no slot byte in the entry", {entry(1, 9, 5, 1, "01")}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This loop starts over by hand: event log state, objects, open devices, saved files and
        // node state all go, so no entry of the previous case can set a mark.
        eventlog_reset_for_tests();
        eventlog_set_trap_sender(record_trap);
        delete_obj(&obj_list, nullptr, 0);
        close_health_devices();
        fs::remove_all(dir_ / "state");
        state_ = json();
        ASSERT_NO_FATAL_FAILURE(boot(c.entries));
        seheshm_area *a = seheshm();
        // The poll fills in the marks when they are asked for and then sets the request back to 0.
        // The stale mark at index 0 shows that old marks are cleared and not just new ones added.
        a->cpu_marks_wanted = 1;
        a->cpu_marked[0] = 1;
        ASSERT_EQ(poll_logged(), 0);
        EXPECT_EQ((std::array<uint8_t, 3>{a->cpu_marked[0], a->cpu_marked[1], a->cpu_marked[2]}), c.marked);
        EXPECT_EQ(a->cpu_marks_wanted, 0);
    }
}

// ------------------------------------------------------------ the SET

TEST_F(EventLog, SeverityRepairedMark)
{
    ASSERT_NO_FATAL_FAILURE(boot({entry(5, 9, 3, 1), entry(6, 9, 10, 2)}));
    inject([](json &s) { s["crom"]["nvram"]["VXHPMS"] = "04 BA 00 00 00 00 00 00 00"; });
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 3);

    const std::string key5 = "health/" + name(5), key6 = "health/" + name(6);
    EXPECT_NE(apply_set(key5, 1, int_bytes(5)), 0) << "only 6";
    EXPECT_NE(apply_set(key5, 0, int_bytes(6)), 0) << "only the severity";
    mark();
    // The failure is used up by the next modify: the same SET succeeds below without the fault
    // being removed. The file still shows 9 in between, so the item follows the driver's answer
    // and not the request.
    fault("fail_modify", 1);
    EXPECT_NE(apply_set(key5, 1, int_bytes(6)), 0) << "a failed modify is refused";
    EXPECT_EQ(item(5, 1), 9);

    mark();
    EXPECT_EQ(apply_set(key5, 1, int_bytes(6)), 0);
    EXPECT_EQ(new_lines("cevt: modify entry 5: severity 6"), 1u);
    // Checked before the next poll, so the SET itself updates the file.
    EXPECT_EQ(item(5, 1), 6);
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(item(5, 1), 6) << "the firmware keeps it";
    EXPECT_EQ(file_int(kStatus, 1), 2) << "the POST entry does not count";

    // A POST-error entry also clears VXHPMS; entry 5 leaves it alone.
    json s = state();
    EXPECT_EQ(s["crom"]["nvram"]["VXHPMS"], "04 BA 00 00 00 00 00 00 00");
    EXPECT_EQ(apply_set(key6, 1, int_bytes(6)), 0);
    char value[16] = {};
    // In: the size of the buffer. Out: the length of the variable, which stays 9, so the value is
    // overwritten with zeros and not shortened. The string comparison below takes the length
    // explicitly, as it would otherwise stop at the first NUL.
    uint32_t length = sizeof value;
    ASSERT_EQ(ev_read("VXHPMS", value, &length), 0);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(std::string(value, length), std::string(9, '\0'));
}

// ------------------------------------------------------------ block sizes

TEST_F(EventLog, LargeEntriesAndLogsAskForLargerBlocks)
{
    ASSERT_NO_FATAL_FAILURE(boot({entry(1, 2, 9, 3)}));
    ASSERT_EQ(poll_logged(), 0);
    // A 400-byte entry read alone: error 3, then a block of 418 bytes.
    mark();
    // 28 header bytes and 372 data bytes make 400. One entry changed, so the counter moves by 1
    // and the one-entry read is used.
    set_entries({entry(1, 2, 9, 3, data_of(372))});
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(new_lines("cevt: read entry 1: error 3, needs 400"), 1u);
    EXPECT_EQ(new_lines("cevt: read entry 1: 400 bytes"), 1u);
    uint32_t copied = 0;
    EXPECT_EQ(raw(1, 8, &copied).size(), 128u);
    EXPECT_EQ(copied, 128u);

    // A log of more than 32768 bytes: one error 3, then 4096 more.
    std::vector<json> many;
    // 90 entries of 400 bytes are 36000 bytes: too many for the first block of 32824, but within
    // 32824 + 4096 = 36920.
    for (uint32_t n = 1; n <= 90; ++n)
        many.push_back(entry(n, 2, 9, 3, data_of(372)));
    set_entries(many);
    mark();
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(new_lines("cevt: read all, block 32824: error 3"), 1u);
    EXPECT_EQ(new_lines("cevt: read all, block 36920: 90 entries, 36000 bytes"), 1u);
    EXPECT_TRUE(has(90));
}

TEST_F(EventLog, FreeFormBytes)
{
    // 272 bytes are cut to 128, 12 are kept whole and none gives an item of length 0, so the
    // item's length follows the data. Each byte equals its index, so byte 127 proves that the
    // start of the data was kept.
    ASSERT_NO_FATAL_FAILURE(boot({entry(1, 2, 9, 3, data_of(272)), entry(2, 2, 9, 3, data_of(12)), entry(3, 2, 9, 3)}));
    ASSERT_EQ(poll_logged(), 0);
    uint32_t copied = 0;
    const std::vector<uint8_t> long_one = raw(1, 8, &copied);
    EXPECT_EQ(copied, 128u);
    ASSERT_EQ(long_one.size(), 128u);
    EXPECT_EQ(long_one[127], 127);
    EXPECT_EQ(raw(2, 8, &copied).size(), 12u);
    EXPECT_EQ(copied, 12u);
    EXPECT_EQ(raw(3, 8, &copied).size(), 0u);
    EXPECT_EQ(copied, 0u);
}

// ------------------------------------------------------------ failures

TEST_F(EventLog, FailedReadsKeepWhatWasRead)
{
    ASSERT_NO_FATAL_FAILURE(boot({entry(1, 9, 3, 1), entry(2, 2, 9, 3)}));
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 3);

    // A failed whole-log read keeps the objects, gives 1, and reads again.
    fault("fail_read_all", 1);
    set_entries({entry(1, 9, 3, 1)});
    mark();
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 1);
    EXPECT_TRUE(has(2));
    ASSERT_EQ(poll_logged(), 0);
    // The count covers both polls since the mark: the failed attempt and the repeat leave one such
    // line between them.
    EXPECT_EQ(new_lines("cevt: read all"), 1u);
    EXPECT_FALSE(has(2));
    EXPECT_EQ(file_int(kStatus, 1), 3);

    // A failed one-entry read: 1, and the next poll reads it again.
    fault("fail.81", 1);
    set_entries({entry(1, 15, 3, 1)});
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 1);
    // Nothing changed since the failed poll, so the counter alone would ask for no read. The
    // failure has to be remembered for this poll to reach 4.
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 4);

    // Another entry's answer: logged, 1, read again.
    fault("wrong_number", 1);
    set_entries({entry(1, 9, 3, 1)});
    std::string err;
    ASSERT_EQ(poll_logged(&err), 0);
    EXPECT_EQ(file_int(kStatus, 1), 1);
    EXPECT_NE(err.find("ERROR: event number 1 not found!"), std::string::npos);
    ASSERT_EQ(poll_logged(&err), 0);
    EXPECT_EQ(file_int(kStatus, 1), 3);

    // EVT_JALOG failing ends the poll.
    fault("fail.83", 1);
    // Unlike a failed read, which lets the poll return 0 with condition 1, a failure here makes
    // the poll itself return -1.
    EXPECT_EQ(poll_logged(&err), -1);
    EXPECT_NE(err.find("ERROR: ioctl dev_cevt EVT_JALOG failed!"), std::string::npos);
}

TEST_F(EventLog, MalformedRepliesAreSurvived)
{
    // Each entry is 28 bytes, so the true total is 56. A total of 40 holds the first entry and 12
    // bytes of the second, which is dropped. A total beyond the block is limited to what the block
    // holds, so both entries are read and nothing is logged.
    struct Case {
        const char *name;
        const char *key;
        int64_t value;
        std::vector<uint32_t> objects;   // entry objects after the whole-log read
        bool logged;
    } cases[] = {
        {"a total beyond the block", "total_length", 0x7FFFFFFF, {1, 2}, false},
        {"a total cutting the second entry", "total_length", 40, {1}, true},
        {"an entry length below 6", "entry_length", 5, {}, true},
        {"an entry length beyond the reply", "entry_length", 60000, {}, true},
        // Read with the header bytes it lacks as 0; the walk ends at the
        // bytes after it.
        {"an entry shorter than its header", "entry_length", 10, {1}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Set before boot, so the first whole-log read already gets the wrong reply.
        state_["cevt"][c.key] = c.value;
        ASSERT_NO_FATAL_FAILURE(boot({entry(1, 9, 3, 1), entry(2, 2, 9, 3)}));
        std::string err;
        ASSERT_EQ(poll_logged(&err), 0);
        for (uint32_t n : {1u, 2u}) {
            const bool want = std::find(c.objects.begin(), c.objects.end(), n) != c.objects.end();
            EXPECT_EQ(has(n), want) << n;
        }
        EXPECT_EQ(count_lines_with(err, "malformed"), c.logged ? 1u : 0u);
        ASSERT_EQ(poll_logged(&err), 0);
        // err holds the text of both polls by now, so at most one line in it means the second poll
        // did not repeat the message.
        EXPECT_LE(count_lines_with(err, "malformed"), 1u) << "logged once";
    }

    // A one-entry reply whose entry is longer than its block is refused,
    // and the next poll asks again.
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(boot({entry(1, 2, 9, 3)}));
    ASSERT_EQ(poll_logged(), 0);
    fault("entry_length", 2000);
    set_entries({entry(1, 15, 3, 1)});
    std::string err;
    ASSERT_EQ(poll_logged(&err), 0);
    EXPECT_NE(err.find("refused"), std::string::npos);
    EXPECT_EQ(file_int(kStatus, 1), 1);
    // This fault is not used up by one reply, so it has to be removed before the repeated read can
    // succeed.
    inject([](json &s) { s["cevt"].erase("entry_length"); });
    ASSERT_EQ(poll_logged(), 0);
    EXPECT_EQ(file_int(kStatus, 1), 4);
}

TEST_F(EventLog, WithoutTheNodeNothingHappens)
{
    // The same kind of node list without "cevt". boot can't be used here, because it insists on
    // the event log being present.
    profile_["health_driver"]["nodes"] = {"vtqd", "crom", "cmca", "ccsm", "cecc", "casr", "cdt"};
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(init_health_object(), 0);
    EXPECT_EQ(poll_event_log(), 0);
    EXPECT_FALSE(fs::exists(registry() / kStatus));
}

// The walk over arbitrary bytes stays inside the block and the total.
TEST(EventLogWalk, ArbitraryRepliesStayInBounds)
{
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 rng(14);
    for (int round = 0; round < 2000; ++round) {
        // At least the 16 header bytes, because the total is read from bytes 12 to 15. About a
        // quarter of the bytes are kept below 40 so that small entry lengths turn up and the walk
        // gets past its first entry more often.
        std::vector<uint8_t> block(16 + rng() % 600);
        for (uint8_t &b : block)
            b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 40 : rng());
        // Little-endian. The top byte is widened before the shift, as 128 or more shifted by 24
        // does not fit in an int.
        const size_t total = block[12] | block[13] << 8 | block[14] << 16 | static_cast<size_t>(block[15]) << 24;
        size_t visited = 0;
        walk_event_entries(block.data(), block.size(), [&](const uint8_t *e, size_t length) {
            EXPECT_GE(e, block.data() + 16);
            EXPECT_LE(e + length, block.data() + block.size());
            EXPECT_GE(length, 6u);
            visited += length;
        });
        // The walk's own result is ignored in the loop, since random bytes may be well formed or
        // not. What must hold either way is that the visited lengths stay within the smaller of
        // the stated total and the room after the header.
        EXPECT_LE(visited, std::min(total, block.size() - 16));
    }
    EXPECT_TRUE(walk_event_entries(nullptr, 0, [](const uint8_t *, size_t) {}));
}

}  // namespace
