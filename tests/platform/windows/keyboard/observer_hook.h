#pragma once
// Another low-level keyboard hook beside the one under test. Hooks put in
// later are called first: one put in before ours sees what ours lets through
// and the keys it gives back, as a program would get them; one put in after
// ours sees what every other tool's hook (a screen reader's) would.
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

// Typed on a keyboard, given back by Key clicks, or injected by another program.
enum class Origin : std::uint8_t { Typed, Ours, Injected };

struct SeenKey {
    DWORD virtualKey = 0;
    DWORD scan = 0;
    bool extended = false;
    bool down = false;
    Origin origin = Origin::Typed;
    bool operator==(const SeenKey&) const = default;
};

inline void PrintTo(const SeenKey& key, std::ostream* out) {
    static constexpr const char* kOrigins[] = {"", " ours", " injected"};
    *out << "{vk " << key.virtualKey << " scan " << key.scan << (key.extended ? " ext" : "")
         << (key.down ? " down" : " up") << kOrigins[static_cast<int>(key.origin)] << "}";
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
            const Origin origin = (key.flags & LLKHF_INJECTED) == 0                            ? Origin::Typed
                                  : key.dwExtraInfo == platform::windows_desktop::kOwnInputTag ? Origin::Ours
                                                                                               : Origin::Injected;
            tObserver->seen_.push_back({key.vkCode, key.scanCode, (key.flags & LLKHF_EXTENDED) != 0,
                                        (message & ~WPARAM{4}) == WM_KEYDOWN, origin});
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

// A key as a keyboard driver reports it: its virtual-key code and its scan
// code; and its name for xdotool.
struct Key {
    WORD virtualKey = 0;
    WORD scan = 0;
    bool extended = false;
    const char* name = "";

    SeenKey seen(bool down, Origin origin) const { return {virtualKey, scan, extended, down, origin}; }
};

inline const Key kKeyA{'A', 0x1E, false, "a"}, kKeyS{'S', 0x1F, false, "s"}, kKeyD{'D', 0x20, false, "d"},
    kKeyF{'F', 0x21, false, "f"}, kKeyG{'G', 0x22, false, "g"}, kKeyH{'H', 0x23, false, "h"},
    kKeyE{'E', 0x12, false, "e"}, kKeyL{'L', 0x26, false, "l"}, kKeyO{'O', 0x18, false, "o"},
    kKeyQ{'Q', 0x10, false, "q"}, kKeyU{'U', 0x16, false, "u"}, kKeyI{'I', 0x17, false, "i"},
    kKeyT{'T', 0x14, false, "t"}, kLeftShift{VK_LSHIFT, 0x2A, false, "Shift_L"},
    kLeftArrow{VK_LEFT, 0x4B, true, "Left"}, kKeyZ{'Z', 0x2C, false, "z"};

// Another program's input (an on-screen keyboard, dictation): SendInput without our mark.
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
