#pragma once
// Types as a person does: xdotool presses and releases keys on the X server
// wine draws on, so they reach Windows as typed keys (never LLKHF_INJECTED),
// in a window of ours that it gives the X focus first.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/keyboard/observer_hook.h"

namespace kc::testing {

struct Stroke {
    Key key;
    bool down = false;
};

class Typist {
public:
    Typist() : title_("Kestrov typing target " + std::to_string(GetCurrentProcessId())) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return threadId_ != 0; });
    }
    ~Typist() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    bool ready() {
        std::lock_guard lock(mutex_);
        return window_ != nullptr;
    }

    // Returns once xdotool has typed them all.
    bool type(const std::vector<Stroke>& strokes) {
        std::string command = "xdotool search --sync --limit 1 --name '" + title_ + "' windowfocus --sync";
        for (const Stroke& stroke : strokes)
            command += std::string(stroke.down ? " keydown " : " keyup ") + stroke.key.name;
        return runOnHost(command);
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void run() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KestrovTypingTarget";
        RegisterClassW(&windowClass);
        const std::wstring title(title_.begin(), title_.end());
        HWND window = CreateWindowW(L"KestrovTypingTarget", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                    100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        {
            std::lock_guard lock(mutex_);
            window_ = window;
            threadId_ = GetCurrentThreadId();
            changed_.notify_all();
        }
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        if (window) DestroyWindow(window);
    }

    // wine starts a Linux program for a Unix path but gives no handle to wait
    // on: the shell leaves the status in a file when it is done.
    static bool runOnHost(const std::string& command) {
        static int runs = 0;
        const std::string done =
            "/tmp/kestrov-typist-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs);
        const std::string line = "/bin/sh -c \"" + command + " >/dev/null 2>&1; echo $? >" + done + ".tmp; mv " + done +
                                 ".tmp " + done + "\"";
        std::wstring wide(line.begin(), line.end());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return false;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const std::filesystem::path mark = "Z:" + done;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            std::error_code ignored;
            if (std::filesystem::exists(mark, ignored)) {
                int status = -1;
                std::ifstream(mark) >> status;
                std::filesystem::remove(mark, ignored);
                return status == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::string title_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
};

}  // namespace kc::testing
