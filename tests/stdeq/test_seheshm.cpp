// The shared segment: creation and take-over of a segment left by an earlier
// run, the processor table, the bus list and the health agent's lookups,
// each test process in an IPC namespace of its own (private_ipc.h).
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>

#include "private_ipc.h"
#include "seheshm.h"

namespace {

class Seheshm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing of an earlier test run may be left under this key.
        key_ = fresh_seheshm_key();
        seheshm_set_key_for_tests(key_);
    }
    void TearDown() override
    {
        seheshm_remove();
        if (int id = shmget(key_, 0, 0); id != -1)
            shmctl(id, IPC_RMID, nullptr);
        seheshm_set_key_for_tests(-1);
    }

    bool segment_exists() const { return shmget(key_, SEHESHM_SIZE, 0) != -1; }

    // A segment as an earlier run leaves it: its user count and stale
    // contents, counts beyond the arrays included.
    void leave_stale_segment(uint8_t attach_count)
    {
        const int id = shmget(key_, SEHESHM_SIZE, IPC_CREAT | IPC_EXCL | 0600);
        ASSERT_NE(id, -1);
        auto *a = static_cast<seheshm_area *>(shmat(id, nullptr, 0));
        ASSERT_NE(a, reinterpret_cast<void *>(-1));
        std::memset(a, 0xA5, SEHESHM_SIZE);
        a->attach_count = attach_count;
        a->cpu_count = 200;
        a->bus_count = 99;
        a->ready = 1;
        a->cpu_marks_wanted = 0;
        shmdt(a);
    }

    key_t key_ = -1;
};

const uint8_t kBoardId[5] = {'V', 'D', 'N', 0x0B, 0x2C};

TEST_F(Seheshm, FreshSegmentIsInitialised)
{
    ASSERT_EQ(seheshm_create(0, 0, kBoardId), 0);
    seheshm_area *a = seheshm();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->attach_count, 1);
    EXPECT_EQ(a->bus_count, 0);
    EXPECT_EQ(a->ready, 0);
    EXPECT_EQ(a->cpu_count, 0);
    EXPECT_EQ(a->cpu_marks_wanted, 1);
    EXPECT_EQ(a->sys_info_valid, 1);
    const uint8_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(a->not_eisa, zero, 4), 0);
    EXPECT_EQ(std::memcmp(a->sys_board_id_result, zero, 4), 0);
    EXPECT_EQ(std::memcmp(a->sys_board_id, kBoardId, 5), 0);

    // The health agent sees the segment by the same key, 0600.
    shmid_ds ds{};
    ASSERT_EQ(shmctl(shmget(key_, SEHESHM_SIZE, 0), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, SEHESHM_SIZE);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);

    seheshm_remove();
    EXPECT_EQ(seheshm(), nullptr);
    EXPECT_FALSE(segment_exists());
}

TEST_F(Seheshm, NotEisaWithoutBoardIdLeavesTheIdAlone)
{
    leave_stale_segment(0);
    ASSERT_EQ(seheshm_create(-1, -1, kBoardId), 0);
    seheshm_area *a = seheshm();
    const uint8_t minus_one[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(a->not_eisa, minus_one, 4), 0);
    EXPECT_EQ(std::memcmp(a->sys_board_id_result, minus_one, 4), 0);
    const uint8_t stale[5] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_EQ(std::memcmp(a->sys_board_id, stale, 5), 0);
}

TEST_F(Seheshm, StaleSegmentIsTakenOverAndOutlivesTheExitWhileInUse)
{
    leave_stale_segment(1);
    ASSERT_EQ(seheshm_create(0, 0, kBoardId), 0);
    seheshm_area *a = seheshm();
    EXPECT_EQ(a->attach_count, 2);
    EXPECT_EQ(a->cpu_count, 0);
    EXPECT_EQ(a->bus_count, 0);
    EXPECT_EQ(a->ready, 0);
    EXPECT_EQ(a->cpu_marks_wanted, 1);

    seheshm_remove();
    ASSERT_TRUE(segment_exists());
    auto *peek = static_cast<seheshm_area *>(shmat(shmget(key_, SEHESHM_SIZE, 0), nullptr, 0));
    ASSERT_NE(peek, reinterpret_cast<void *>(-1));
    EXPECT_EQ(peek->attach_count, 1);
    shmdt(peek);

    // The next run takes it over again; once it is the last user, its exit
    // removes the segment.
    ASSERT_EQ(seheshm_create(0, 0, kBoardId), 0);
    seheshm()->attach_count = 1;
    seheshm_remove();
    EXPECT_FALSE(segment_exists());
}

TEST_F(Seheshm, ProcessorTableHoldsSixteen)
{
    ASSERT_EQ(seheshm_create(0, 0, kBoardId), 0);
    for (int unit = 0; unit < 17; ++unit)
        seheshm_register_cpu(unit, unit + 1, 1, 2);
    seheshm_area *a = seheshm();
    ASSERT_EQ(a->cpu_count, 16);
    EXPECT_EQ(a->cpu_unit[15], 15);
    EXPECT_EQ(a->cpu_slot[15], 16);
    EXPECT_EQ(a->sys_info_valid, 1);   // the byte after the table is untouched

    // The same processor again only updates its status.
    seheshm_register_cpu(3, 4, 1, 4);
    EXPECT_EQ(a->cpu_count, 16);
    EXPECT_EQ(a->cpu_status[3], 4);
    EXPECT_EQ(a->cpu_last_status[3], 2);
    EXPECT_EQ(a->cpu_mib_status[3], 2);
}

TEST_F(Seheshm, BusListAscendingWithoutDuplicatesAndBounded)
{
    ASSERT_EQ(seheshm_create(0, 0, kBoardId), 0);
    EXPECT_EQ(seheshm_bus_above(0), 255);   // before the inventory finished

    for (int bus : {5, 0, 3, 5, 0, 256, -1})
        seheshm_add_bus(bus);
    seheshm_area *a = seheshm();
    ASSERT_EQ(a->bus_count, 3);
    EXPECT_EQ(std::vector<uint8_t>(a->bus, a->bus + 3), (std::vector<uint8_t>{0, 3, 5}));
    EXPECT_EQ(seheshm_bus_above(0), 255);

    seheshm_set_ready();
    EXPECT_EQ(seheshm_bus_above(0), 3);
    EXPECT_EQ(seheshm_bus_above(3), 5);
    EXPECT_EQ(seheshm_bus_above(5), 254);

    for (int bus = 255; bus > 200; --bus)
        seheshm_add_bus(bus);
    ASSERT_EQ(a->bus_count, 32);
    EXPECT_EQ(a->bus[31], 255);
    EXPECT_EQ(a->bus[3], 227);   // 29 of the 55 new numbers fit, the highest ones first
    EXPECT_EQ(a->cpu_count, 0);  // the byte after the list is untouched
}

TEST_F(Seheshm, HealthAgentSideWithoutSegment)
{
    EXPECT_EQ(seheshm_bus_above(0), 255);
    const uint8_t marks[1][2] = {{1, 1}};
    EXPECT_EQ(seheshm_write_marks(marks, 1), -1);
}

TEST_F(Seheshm, MarksHandshake)
{
    ASSERT_EQ(seheshm_create(0, 0, kBoardId), 0);
    seheshm_register_cpu(0, 1, 1, 2);
    seheshm_register_cpu(1, 2, 1, 2);
    seheshm_area *a = seheshm();
    a->cpu_marked[0] = 1;   // a mark of an earlier round

    const uint8_t marks[2][2] = {{2, 1}, {7, 7}};
    EXPECT_EQ(seheshm_write_marks(marks, 2), 1);
    EXPECT_EQ(a->cpu_marked[0], 0);
    EXPECT_EQ(a->cpu_marked[1], 1);
    EXPECT_EQ(a->cpu_marks_wanted, 0);

    // Until the agent asks again the marks stay as they are.
    const uint8_t other[1][2] = {{1, 1}};
    EXPECT_EQ(seheshm_write_marks(other, 1), 0);
    EXPECT_EQ(a->cpu_marked[0], 0);
    EXPECT_EQ(a->cpu_marked[1], 1);
}

}  // namespace
