#pragma once
// A UI thread for the window tests: its own message loop, and a way to run
// work there and wait for the result, as the app's main thread would.
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace kc::platform::windows_desktop::testing {

class TestUiThread {
public:
    TestUiThread() {
        std::promise<DWORD> started;
        auto id = started.get_future();
        thread_ = std::thread([&started] {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here on
            started.set_value(GetCurrentThreadId());
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (!msg.hwnd && msg.message == kRun) {
                    (*reinterpret_cast<std::function<void()>*>(msg.lParam))();
                    continue;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        id_ = id.get();
    }
    ~TestUiThread() {
        PostThreadMessageW(id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    TestUiThread(const TestUiThread&) = delete;
    TestUiThread& operator=(const TestUiThread&) = delete;

    // Runs `work` on the UI thread (not inside a modal loop) and waits for it.
    template <class F>
    auto run(F work) -> decltype(work()) {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        std::function<void()> call = [&task] { task(); };
        PostThreadMessageW(id_, kRun, 0, reinterpret_cast<LPARAM>(&call));
        return result.get();
    }
    DWORD id() const { return id_; }

private:
    static constexpr UINT kRun = WM_APP + 0x3f0;
    std::thread thread_;
    DWORD id_ = 0;
};

// Waits for a state other threads (or the X server) bring about.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace kc::platform::windows_desktop::testing
