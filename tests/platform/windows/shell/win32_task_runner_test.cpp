/*
 * Checks that tasks reach the thread that made the runner: those from other threads through its
 * message queue, in the order given, and its own at once.
 */
#include "platform/windows/shell/win32_task_runner.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kc::platform::windows_desktop {
namespace {

TEST(Win32TaskRunner, TasksFromOtherThreadsRunOnTheMainThreadInOrder) {
    Win32TaskRunner runner;
    const DWORD main = GetCurrentThreadId();
    std::vector<int> ran;
    bool allOnMain = true;
    constexpr int kTasks = 500;
    std::thread other([&] {
        for (int i = 0; i < kTasks; ++i)
            runner.runOnMain([&, i] {
                // Tasks run on the main thread alone, so these two variables need no lock.
                allOnMain = allOnMain && GetCurrentThreadId() == main;
                ran.push_back(i);
            });
    });
    MSG message;
    while (ran.size() < kTasks && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    other.join();
    EXPECT_TRUE(allOnMain);
    ASSERT_EQ(ran.size(), std::size_t{kTasks});
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST(Win32TaskRunner, OnTheMainThreadATaskRunsAtOnce) {
    Win32TaskRunner runner;
    bool ran = false;
    // No messages are pumped here, so the task must have run inside the call.
    runner.runOnMain([&] { ran = true; });
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kc::platform::windows_desktop
