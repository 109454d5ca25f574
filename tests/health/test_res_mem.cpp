// The resilient memory group on the simulated server: health/res_mem from
// the words of request 1700 and the state of request 1701, written only
// when it changes, and trap 6047 once.
#include "envmond_fixture.h"
#include "health_groups.h"
#include "res_mem.h"
#include "sent_traps.h"

namespace {

using envmond_test::count_lines_with;
using envmond_test::EnvmondTest;
using envmond_test::json;
using envmond_test::record_sent_trap;
using envmond_test::sent_trap_numbers;
using envmond_test::sent_traps;
namespace fs = std::filesystem;

// Nine words with the given ones set to 1.
json words(std::initializer_list<int> set)
{
    json w = json::array({0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Indexes must stay within 0 to 8, because assigning past the end would lengthen the array
    // rather than fail.
    for (int k : set)
        w[k] = 1;
    return w;
}

// The recorded traps and the group's own state outlive a single test, so the list is cleared
// before each test and the group is reset after it. The tests install the recording sender again
// after each res_mem_reset.
class ResMem : public EnvmondTest {
protected:
    void SetUp() override
    {
        EnvmondTest::SetUp();
        sent_traps().clear();
        res_mem_set_trap_sender(record_sent_trap);
    }
    void TearDown() override
    {
        res_mem_reset();
        EnvmondTest::TearDown();
    }
    void boot(const json &w, uint32_t state)
    {
        profile_["resilient_memory"] = {{"words", w}, {"state", state}};
        ASSERT_NO_FATAL_FAILURE(start());
    }
    void set_state(uint32_t state)
    {
        // Changes the running server's state, not the profile, so the next poll sees the new value
        // without a restart.
        inject([&](json &s) { s["resilient_memory"]["state"] = state; });
    }
    // Reads the four items back from the registry file, in the order active, available, status,
    // condition, so a comparison also shows that the file was written.
    std::vector<int32_t> values() const
    {
        std::vector<int32_t> out;
        for (uint16_t id = RES_MEM_ACTIVE; id <= RES_MEM_CONDITION; ++id)
            out.push_back(file_int("res_mem", id));
        return out;
    }
    // The trailing space keeps a longer command number that starts with 1701 from matching.
    size_t state_requests() const { return count_lines_with(requests(), "cdt: command 1701 "); }
};

// The words and the state, one first poll a case: active, available,
// status, condition, and whether the state was asked at all.
TEST_F(ResMem, WordsAndStates)
{
    // Only words 2 to 5 cause the state to be asked. States 0, 1 and 2 give status 2, 3 and 4 with
    // condition 2, 2 and 3; an unknown state or a failed request leaves both at 1, while active
    // and available still follow the words. Words 4 and 7 with state 0 thus give 3, 1, 2, 2.
    const struct {
        const char *what;
        json words;
        uint32_t state;
        bool fail_state;
        std::vector<int32_t> expected;
        bool state_asked;
    } cases[] = {
        {"all zero: the defaults", words({}), 0, false, {2, 0, 1, 1}, false},
        {"words 0, 1, 6, 7, 8 alone do not count", words({0, 1, 6, 7, 8}), 2, false, {2, 0, 1, 1}, false},
        {"word 4 with word 7", words({4, 7}), 0, false, {3, 1, 2, 2}, true},
        {"word 4 without word 7", words({4}), 1, false, {2, 1, 3, 2}, true},
        {"word 2 with word 8", words({2, 8}), 2, false, {1, 0, 4, 3}, true},
        {"word 3 with word 6", words({3, 6}), 0, false, {1, 0, 2, 2}, true},
        {"word 5 with word 7 but not 4", words({5, 7}), 0, false, {2, 0, 2, 2}, true},
        {"an unknown state", words({2}), 3, false, {2, 0, 1, 1}, true},
        {"the state request fails", words({4, 7}), 0, true, {3, 1, 1, 1}, true},
        {"planted: word 4 and word 7, state 2", "planted", 0, false, {3, 1, 4, 3}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has to look like a first poll, so the group, the object list and the saved
        // server state of the case before are dropped ahead of the boot.
        res_mem_reset();
        res_mem_set_trap_sender(record_sent_trap);
        delete_obj(&obj_list, nullptr, 0);
        fs::remove_all(dir_ / "state");
        state_ = c.fail_state ? json{{"cdt", {{"fail", {{"1701", 1}}}}}} : json();
        if (c.words == "planted") {
            // Word k at bytes 4k to 4k + 3.
            profile_["data_tables"]["raw"] = {
                {"1700/0", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 "
                           "00 00 00 00 00 00 00 00 01 00 00 00"},
                {"1701/0", "02 00 00 00"},
            };
        }
        // The planted case boots with zero words and state 0, so its expected values can come only
        // from the raw replies. Byte 16 starts word 4 and byte 28 starts word 7.
        ASSERT_NO_FATAL_FAILURE(boot(c.words.is_array() ? c.words : words({}), c.state));
        // The profile outlives the case, and raw replies left in it would also answer for a row
        // added after this one.
        profile_.erase("data_tables");
        ASSERT_EQ(poll_res_mem(), 0);
        EXPECT_EQ(values(), c.expected);
        EXPECT_EQ(state_requests(), c.state_asked ? 1u : 0u) << requests();
        close_health_devices();
    }
    // The list is not cleared between cases, so this covers them all, including those whose first
    // status is 4.
    EXPECT_TRUE(sent_traps().empty());
}

// The status 4 of a first poll sends nothing; 2, 4, 2, 4 sends 6047 once,
// at the second poll, with no object and no items.
TEST_F(ResMem, EngagedTrapOncePerProcess)
{
    ASSERT_NO_FATAL_FAILURE(boot(words({2, 4}), 2));
    ASSERT_EQ(poll_res_mem(), 0);
    ASSERT_NO_FATAL_FAILURE(set_state(1));
    ASSERT_EQ(poll_res_mem(), 0);
    ASSERT_NO_FATAL_FAILURE(set_state(2));
    ASSERT_EQ(poll_res_mem(), 0);
    EXPECT_TRUE(sent_traps().empty()) << "the first poll's status was 4 already";

    res_mem_reset();   // a new process
    res_mem_set_trap_sender(record_sent_trap);
    delete_obj(&obj_list, nullptr, 0);
    // The trap counts are cumulative. The statuses run 2, 4, 2, 4, 3, 4, and only the first change
    // to 4 adds a trap.
    const struct {
        uint32_t state;
        size_t traps;
    } polls[] = {{0, 0}, {2, 1}, {0, 1}, {2, 1}, {1, 1}, {2, 1}};
    for (const auto &p : polls) {
        ASSERT_NO_FATAL_FAILURE(set_state(p.state));
        ASSERT_EQ(poll_res_mem(), 0);
        EXPECT_EQ(sent_traps().size(), p.traps) << "state " << p.state;
    }
    // Stops the test unless exactly one trap was recorded, which the indexing below relies on.
    ASSERT_EQ(sent_trap_numbers(), std::vector<int32_t>{6047});
    EXPECT_EQ(sent_traps()[0].object, "");
    EXPECT_TRUE(sent_traps()[0].items.empty());
    EXPECT_EQ(sent_traps()[0].text,
              "The Resilient Memory subsystem has detected a memory  fault. On line spare memory is engaged.\n");
}

// The file is written when the data changes and only then.
TEST_F(ResMem, WrittenOnlyOnChange)
{
    ASSERT_NO_FATAL_FAILURE(boot(words({4, 7}), 0));
    ASSERT_EQ(poll_res_mem(), 0);
    // Rewriting the same data would leave no trace in the contents, so the file is removed and its
    // absence after the poll shows that nothing was written.
    ASSERT_TRUE(fs::remove(registry() / "res_mem"));
    ASSERT_EQ(poll_res_mem(), 0);
    EXPECT_FALSE(fs::exists(registry() / "res_mem")) << "unchanged: not written again";
    ASSERT_NO_FATAL_FAILURE(set_state(1));
    ASSERT_EQ(poll_res_mem(), 0);
    // Only the status differs from the first poll, 3 instead of 2, so one changed item is enough
    // to bring the file back.
    EXPECT_EQ(values(), (std::vector<int32_t>{3, 1, 3, 2}));
}

}  // namespace
