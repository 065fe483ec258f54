#pragma once
// A second low-level keyboard hook, put in before the one under test: hooks
// put in later are called first, so this one sees what the hook under test
// lets through and the keys it gives back, as a program would get them.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/windows/keyboard/typed_keys.h"

namespace kc::testing {

struct SeenKey {
    DWORD virtualKey = 0;
    DWORD scan = 0;
    bool extended = false;
    bool down = false;
    // Given back by Key clicks rather than passed on as typed.
    bool ours = false;
    bool operator==(const SeenKey&) const = default;
};

inline void PrintTo(const SeenKey& key, std::ostream* out) {
    *out << "{vk " << key.virtualKey << " scan " << key.scan << (key.extended ? " ext" : "")
         << (key.down ? " down" : " up") << (key.ours ? " ours" : "") << "}";
}

class ObserverHook {
public:
    ObserverHook() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return threadId_ != 0; });
    }
    ~ObserverHook() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    ObserverHook(const ObserverHook&) = delete;
    ObserverHook& operator=(const ObserverHook&) = delete;

    bool installed() {
        std::lock_guard lock(mutex_);
        return installed_;
    }
    std::vector<SeenKey> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Waits in real time, with a generous bound, until `count` keys were seen.
    std::vector<SeenKey> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
        return seen_;
    }
    // The same until `done` holds for what was seen.
    std::vector<SeenKey> waitUntil(const std::function<bool(const std::vector<SeenKey>&)>& done) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(seen_); });
        return seen_;
    }
    // The same until `key` was seen.
    std::vector<SeenKey> waitForKey(const SeenKey& key) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20),
                          [&] { return std::find(seen_.begin(), seen_.end(), key) != seen_.end(); });
        return seen_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

private:
    static thread_local ObserverHook* tObserver;

    static LRESULT CALLBACK procedure(int code, WPARAM message, LPARAM data) {
        if (code >= 0 && tObserver) {
            const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
            std::lock_guard lock(tObserver->mutex_);
            tObserver->seen_.push_back(
                {key.vkCode, key.scanCode, (key.flags & LLKHF_EXTENDED) != 0, (message & ~WPARAM{4}) == WM_KEYDOWN,
                 (key.flags & LLKHF_INJECTED) != 0 && key.dwExtraInfo == platform::windows_desktop::kOwnInputTag});
            tObserver->changed_.notify_all();
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    void run() {
        tObserver = this;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, procedure, GetModuleHandleW(nullptr), 0);
        {
            std::lock_guard lock(mutex_);
            installed_ = hook != nullptr;
            threadId_ = GetCurrentThreadId();
            changed_.notify_all();
        }
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        if (hook) UnhookWindowsHookEx(hook);
        tObserver = nullptr;
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    DWORD threadId_ = 0;
    bool installed_ = false;
    std::vector<SeenKey> seen_;
};

inline thread_local ObserverHook* ObserverHook::tObserver = nullptr;

// A key as a keyboard driver reports it: its virtual-key code and its scan code.
struct Key {
    WORD virtualKey = 0;
    WORD scan = 0;
    bool extended = false;

    SeenKey seen(bool down, bool ours) const { return {virtualKey, scan, extended, down, ours}; }
};

inline const Key kKeyA{'A', 0x1E}, kKeyS{'S', 0x1F}, kKeyD{'D', 0x20}, kKeyF{'F', 0x21}, kKeyG{'G', 0x22},
    kKeyH{'H', 0x23}, kKeyE{'E', 0x12}, kKeyL{'L', 0x26}, kKeyO{'O', 0x18}, kLeftShift{VK_LSHIFT, 0x2A},
    kLeftArrow{VK_LEFT, 0x4B, true}, kKeyZ{'Z', 0x2C};

// Another program's input: SendInput without our mark.
inline bool inject(const Key& key, bool down, DWORD time = 0) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.virtualKey;
    input.ki.wScan = key.scan;
    input.ki.dwFlags = (key.extended ? KEYEVENTF_EXTENDEDKEY : 0u) | (down ? 0u : KEYEVENTF_KEYUP);
    input.ki.time = time;
    return SendInput(1, &input, sizeof(INPUT)) == 1;
}

}  // namespace kc::testing
