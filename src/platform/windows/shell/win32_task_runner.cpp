/*
 * Carries tasks from other threads to the thread that built the runner. runOnMain() queues a task
 * under the mutex and posts a message to a hidden window, whose procedure then runs the queue.
 * That thread must dispatch messages, or queued tasks wait.
 */
#include "platform/windows/shell/win32_task_runner.h"

namespace kc::platform::windows_desktop {

namespace {

constexpr UINT kRunQueued = WM_APP + 1;
constexpr const wchar_t* kClassName = L"KestrovCompanion.TaskRunner";

}  // namespace

Win32TaskRunner::Win32TaskRunner() : mainThread_(GetCurrentThreadId()) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);  // a second runner finds the class there already
    window_ =
        CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
}

Win32TaskRunner::~Win32TaskRunner() {
    if (window_) DestroyWindow(window_);
}

void Win32TaskRunner::runOnMain(std::function<void()> task) {
    // On the main thread the task runs before this returns, ahead of tasks still queued by other
    // threads.
    if (GetCurrentThreadId() == mainThread_) {
        task();
        return;
    }
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // Only the task that finds the queue empty posts a message: three tasks queued before the
        // drain cost one message, and that drain runs all three.
        first = tasks_.empty();
        tasks_.push_back(std::move(task));
    }
    // One message drains the queue: the message queue's own limit can't drop a task.
    if (first) PostMessageW(window_, kRunQueued, 0, 0);
}

void Win32TaskRunner::runQueued() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole queue empties it, so the next task posts a new message. The tasks run
        // without the lock, so other threads can queue more meanwhile and a slow task doesn't
        // block them.
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
}

LRESULT CALLBACK Win32TaskRunner::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    if (message == kRunQueued) {
        if (auto* runner = reinterpret_cast<Win32TaskRunner*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            runner->runQueued();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kc::platform::windows_desktop
