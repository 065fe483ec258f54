#include "platform/windows/keyboard/hook_keyboard_source.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/windows/keyboard/key_codes.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

namespace input = ports::input;

ports::KeyboardFailure hookFailure(DWORD error) {
    const bool denied = error == ERROR_ACCESS_DENIED;
    return {denied ? ports::KeyboardProblem::Access : ports::KeyboardProblem::System, systemErrorText(error)};
}

constexpr UINT kWakeMessage = WM_APP + 1;
// The longest real-time nap while a deadline runs: the deadline is on the
// injected clock, which need not follow real time.
constexpr DWORD kLongestNapMs = 10;

// Windows calls the hook procedure on the thread that installed the hook
// and gives it no context: this is that thread's source while its hook is
// in. A thread that ends takes its hook out with it, so no hook outlives the
// loop that pumps for it.
struct ThreadHook {
    HookKeyboardSource* source = nullptr;
    HHOOK hook = nullptr;

    void set(HookKeyboardSource* owner, HHOOK installed) {
        source = owner;
        hook = installed;
    }
    void clear() { set(nullptr, nullptr); }
    ~ThreadHook() {
        if (hook) UnhookWindowsHookEx(hook);
    }
};
thread_local ThreadHook tThreadHook;

LRESULT CALLBACK hookProcedure(int code, WPARAM message, LPARAM data) {
    HookKeyboardSource* source = tThreadHook.source;
    if (code >= 0 && source && source->takeKey(message, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data))) return 1;
    return CallNextHookEx(nullptr, code, message, data);
}

ScanKey scanKeyOfEvent(const KBDLLHOOKSTRUCT& key) {
    ScanKey scanKey{static_cast<std::uint16_t>(key.scanCode & 0xFF), (key.flags & LLKHF_EXTENDED) != 0};
    // Software that injects by virtual-key code alone leaves the scan code out.
    if (scanKey.scan == 0 && key.vkCode != kVkPacket) {
        const UINT mapped = MapVirtualKeyW(key.vkCode, MAPVK_VK_TO_VSC_EX);
        scanKey = {static_cast<std::uint16_t>(mapped & 0xFF), (mapped >> 8) == 0xE0 || (mapped >> 8) == 0xE1};
    }
    return scanKey;
}

long long millisecondsOf(Duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

HookKeyboardSource::~HookKeyboardSource() {
    // A hook of a thread that has ended went with it; the call then fails.
    if (hook_) UnhookWindowsHookEx(hook_);
    if (tThreadHook.source == this) tThreadHook.clear();
}

ports::KeyboardStatus HookKeyboardSource::grab() {
    makeQueue();
    if (hook_) return Ok{};
    HMODULE module = GetModuleHandleW(nullptr);
    if (!module) return hookFailure(GetLastError());
    hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, hookProcedure, module, 0);
    if (!hook_) return hookFailure(GetLastError());
    tThreadHook.set(this, hook_);
    routes_.start(keysDownNow());
    heldUp_.reset();
    lastReturn_.reset();
    return Ok{};
}

void HookKeyboardSource::release() {
    if (!hook_) return;
    // Keys already on their way to the hook go on as typed: the loop has
    // given back what it held and must not start holding again.
    ports::KeyJudge* judge = std::exchange(judge_, nullptr);
    pump();
    judge_ = judge;
    UnhookWindowsHookEx(hook_);  // a failure leaves a hook Windows already took away
    hook_ = nullptr;
    tThreadHook.clear();
    heldUp_.reset();
}

ports::KeyboardInput HookKeyboardSource::wait(std::optional<TimePoint> deadline) {
    makeQueue();
    ports::KeyboardInput result;
    if (hook_ && lastReturn_) {
        const Duration busy = clock_.now() - *lastReturn_;
        if (busy >= kHeldUpLimit)
            heldUp("the Key clicks thread was busy for " + std::to_string(millisecondsOf(busy)) + " ms");
    }
    judged_ = false;
    for (;;) {
        pump();
        if (woken_.exchange(false)) result.woken = true;
        // After a judged key the loop looks at its timer and its chords again.
        if (heldUp_ || result.woken || judged_) break;
        const TimePoint now = clock_.now();
        if (deadline && now >= *deadline) break;
        DWORD nap = INFINITE;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            nap = static_cast<DWORD>(std::clamp<long long>(left, 1, kLongestNapMs));
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, nap, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (heldUp_) {
        // The loop gives back what it holds and grabs again at once.
        result.lost = std::move(*heldUp_);
        heldUp_.reset();
        result.woken = true;
    }
    lastReturn_ = clock_.now();
    return result;
}

void HookKeyboardSource::wake() {
    woken_ = true;
    if (const DWORD thread = threadId_.load()) PostThreadMessageW(thread, kWakeMessage, 0, 0);
}

bool HookKeyboardSource::takeKey(WPARAM message, const KBDLLHOOKSTRUCT& key) {
    // Injected input, our own given-back keys included, never takes part in a chord.
    if (key.flags & LLKHF_INJECTED) return false;
    const std::optional<std::uint16_t> code = kernelKeyCode(key.vkCode, scanKeyOfEvent(key));
    // No physical key (typed characters, custom codes): Windows has it as it came.
    if (!code) return false;
    const bool down = (message & ~WPARAM{4}) == WM_KEYDOWN;  // WM_KEYDOWN or WM_SYSKEYDOWN
    const DWORD age = GetTickCount() - key.time;
    const bool late = key.time != 0 && age >= static_cast<DWORD>(kHeldUpLimit.count());
    if (late) heldUp("a key reached the keyboard hook " + std::to_string(age) + " ms after it was typed");
    // The system's state of this very key is not updated yet; others' is.
    routes_.forgetReleased([&](std::uint16_t other) {
        const std::uint16_t vk = typed_.virtualKey(other);
        return other == *code || vk == 0 || GetAsyncKeyState(vk) < 0;
    });
    const Routed routed = routes_.route(*code, down, late);
    if (routed.route == Route::Windows || !judge_) return false;
    typed_.remember(*code, static_cast<std::uint16_t>(key.vkCode));
    const ports::InputEvent event{input::kKey, *code,
                                  !down           ? input::kRelease
                                  : routed.repeat ? input::kRepeat
                                                  : input::kPress};
    judged_ = true;
    // Windows may have passed it on already: whatever we answered, it counts as passed.
    if (late) {
        judge_->missed(event);
        return false;
    }
    if (!judge_->take(event)) return false;
    ++keysTaken_;
    return true;
}

void HookKeyboardSource::makeQueue() {
    if (threadId_.load() != 0) return;
    // A thread has a message queue only once it asks for messages.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    threadId_ = GetCurrentThreadId();
}

void HookKeyboardSource::pump() {
    // Hook calls are made while the thread looks for messages.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.hwnd == nullptr && message.message == kWakeMessage) continue;
        DispatchMessageW(&message);
    }
}

void HookKeyboardSource::heldUp(std::string why) {
    if (!heldUp_) heldUp_ = std::move(why) + "; Windows may have removed the keyboard hook";
}

std::bitset<KeyRoutes::kCodes> HookKeyboardSource::keysDownNow() {
    std::bitset<KeyRoutes::kCodes> down;
    for (UINT vk = VK_BACK; vk <= 0xFE; ++vk) {
        // The sided codes tell which Shift, Ctrl or Alt; the plain ones don't.
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) continue;
        if (GetAsyncKeyState(static_cast<int>(vk)) >= 0) continue;
        const UINT mapped = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC_EX);
        const ScanKey key{static_cast<std::uint16_t>(mapped & 0xFF), (mapped >> 8) == 0xE0};
        if (const auto code = kernelKeyCode(vk, key)) {
            down[*code % down.size()] = true;
            typed_.remember(*code, static_cast<std::uint16_t>(vk));
        }
    }
    return down;
}

}  // namespace kc::platform::windows_desktop
