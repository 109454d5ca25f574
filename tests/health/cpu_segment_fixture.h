// A test fixture layer for the processor marks: the shared segment under
// this test process's own key (private_ipc.h), made as the standard
// equipment agent makes it, with three processors (slot, socket) 1/1, 2/2
// and 2/1 as entries 0, 1 and 2; removed again at teardown.
#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>

#include <gtest/gtest.h>

#include "private_ipc.h"
#include "seheshm.h"

template <typename Base>
class WithCpuSegment : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        key_ = fresh_seheshm_key();
        seheshm_set_key_for_tests(key_);
        const uint8_t board[5] = {};
        ASSERT_EQ(seheshm_create(0, -1, board), 0);
        seheshm_register_cpu(0, 1, 1, 2);
        seheshm_register_cpu(1, 2, 2, 2);
        seheshm_register_cpu(2, 2, 1, 2);
    }
    void TearDown() override
    {
        seheshm_remove();
        if (int id = shmget(key_, 0, 0); id != -1)
            shmctl(id, IPC_RMID, nullptr);
        seheshm_set_key_for_tests(-1);
        Base::TearDown();
    }
    key_t key_ = -1;
};
