/*
 * Checks that a blocked task leaves the pool's other thread free, and that the pool's destructor
 * returns while a task is still blocked. Promises and futures fix the order of events, so no test
 * relies on sleeping.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "bridge/worker_pool.h"

namespace kc::bridge {
namespace {

TEST(WorkerPool, AWaitingTaskDoesNotHoldUpTheOthers) {
    WorkerPool pool(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> blockedThread;
    std::promise<std::thread::id> otherThread;
    pool.post([&, released] {
        blockedThread.set_value(std::this_thread::get_id());
        released.wait();  // like a worker waiting for a file dialog
    });
    pool.post([&] { otherThread.set_value(std::this_thread::get_id()); });

    auto other = otherThread.get_future().get();  // finishes while the first still waits
    auto blocked = blockedThread.get_future().get();
    EXPECT_NE(other, blocked);
    EXPECT_NE(other, std::this_thread::get_id());
    release.set_value();
}

TEST(WorkerPool, EndsWithoutWaitingForABlockedTask) {
    std::promise<void> never;
    std::shared_future<void> blocked = never.get_future().share();
    std::promise<void> started;
    {
        WorkerPool pool(1);
        // The task can outlive the pool, so it holds its own copy of the future. Destroying
        // `never` at the end of the test makes that future ready, which ends the long wait early.
        pool.post([&started, blocked] {
            started.set_value();
            blocked.wait_for(std::chrono::hours(1));
        });
        // Without this the pool could end before the task has started, and no worker would be
        // blocked.
        started.get_future().wait();
    }  // must not join the blocked worker
    SUCCEED();
}

}  // namespace
}  // namespace kc::bridge
