// The correctable memory log group on the simulated server (memory type 7,
// threshold 5): the status object and the condition under every state of
// cecc and the ROM, the walk of the entries into health/corr_log.n, the
// traps 6029 and 6016, the SET that clears an entry, and the walk start,
// entry size and long logs the ROM may give.
#include <algorithm>

#include "corrlog.h"
#include "envmond_fixture.h"
#include "health_groups.h"

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;
using envmond_test::json;
namespace fs = std::filesystem;

// One call of the trap sender, copied out in full: the object record and the index array belong to
// the caller, so a check made after the poll cannot rely on those pointers.
struct SentTrap {
    std::string object;   // "" without one
    std::vector<int32_t> items;
    std::string text;
    int32_t number;
};
// Filled by record_trap in the order of sending and emptied in SetUp, so g_traps[0] is the first
// trap of the machine under test and back() the latest.
std::vector<SentTrap> g_traps;

// Takes the place of the real trap sender for the whole fixture. It returns 0 and sends nothing,
// so a test sees which traps the group decided on.
int record_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap)
{
    // A trap may come without an object. The null test must precede the read of the name, and such
    // a trap is kept with "".
    SentTrap t{obj ? std::string(obj->name) : "", {}, message, trap};
    for (int32_t i = 0; i < count; ++i)
        t.items.push_back(indices[i]);
    g_traps.push_back(t);
    return 0;
}

size_t traps_of(int32_t number)
{
    return static_cast<size_t>(std::count_if(g_traps.begin(), g_traps.end(),
                                             [&](const SentTrap &t) { return t.number == number; }));
}

const char kAt1pm[] = "2003-04-17 13";
// Syndrome 0x0300: module 3 on the system board (slot 0); 0x0204: module 2
// on the memory board in slot 4. DDR 0x0140 names bank 0x40.
json entry(int count, const char *syndrome = "0x0300", const char *time = kAt1pm)
{
    return {{"count", count}, {"time", time}, {"syndrome", syndrome}, {"ddr", "0x0140"}};
}
// Sixteen hex digits, an entry of 8 bytes, given as a plain string where entry() gives fields. The
// walk publishes no object for it, unlike an entry whose count is 0 but whose other fields are
// set.
const json kEmpty = "0000000000000000";

// Order matters in these tests: profile_, state_ and log_ describe the machine and are edited
// before boot(), while later changes go through the inject functions. Each poll_correctable_log()
// then runs the status step before the entry pass, so what the walk finds shows in the condition
// one poll later.
class CorrLog : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        g_traps.clear();
        // The status table runs SetUp again on this same fixture object for every further case,
        // and a case without a state of its own must not meet the one before it.
        state_ = json();
        corrlog_set_trap_sender(record_trap);
        log_ = json{{"entries", {kEmpty, kEmpty, kEmpty, kEmpty}}, {"start", 0}};
    }
    void TearDown() override
    {
        corrlog_reset();
        EnvmondTest::TearDown();
    }

    // The machine with log_ as the ROM's correctable log, and health/health.
    void boot()
    {
        // This copies log_ into the profile, so a change to log_ after boot() has no effect.
        profile_["crom"]["memory_log"]["correctable"] = log_;
        ASSERT_NO_FATAL_FAILURE(start());
        // The roll-up needs health/health to exist: without it set_health_condition returns -1 and
        // the checks of the overall value would have nothing to read.
        ASSERT_EQ(init_health_object(), 0);
    }
    // The index is the place in the ROM's log, not the position n of corr_log.n. The two differ as
    // soon as the walk moves: with start 0 and four entries, index 3 is position 1.
    void inject_entry(size_t index, const json &value)
    {
        inject([&](json &s) { s["crom"]["memory_log"]["correctable"]["entries"][index] = value; });
    }
    void inject_log(const char *key, const json &value)
    {
        inject([&](json &s) { s["crom"]["memory_log"]["correctable"][key] = value; });
    }

    // Item 0 is the status, 1 the condition and 2 the threshold, all read from the object's file
    // and not from the agent's memory.
    int32_t status_item(uint16_t id) const { return file_int("corr_log_status", id); }
    bool has_entry(int n) const { return fs::exists(registry() / ("corr_log." + std::to_string(n))); }
    // The object file of position n: its data area and its description.
    std::vector<uint8_t> entry_data(int n) const
    {
        obj_rec *obj = read_obj_file((registry() / ("corr_log." + std::to_string(n))).c_str());
        if (obj == nullptr)
            return {};
        std::vector<uint8_t> data(obj_data(obj), obj_data(obj) + obj->data_size);
        free_obj(obj);
        return data;
    }
    // The text takes 80 bytes from offset 15 of the 96, after index (0), count (4), time (8 to
    // 10), syndrome (11 and 12) and DDR (13 and 14). The length is bounded by strnlen, so a text
    // that fills its field is not read past its end.
    std::string desc(int n) const
    {
        const std::vector<uint8_t> d = entry_data(n);
        if (d.size() != 96)
            return "<none>";
        const char *text = reinterpret_cast<const char *>(&d[15]);
        return std::string(text, strnlen(text, 80));
    }
    int32_t entry_int(int n, size_t offset) const
    {
        const std::vector<uint8_t> d = entry_data(n);
        int32_t v = -1;
        if (d.size() == 96)
            std::memcpy(&v, &d[offset], sizeof v);
        return v;
    }
    // Goes through the agent's SET path, so the return value is the handler's answer: 0 when
    // accepted, -1 when refused. The argument n is a position, not a ROM index.
    int clear(int n, int32_t value)
    {
        return apply_set("health/corr_log." + std::to_string(n), CORR_ITEM_COUNT, int_bytes(value));
    }

    json log_;
};

// ------------------------------------------------------------- status step

struct StatusCase {
    const char *name;
    // An empty function in either member leaves that part of the machine at its defaults.
    std::function<void(json &profile, json &log)> machine;
    std::function<void(json &state)> state;   // before the start
    int32_t status, condition;
    size_t entries;   // from the size probe
};

TEST_F(CorrLog, StatusAndConditionByTheStateOfTheLog)
{
    const StatusCase cases[] = {
        {"enabled", {}, {}, CORR_STATUS_ENABLED, COND_OK, 4},
        {"no cecc",
         [](json &p, json &) {
             // Takes the cecc node out of the driver's list, so the group finds no device to ask.
             // The size probe is then not made either, hence 0 entries.
             json &nodes = p["health_driver"]["nodes"];
             nodes.erase(std::remove(nodes.begin(), nodes.end(), "cecc"), nodes.end());
         },
         {}, CORR_STATUS_OTHER, COND_OTHER, 0},
        {"not supported", [](json &p, json &) { p["ecc"]["supported"] = 0; }, {}, CORR_STATUS_NOT_SUPPORTED,
         COND_OTHER, 0},
        {"supported word 2", [](json &p, json &) { p["ecc"]["supported"] = 2; }, {}, CORR_STATUS_NOT_SUPPORTED,
         COND_OTHER, 0},
        {"failed probe", {}, [](json &s) { s["crom"]["memory_log"]["correctable"]["fail_probe"] = 1; },
         CORR_STATUS_NOT_SUPPORTED, COND_OTHER, 0},
        {"no entry size", [](json &, json &l) { l["dh"] = 0; }, {}, CORR_STATUS_NOT_SUPPORTED, COND_OTHER, 0},
        {"entry size 4 doubles the count", [](json &, json &l) { l["dh"] = 4; }, {}, CORR_STATUS_ENABLED,
         COND_OK, 8},
        {"disabled", [](json &p, json &) { p["ecc"]["enabled"] = 0; }, {}, CORR_STATUS_DISABLED, COND_DEGRADED, 4},
        {"enabled word failing", {}, [](json &s) { s["cecc"]["fail"]["21"] = 1; }, CORR_STATUS_OTHER, COND_OK, 4},
        // The first read at start-up, then the status step's.
        {"status read failing", {}, [](json &s) { s["crom"]["memory_log"]["correctable"]["fail_read"] = 2; },
         CORR_STATUS_ENABLED, COND_FAILED, 4},
        {"event log present", [](json &p, json &) { p["event_log"]["present"] = 1; }, {}, CORR_STATUS_ENABLED,
         COND_OTHER, 4},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for the first case and will run TearDown after the
        // last, so the pair is called by hand just between cases.
        if (&c != cases) {   // a fresh machine for every case
            TearDown();
            SetUp();
        }
        // A count of 7 is above the threshold of 5, yet the "enabled" row expects COND_OK: the
        // entry is met by the walk of this single poll, after its status step has set the
        // condition.
        log_["entries"][0] = entry(7);
        if (c.machine)
            c.machine(profile_, log_);
        if (c.state) {
            state_ = json::object();
            c.state(state_);
        }
        ASSERT_NO_FATAL_FAILURE(boot());
        EXPECT_EQ(poll_correctable_log(), 0);
        EXPECT_EQ(status_item(0), c.status);
        EXPECT_EQ(status_item(1), c.condition);
        EXPECT_EQ(status_item(2), 5) << "the threshold";
        EXPECT_EQ(health_slot_value(SLOT_CORRECTABLE_LOG), c.condition);
        EXPECT_EQ(corrlog_entry_count(), c.entries);
        // A failed status read does not stop the walk. The two failures set by that row are spent
        // at start-up and in the status step, so the entry pass reads the log again and publishes
        // entry 0.
        const bool walked = c.entries > 0 && c.condition != COND_OTHER;
        EXPECT_EQ(has_entry(0), walked) << "entry objects only with a log and no event log";
        // The replace trap follows the degraded condition itself: the "disabled" row sends it on
        // the first poll, before any entry found by the walk could count.
        EXPECT_EQ(traps_of(CORR_REPLACE_TRAP), c.condition == COND_DEGRADED ? 1u : 0u);
    }
}

// The supported word and the size probe are asked once; the enabled word
// on every poll. The object is written only when its data changed.
TEST_F(CorrLog, ProbesOnceAndWritesTheStatusOnlyWhenItChanged)
{
    ASSERT_NO_FATAL_FAILURE(boot());
    // The request log runs from the start of the server, so its length after boot() is remembered
    // and the counts below cover just the two polls.
    const std::string before = requests();
    ASSERT_EQ(poll_correctable_log(), 0);
    ASSERT_EQ(poll_correctable_log(), 0);
    const std::string asked = requests().substr(before.size());
    EXPECT_EQ(count_lines_with(asked, "ioctl /dev/vdnhealth/cecc 0x14"), 1u) << asked;
    // 0x15 is 21, the same request that the "enabled word failing" row makes fail. Asking it on
    // each poll is what lets a later change to disabled be noticed.
    EXPECT_EQ(count_lines_with(asked, "ioctl /dev/vdnhealth/cecc 0x15"), 2u) << asked;

    // Removing the file shows whether a poll writes: it can come back only through a write. The
    // change to disabled below alters the data, and reading the status then proves that the file
    // is back.
    fs::remove(registry() / "corr_log_status");
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_FALSE(fs::exists(registry() / "corr_log_status")) << "unchanged: not written";
    inject([](json &s) { s["ecc"]["enabled"] = 0; });
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_EQ(status_item(0), CORR_STATUS_DISABLED);
}

// ------------------------------------------------------------- entry pass

TEST_F(CorrLog, WalksDownFromTheStartWithWrapAndCountsSkippedEntries)
{
    // Walk from index 2: positions 0..3 are indices 2, 1 (empty), 0, 3.
    log_["start"] = 2;
    // Index 3 has a count of 0 but a time and a syndrome, so it is not empty: it gets an object,
    // with the "Replaced" wording. Index 0, with a count equal to the threshold, already gets the
    // "!" and the "Replace" wording.
    log_["entries"] = {entry(5), kEmpty, entry(1, "0x0204"), entry(0, "0x0204", "1980-01-01 00")};
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_correctable_log(), 0);

    EXPECT_FALSE(has_entry(1)) << "an empty entry has no object";
    struct Expected {
        int n;
        int32_t index, count;
        std::vector<uint8_t> time, syndrome_ddr;
        std::string desc;
    };
    const Expected expected[] = {
        {0, 2, 1, {0x2D, 0xD2, 0x00}, {0x02, 0x04, 0x01, 0x40},
         " \t04/17/2003  1pm\tCorrected Memory Event"},
        {2, 0, 5, {0x2D, 0xD2, 0x00}, {0x03, 0x00, 0x01, 0x40}, "!\t04/17/2003  1pm\tSystem board, Replace Memory Module in Pair 3"},
        {3, 3, 0, {0x20, 0x04, 0x14}, {0x02, 0x04, 0x01, 0x40},
         "\t01/01/1980  0am\tMemory board slot 4, Memory Module in Pair 2 Replaced"},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.n);
        const std::vector<uint8_t> d = entry_data(e.n);
        ASSERT_EQ(d.size(), 96u);
        EXPECT_EQ(entry_int(e.n, 0), e.index);
        EXPECT_EQ(entry_int(e.n, 4), e.count);
        EXPECT_EQ(std::vector<uint8_t>(d.begin() + 8, d.begin() + 11), e.time) << "entry bytes 1-3";
        EXPECT_EQ(std::vector<uint8_t>(d.begin() + 11, d.begin() + 15), e.syndrome_ddr)
            << "syndrome at 11-12, DDR at 13-14, high byte first";
        EXPECT_EQ(desc(e.n), e.desc);
    }
    EXPECT_EQ(status_item(1), COND_OK) << "the replace flag is read by the next poll";
    EXPECT_EQ(traps_of(CORR_REPLACE_TRAP), 0u);
}

// 6029 from the poll after the entry pass met the entry, once while the
// condition stays; ok re-arms it.
TEST_F(CorrLog, ReplaceTrapOncePerDegradedSpell)
{
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_correctable_log(), 0);
    // The poll that follows meets the entry in its walk, after its status step, so the condition
    // is still ok there. The three polls of the loop are degraded and share one trap.
    inject_entry(0, entry(5));
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_EQ(status_item(1), COND_OK);
    EXPECT_EQ(traps_of(CORR_REPLACE_TRAP), 0u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(poll_correctable_log(), 0);
        EXPECT_EQ(status_item(1), COND_DEGRADED);
        EXPECT_EQ(health_slot_value(SLOT_CORRECTABLE_LOG), COND_DEGRADED);
        EXPECT_EQ(file_int("health", 0), COND_DEGRADED);
    }
    ASSERT_EQ(traps_of(CORR_REPLACE_TRAP), 1u);
    // This trap names no object, unlike 6016, which carries the status object and its item.
    EXPECT_EQ(g_traps[0].object, "");
    EXPECT_EQ(g_traps[0].text, "A correctable memory log entry indicates a memory module needs to be replaced.");

    // Failed, then degraded again: still no second trap.
    inject_log("fail_read", 1);
    // The one failure is used up by this poll's status step, so the next poll is degraded again.
    // Failed lies between two degraded polls without an ok, which is why the trap stays unarmed.
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_EQ(status_item(1), COND_FAILED);
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_EQ(status_item(1), COND_DEGRADED);
    EXPECT_EQ(traps_of(CORR_REPLACE_TRAP), 1u);

    // Cleared: ok, and the next entry at the threshold trap again.
    ASSERT_EQ(clear(0, 0), 0);
    // A clear takes effect on the very next poll, without the extra poll that a new entry needs
    // before it counts.
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_EQ(status_item(1), COND_OK);
    EXPECT_EQ(file_int("health", 0), COND_OK);
    inject_entry(2, entry(6));
    // Two polls are needed: the first walk meets the entry at index 2, the second status step
    // turns degraded and sends the trap.
    ASSERT_EQ(poll_correctable_log(), 0);
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_EQ(status_item(1), COND_DEGRADED);
    EXPECT_EQ(traps_of(CORR_REPLACE_TRAP), 2u);
}

// 6016 with the status item, once per change from enabled to disabled.
TEST_F(CorrLog, DisabledTrapOncePerChangeFromEnabled)
{
    profile_["ecc"]["enabled"] = 0;
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_EQ(traps_of(CORR_DISABLED_TRAP), 0u) << "disabled from the start is no change";
    // The enabled poll in each round arms the trap, the first disabled poll sends it and the
    // second must add nothing, so the total equals the round number.
    for (int round = 1; round <= 2; ++round) {
        inject([](json &s) { s["ecc"]["enabled"] = 1; });
        ASSERT_EQ(poll_correctable_log(), 0);
        inject([](json &s) { s["ecc"]["enabled"] = 0; });
        ASSERT_EQ(poll_correctable_log(), 0);
        ASSERT_EQ(poll_correctable_log(), 0);
        EXPECT_EQ(status_item(0), CORR_STATUS_DISABLED);
        ASSERT_EQ(traps_of(CORR_DISABLED_TRAP), static_cast<size_t>(round));
    }
    const SentTrap &t = g_traps.back();
    EXPECT_EQ(t.object, std::string("health/corr_log_status"));
    // Item 0 of corr_log_status is the status, the value whose change the trap reports.
    EXPECT_EQ(t.items, std::vector<int32_t>{0});
    EXPECT_EQ(t.text, "The frequency of correctable memory errors is so high that correctable \n"
                      "error detection/correction has been disabled.\n");
}

// ------------------------------------------------------------------ SET

TEST_F(CorrLog, ClearsTheCountOfAnEntry)
{
    log_["entries"] = {entry(5), entry(0), entry(3, "0x0204"), kEmpty};
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_correctable_log(), 0);
    // Positions: 0 index 0, 1 index 3 (empty), 2 index 2, 3 index 1.
    ASSERT_EQ(desc(0).substr(0, 2), "!\t");

    EXPECT_EQ(clear(0, 1), -1) << "only 0";
    EXPECT_EQ(clear(0, -1), -1);
    EXPECT_EQ(apply_set("health/corr_log.0", CORR_ITEM_COUNT, {0, 0}), -1) << "a value shorter than 4 bytes";
    EXPECT_EQ(entry_int(0, 4), 5);

    std::string before = requests();
    // The SET succeeds without any request to the driver, since there is nothing to clear.
    EXPECT_EQ(clear(3, 0), 0) << "a count of 0 already";
    EXPECT_EQ(count_lines_with(requests().substr(before.size()), "clear count"), 0u);

    before = requests();
    ASSERT_EQ(clear(0, 0), 0);
    const std::string asked = requests().substr(before.size());
    EXPECT_EQ(count_lines_with(asked, "cecc: clear count of correctable entry 0"), 1u) << asked;
    EXPECT_EQ(entry_int(0, 4), 0);
    // Right after the SET only the leading mark has changed, from "!" to a space. The wording is
    // still the old one until the next poll rebuilds the text as "Replaced", which the last check
    // of this test shows.
    EXPECT_EQ(desc(0), " \t04/17/2003  1pm\tSystem board, Replace Memory Module in Pair 3");
    EXPECT_EQ(state()["crom"]["memory_log"]["correctable"]["entries"][0]["count"], 0);

    // The entry at index 2 turned empty after the walk met it: refused.
    inject_entry(2, kEmpty);
    // The walk passes over an empty entry without touching an object published earlier, so
    // corr_log.2 goes on showing 3. A SET on it therefore cannot be answered from the object's own
    // count and is refused.
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_EQ(entry_int(2, 4), 3) << "the object keeps its last contents";
    EXPECT_EQ(clear(2, 0), -1);
    EXPECT_EQ(desc(0), "\t04/17/2003  1pm\tSystem board, Memory Module in Pair 3 Replaced");
}

TEST_F(CorrLog, ClearRefusedWhenCeccRefuses)
{
    log_["entries"] = {entry(5), kEmpty, kEmpty, kEmpty};
    state_ = {{"cecc", {{"fail", {{"38", 1}}}}}};
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_correctable_log(), 0);
    // The object may change only after cecc has accepted the request. With a refusal the count of
    // 5 and the "!" must stay, or the agent would show an entry as cleared that the ROM still
    // holds.
    EXPECT_EQ(clear(0, 0), -1);
    EXPECT_EQ(entry_int(0, 4), 5);
    EXPECT_EQ(desc(0).substr(0, 1), "!");
}

// ------------------------------------------------------- what the ROM gives

// A walk start beyond the log begins at the top entry.
TEST_F(CorrLog, WalkStartBeyondTheLogBeginsAtTheTop)
{
    // With four entries, a start of 9 is replaced by index 3, so positions 0 to 3 are indices 3,
    // 2, 1 and 0. The entries at indices 3 and 0 thus appear as objects 0 and 3.
    log_["start"] = 9;
    log_["entries"] = {entry(1), kEmpty, kEmpty, entry(2)};
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_EQ(entry_int(0, 0), 3);
    EXPECT_EQ(entry_int(3, 0), 0);
    EXPECT_FALSE(has_entry(1));
    EXPECT_FALSE(has_entry(2));
}

// An entry size of 0 means no log, said once.
TEST_F(CorrLog, EntrySizeZeroIsNoLogLoggedOnce)
{
    log_["dh"] = 0;
    log_["entries"][0] = entry(5);
    // Capturing begins before boot(), so a line printed at start-up is counted together with those
    // of the three polls: one in all.
    testing::internal::CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(boot());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(poll_correctable_log(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines_with(err, "entry size of 0: no log"), 1u) << err;
    EXPECT_EQ(status_item(0), CORR_STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(has_entry(0));
}

// Twenty entries: every one published, each written again when it changed.
TEST_F(CorrLog, EveryEntryOfALongLogIsPublishedAndRewrittenWhenChanged)
{
    // Twenty entries replace the four of SetUp. Their counts run from 1 to 4, below the threshold
    // of 5, so no entry asks for a replacement.
    log_["entries"] = json::array();
    for (int i = 0; i < 20; ++i)
        log_["entries"].push_back(entry(1 + i % 4));
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(poll_correctable_log(), 0);
    // The walk starts at index 0 and wraps to the top: position 1 is index 19, position 2 index
    // 18, and position 19 index 1.
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(entry_int(n, 0), n == 0 ? 0 : 20 - n) << n;

    // Position 19 is index 1, position 18 index 2.
    fs::remove(registry() / "corr_log.18");
    fs::remove(registry() / "corr_log.19");
    // Index 1 goes from a count of 2 to 4 and to another syndrome. Of the two removed files, just
    // the one for this entry may come back.
    inject_entry(1, entry(4, "0x0204"));
    ASSERT_EQ(poll_correctable_log(), 0);
    EXPECT_FALSE(has_entry(18)) << "unchanged: not written";
    EXPECT_EQ(entry_int(19, 4), 4);
    EXPECT_EQ(desc(19), " \t04/17/2003  1pm\tCorrected Memory Event");
    // Offset 11 holds the high byte of the syndrome 0x0204, so the new syndrome has reached the
    // file along with the count.
    EXPECT_EQ(entry_data(19)[11], 0x02);
}

}  // namespace
