/*
 * Checks the MIB group tables built into the program: the revision and condition of a group, the
 * order in which groups follow each other, and whether an OID falls into one of them.
 * VSX_STORAGE_BUILD picks the expected values, so a build tests one family and expects the other
 * family's groups to be absent.
 */
#include "build_config.h"
#include "mib.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct GroupRow {
    int32_t group, major, minor, condition;
};

const std::vector<GroupRow> &family_groups()
{
    static const std::vector<GroupRow> server = {
        {1, 1, 12, 1}, {2, 1, 18, 1}, {6, 1, 12, 1}, {9, 1, 4, 1}};
    static const std::vector<GroupRow> storage = {
        {3, 1, 17, 1}, {5, 1, 18, 1}, {7, 1, 1, 1}, {8, 1, 11, 1}, {14, 1, 4, 1}, {16, 1, 7, 1}};
    if constexpr (VSX_STORAGE_BUILD)
        return storage;
    else
        return server;
}

TEST(BuildConfig, RevisionAndConditionOfEachGroup)
{
    for (const GroupRow &r : family_groups()) {
        // Names the group in a failure message, which the expectations below would not show.
        SCOPED_TRACE(r.group);
        EXPECT_EQ(mib_rev_major(r.group), r.major);
        EXPECT_EQ(mib_rev_minor(r.group), r.minor);
        EXPECT_EQ(mib_condition(r.group), r.condition);
    }
    // Groups of the other family, the end marker and out-of-range numbers.
    const std::vector<int32_t> absent = VSX_STORAGE_BUILD
        ? std::vector<int32_t>{1, 2, 6, 9, 0, -1, 4, 17, INT32_MIN}
        : std::vector<int32_t>{3, 5, 7, 8, 14, 16, 0, -1, INT32_MIN};
    for (int32_t g : absent) {
        SCOPED_TRACE(g);
        EXPECT_EQ(mib_rev_major(g), -1);
        EXPECT_EQ(mib_rev_minor(g), -1);
        EXPECT_EQ(mib_condition(g), -1);
    }
}

TEST(BuildConfig, GroupOrder)
{
    // The number in after need not be a group itself: the answer is the next larger group, so 4
    // gives 5 in the storage build, and -1 follows the last one.
    struct Case {
        int32_t after;
        int32_t next;
    };
    std::vector<Case> cases;
    if constexpr (VSX_STORAGE_BUILD) {
        EXPECT_EQ(mib_first_group(), 3);
        EXPECT_EQ(mib_last_group(), 16);
        cases = {{0, 3}, {-5, 3}, {3, 5}, {4, 5}, {8, 14}, {14, 16}, {16, -1}, {INT32_MAX, -1}};
    } else {
        EXPECT_EQ(mib_first_group(), 1);
        EXPECT_EQ(mib_last_group(), 9);
        cases = {{0, 1}, {INT32_MIN, 1}, {1, 2}, {2, 6}, {5, 6}, {6, 9}, {9, -1}, {100, -1}};
    }
    for (const Case &c : cases)
        EXPECT_EQ(mib_next_group(c.after), c.next) << "after " << c.after;
}

TEST(BuildConfig, OidInGroupsTestsArcSevenOnly)
{
    struct Case {
        const char *text;
        int32_t server;
        int32_t storage;
    };
    // Arcs count from 0, so 1.3.6.1.4.1.30187 fills arcs 0 to 6 and the group is arc 7. The name
    // enterprises stands for the first six arcs.
    const Case cases[] = {
        {"1.3.6.1.4.1.30187.1.1.0", 1, 0},
        {"1.3.6.1.4.1.30187.16.3", 0, 1},
        {"enterprises.30187.9", 1, 0},
        {"enterprises.30187.7", 0, 1},
        {"1.3.6.1.4.1.30187.4.1", 0, 0},
        {"1.3.6.1.2.1.1.9.3", 1, 0},      // only arc 7 is looked at
        {"1.3.6.1.2.1.1.14", 0, 1},
        {"1.3.6.1.4.1.30187", 0, 0},      // fewer than eight arcs
        {"1.3.6.1.4.1.30187.0", 0, 0},    // 0 ends the table, it is no group
        {"1.3.6.1.4.1.30187.4294967295", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t expected = VSX_STORAGE_BUILD ? c.storage : c.server;
        EXPECT_EQ(oidtext_in_mib_groups(c.text), expected);
        // The same text is parsed to check that the binary form gets the same answer as the text
        // form.
        vdn_oid *oid = vdn_make_oid_from_dot(c.text);
        ASSERT_NE(oid, nullptr);
        EXPECT_EQ(oid_in_mib_groups(oid), expected);
        vdn_free_oid(oid);
    }
    EXPECT_EQ(oid_in_mib_groups(nullptr), 0);
    EXPECT_EQ(oidtext_in_mib_groups(nullptr), 0);
}

// Two ids that differ only above the low byte, such as 0x124 and 0x24, would give the same key for
// one path, so the low byte is what is compared.
TEST(BuildConfig, MailboxKeysDifferInTheByteFtokUses)
{
    // ftok keeps only the low byte of the project id.
    EXPECT_EQ(VSX_MBOX_KEY_ID & 0xff, VSX_STORAGE_BUILD ? 0x25 : 0x24);
}

}  // namespace
