/*
 * Checks the handing of tasks from other threads to the UI thread, and how callers get free when
 * that thread is busy, closed or gone. TestUiThread supplies a real message loop; the object under
 * test is built and destroyed on it but called from the test's threads. The result of call() tells
 * whether the task ran, and the tests compare it with a flag the task itself sets.
 */
#include "platform/windows/overlay/ui_thread_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

#include "platform/windows/overlay/test_ui_thread.h"
#include "platform/windows/overlay/win32_overlay_window.h"

namespace kc::platform::windows_desktop {
namespace {

using testing::eventually;
using testing::TestUiThread;

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

class UiThreadCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui.run([this] { calls.emplace(instance()); });
    }
    void TearDown() override {
        ui.run([this] { calls.reset(); });
    }

    // Declared before the calls so that it outlives them; TearDown still needs its loop to destroy
    // them there.
    TestUiThread ui;
    std::optional<UiThreadCalls> calls;
};

TEST_F(UiThreadCallsTest, RunsOnTheUiThreadAndWaitsForIt) {
    DWORD ranOn = 0;
    EXPECT_TRUE(calls->call([&] { ranOn = GetCurrentThreadId(); }));
    EXPECT_EQ(ranOn, ui.id());
}

TEST_F(UiThreadCallsTest, PostedAndCalledTasksRunInOrder) {
    std::vector<int> order;  // touched only on the UI thread until the call returns
    calls->post([&] { order.push_back(1); });
    calls->post([&] { order.push_back(2); });
    // Queued behind both posts, so its return means they have run and the vector can be read from
    // this thread.
    EXPECT_TRUE(calls->call([&] { order.push_back(3); }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(UiThreadCallsTest, FromTheUiThreadItselfRunsAtOnce) {
    // Waiting for its own loop would never end.
    EXPECT_TRUE(ui.run([this] {
        bool ran = false;
        return calls->call([&] { ran = true; }) && ran;
    }));
}

TEST_F(UiThreadCallsTest, CloseReleasesACallerWhileTheUiThreadIsBusyAndTheTaskNeverRuns) {
    std::promise<void> release;
    std::atomic<bool> busy{false};
    // The UI thread is stuck in other work.
    auto stuck = std::async(std::launch::async, [&] {
        ui.run([&] {
            busy = true;
            release.get_future().wait();
        });
    });
    ASSERT_TRUE(eventually([&] { return busy.load(); }));

    std::atomic<bool> ran{false};
    auto caller = std::async(std::launch::async, [&] { return calls->call([&] { ran = true; }); });
    // Still waiting after 50 ms shows that the call is really held up, so it is close() that ends
    // it.
    EXPECT_EQ(caller.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    calls->close();
    EXPECT_FALSE(caller.get());

    release.set_value();
    stuck.get();
    // An empty task queued behind whatever is left: once it returns, a leftover task would have
    // had its turn, and the flag can be checked.
    ui.run([] {});
    EXPECT_FALSE(ran);
    EXPECT_FALSE(calls->call([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(UiThreadCallsWithoutUiThread, FailAtOnceWhenTheUiThreadHasEnded) {
    std::optional<UiThreadCalls> calls;
    // The thread that built the object has ended after the join, so no loop is left to run a task;
    // call() must return false rather than wait.
    std::thread([&] { calls.emplace(instance()); }).join();
    bool ran = false;
    EXPECT_FALSE(calls->call([&] { ran = true; }));
    calls->post([&] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(OverlayAfterClose, CreateFailsWithAClearReason) {
    TestUiThread ui;
    std::optional<Win32OverlayWindow> overlay;
    ui.run([&] { overlay.emplace(instance()); });
    overlay->close();
    ports::OverlaySetup setup = overlay->create();
    EXPECT_EQ(setup.windowError, "the program is closing");
    EXPECT_FALSE(overlay->read().has_value());
    // Has to happen while the UI thread still runs, since the overlay is destroyed on the thread
    // that built it.
    ui.run([&] { overlay.reset(); });
}

}  // namespace
}  // namespace kc::platform::windows_desktop
