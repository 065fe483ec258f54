/*
 * Checks that work handed over from another thread runs on the thread that turns GLib's default
 * main context, in the order it was handed over, and that closing frees a caller still waiting.
 * The test's own thread plays the main thread and turns the loop by hand.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/linux/overlay/main_thread_call.h"

namespace kc::platform::linux_desktop {
namespace {

// Turns the default main context, as GTK's loop would, until `done` is ready.
template <class T>
void turnUntil(std::future<T>& done) {
    // Gives up after 10 s; the non-blocking iterations let the deadline be checked even when no
    // task arrives.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, FALSE);
}

TEST(MainThreadCallsTest, RunsTasksOnTheThreadThatTurnsTheLoopInOrder) {
    MainThreadCalls calls;
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    std::thread::id ranOn;
    auto done = std::async(std::launch::async, [&] {
        calls.post([&] { order.push_back(1); });
        return calls.call([&] {
            order.push_back(2);
            ranOn = std::this_thread::get_id();
        });
    });
    turnUntil(done);
    EXPECT_TRUE(done.get());
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainThreadCallsTest, ClosingReleasesAWaitingCallerAndDropsItsTask) {
    MainThreadCalls calls;
    bool ran = false;
    // The call blocks its caller until the task has run, so it needs a thread of its own here.
    auto waiting = std::async(std::launch::async, [&] { return calls.call([&] { ran = true; }); });
    // The loop is not turning, as after the app's loop ended.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    calls.close();
    EXPECT_FALSE(waiting.get());
    // Runs whatever is still queued, to show that the dropped task doesn't run late.
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_FALSE(ran);
    EXPECT_FALSE(calls.call([&] { ran = true; }));  // refused at once after closing
}

}  // namespace
}  // namespace kc::platform::linux_desktop
