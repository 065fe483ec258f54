/*
 * Checks how GlibTaskRunner hands work to the thread that turns GLib's default main context, and
 * to a worker. Tasks from another thread wait until the loop is turned; on the loop's own thread,
 * some run at once. Closing the runner lets go of blocked callers and drops what was queued. The
 * tests turn the loop by hand, so each one decides when queued tasks may run.
 */
#include "platform/linux/glib_task_runner.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace kc::platform::linux_desktop {
namespace {

// Turns the default main context, as GTK's loop would, until `done` is ready.
template <class T>
void turnUntil(std::future<T>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The 1 ms wait on the future is also the pause between turns, as the iteration itself does
    // not block.
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, FALSE);
}

// Holds the default main context on this thread, as a running loop does.
struct OnTheLoop {
    // Owning the context is what marks this thread as the loop's. It must be released on the same
    // thread, once for each acquire, so the holder can't be copied.
    OnTheLoop() { EXPECT_TRUE(g_main_context_acquire(nullptr)); }
    ~OnTheLoop() { g_main_context_release(nullptr); }
    OnTheLoop(const OnTheLoop&) = delete;
    OnTheLoop& operator=(const OnTheLoop&) = delete;
};

TEST(GlibTaskRunnerTest, RunsTasksOnTheThreadThatTurnsTheLoopInOrder) {
    GlibTaskRunner runner;
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    std::thread::id ranOn;
    auto done = std::async(std::launch::async, [&] {
        runner.post([&] { order.push_back(1); });
        runner.runOnMain([&] { order.push_back(2); });
        // `call` returns only after its task has run, so a ready future means the two tasks queued
        // before it have run as well.
        return runner.call([&] {
            order.push_back(3);
            ranOn = std::this_thread::get_id();
        });
    });
    turnUntil(done);
    EXPECT_TRUE(done.get());
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(GlibTaskRunnerTest, OnTheLoopsThreadRunOnMainAndCallRunAtOnceAndPostWaitsItsTurn) {
    GlibTaskRunner runner;
    OnTheLoop loop;
    std::vector<int> order;
    // Posted first but expected last: `post` queues even on the loop's own thread.
    runner.post([&] { order.push_back(3); });
    runner.runOnMain([&] { order.push_back(1); });
    // Waiting for the loop from its own thread would never end.
    EXPECT_TRUE(runner.call([&] { order.push_back(2); }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(GlibTaskRunnerTest, ClosingReleasesAWaitingCallerAndDropsItsTask) {
    GlibTaskRunner runner;
    bool ran = false;
    auto waiting = std::async(std::launch::async, [&] { return runner.call([&] { ran = true; }); });
    // The loop is not turning, as after the app's loop ended.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    runner.close();
    EXPECT_FALSE(waiting.get());
    runner.post([&] { ran = true; });
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_FALSE(ran);
    EXPECT_FALSE(runner.call([&] { ran = true; }));  // refused at once after closing
    // Holding the loop would normally let both calls run their task on the spot; after closing
    // they must not.
    OnTheLoop loop;
    EXPECT_FALSE(runner.call([&] { ran = true; }));
    runner.runOnMain([&] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(GlibTaskRunnerTest, WorkerTasksRunOffTheLoopWhileItStands) {
    GlibTaskRunner runner;
    std::promise<std::thread::id> ranOn;
    auto done = ranOn.get_future();
    // Nothing turns the loop in this test, so a task queued there would leave the promise unset
    // and the wait would time out.
    runner.runOnWorker([&] { ranOn.set_value(std::this_thread::get_id()); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(done.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace kc::platform::linux_desktop
