#pragma once
#include <windows.h>

#include <deque>
#include <mutex>

#include "bridge/worker_pool.h"
#include "ports/task_runner.h"

namespace kc::platform::windows_desktop {

// Main-thread tasks go through a message-only window of the thread that
// built the runner (at once when already on it); worker tasks to a small pool.
class Win32TaskRunner final : public ports::TaskRunner {
public:
    Win32TaskRunner();
    ~Win32TaskRunner() override;
    Win32TaskRunner(const Win32TaskRunner&) = delete;
    Win32TaskRunner& operator=(const Win32TaskRunner&) = delete;

    void runOnMain(std::function<void()> task) override;
    void runOnWorker(std::function<void()> task) override { workers_.post(std::move(task)); }

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void runQueued();

    DWORD mainThread_;
    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bridge::WorkerPool workers_{3};
};

}  // namespace kc::platform::windows_desktop
