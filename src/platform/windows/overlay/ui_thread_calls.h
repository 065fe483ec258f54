#pragma once
// Hands work from another thread to the UI thread's message loop. Windows
// belong to the thread that made them, while the feedback thread must build,
// read and move one.
#include <windows.h>

#include <functional>
#include <memory>

namespace kc::platform::windows_desktop {

struct UiThreadShared;

class UiThreadCalls {
public:
    // On the UI thread, which must dispatch messages for as long as calls may
    // come (any loop will do: the shell's, a menu's or a dialog's).
    explicit UiThreadCalls(HINSTANCE instance);
    // On the UI thread; releases every waiting caller.
    ~UiThreadCalls();
    UiThreadCalls(const UiThreadCalls&) = delete;
    UiThreadCalls& operator=(const UiThreadCalls&) = delete;

    // Runs `task` on the UI thread and waits for it; false when closed, or
    // the UI thread is gone, before it ran, after which it never runs. From
    // the UI thread itself it runs at once.
    bool call(std::function<void()> task);
    // Queues `task` without waiting.
    void post(std::function<void()> task);
    // Releases every waiting caller; later tasks are dropped. Any thread.
    void close();

private:
    std::shared_ptr<UiThreadShared> shared_;
    HWND receiver_ = nullptr;
    DWORD uiThread_ = 0;
};

}  // namespace kc::platform::windows_desktop
