#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "segment/SideTask.h"

namespace {

// One thread runs every job, each job is done when Wait returns, and a job's failure
// reaches the caller once, without stopping the jobs after it.
TEST(SideTaskTest, RunsJobsOneAfterAnotherOnOneThread) {
    TSideTask task;
    std::thread::id first;
    int done = 0;
    for (int k = 0; k < 50; ++k) {
        task.Start([&, k] {
            if (k == 0) first = std::this_thread::get_id();
            EXPECT_EQ(std::this_thread::get_id(), first);
            EXPECT_NE(first, std::thread::id{});
            if (k == 7) throw std::runtime_error("job 7 failed");
            ++done;
        });
        EXPECT_TRUE(task.Pending());
        if (k == 7) {
            EXPECT_THROW(task.Wait(), std::runtime_error);
        } else {
            task.Wait();
        }
        EXPECT_FALSE(task.Pending());
        task.Wait();  // nothing started: returns at once, throws nothing
    }
    EXPECT_EQ(done, 49);
}

// A task never given a job, and one whose last job is still running when it goes,
// end without hanging.
TEST(SideTaskTest, EndsWithOrWithoutAJob) {
    { TSideTask idle; }
    int ran = 0;
    {
        TSideTask busy;
        busy.Start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++ran;
        });
    }
    EXPECT_EQ(ran, 1);
}

}  // namespace
