/*
 * Checks that a pool's workers run independently and that ending a pool doesn't wait for one that
 * is stuck, as a worker behind an open file dialog would be. The last test covers dialogs given a
 * preset answer, which return it without opening anything.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/linux/shell/gtk_file_dialogs.h"
#include "platform/linux/shell/worker_pool.h"

namespace kc::platform::linux_desktop {
namespace {

TEST(WorkerPool, AWaitingTaskDoesNotHoldUpTheOthers) {
    WorkerPool pool(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> blockedThread;
    std::promise<std::thread::id> otherThread;
    // The shared future is captured by value, so the worker waits on a copy of its own.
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
    // The worker outlives the pool, so it must not refer to a local for its wait. When `never` is
    // destroyed at the end of the test, the wait ends too.
    std::shared_future<void> blocked = never.get_future().share();
    std::promise<void> started;
    {
        WorkerPool pool(1);
        pool.post([&started, blocked] {
            started.set_value();
            blocked.wait_for(std::chrono::hours(1));
        });
        // Without this the pool could end before the task had started, and nothing would be
        // blocked.
        started.get_future().wait();
    }  // must not join the blocked worker
    SUCCEED();
}

TEST(FileDialogs, PresetAnswersSkipTheDialog) {
    InlineTaskRunner runner;
    GtkFileDialogs cancelled(runner, "cancel");
    DialogAnswer none = cancelled.chooseFileToOpen({"Choose firmware", {{"Kestrov firmware", {"bin"}}}});
    ASSERT_TRUE(none);
    // A cancelled dialog is a success without a path, not an error.
    EXPECT_FALSE(none->has_value());

    GtkFileDialogs chosen(runner, "/tmp/report.txt");
    DialogAnswer path = chosen.chooseFileToSave({"Save diagnostics", "kestrov-companion-diagnostics.txt", {}});
    ASSERT_TRUE(path);
    ASSERT_TRUE(path->has_value());
    EXPECT_EQ(**path, "/tmp/report.txt");
}

}  // namespace
}  // namespace kc::platform::linux_desktop
