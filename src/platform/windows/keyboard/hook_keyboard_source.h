#pragma once
// The keyboard on Windows: a low-level keyboard hook that asks the Key
// clicks loop about each typed key event while Windows waits for the
// answer. Keys that make no chord go on at once, untouched; only a
// held-back home-row key and a chord's keys are kept, and a held-back key
// that makes no chord is given back through SendInputKeyboard. Injected
// input (other programs' and our own) always goes on and never takes part.
//
// Everything but wake() runs on the Key clicks thread: the hook is that
// thread's, and Windows calls the hook procedure only while wait() pumps
// the thread's messages.
//
// Windows stops waiting for a hook that takes too long, passes the key on
// itself and may remove the hook without a word. So a thread that was held
// up (busy between waits, or called with an event long after it was typed)
// reports the keyboard lost and asks to be woken: the loop gives back what
// it held and takes the keyboard again with a fresh hook.
#include <windows.h>

#include <atomic>
#include <bitset>
#include <optional>
#include <string>

#include "common/clock.h"
#include "platform/windows/keyboard/key_routes.h"
#include "platform/windows/keyboard/typed_keys.h"
#include "ports/keyboard.h"

namespace kc::platform::windows_desktop {

class HookKeyboardSource final : public ports::KeyboardSource {
public:
    // Windows' own patience for a hook is 300 ms or more; held up this long,
    // the keyboard may no longer be ours.
    static constexpr Milliseconds kHeldUpLimit{200};

    HookKeyboardSource(Clock& clock, TypedKeys& typed) : clock_(clock), typed_(typed) {}
    ~HookKeyboardSource() override;
    HookKeyboardSource(const HookKeyboardSource&) = delete;
    HookKeyboardSource& operator=(const HookKeyboardSource&) = delete;

    bool judgeInPlace(ports::KeyJudge& judge) override {
        judge_ = &judge;
        return true;
    }
    ports::KeyboardStatus grab() override;
    void release() override;
    ports::KeyboardInput wait(std::optional<TimePoint> deadline) override;
    void wake() override;

    // The hook procedure's part: true when Windows must not pass the event on.
    bool takeKey(WPARAM message, const KBDLLHOOKSTRUCT& key);
    // How many key events the hook has kept from Windows so far; any thread may ask.
    std::uint64_t keysTaken() const { return keysTaken_.load(); }

private:
    void makeQueue();
    void pump();
    void heldUp(std::string why);
    std::bitset<KeyRoutes::kCodes> keysDownNow();

    Clock& clock_;
    TypedKeys& typed_;
    HHOOK hook_ = nullptr;
    ports::KeyJudge* judge_ = nullptr;
    KeyRoutes routes_;
    std::optional<TimePoint> lastReturn_;
    std::optional<std::string> heldUp_;
    // The judge was asked since the wait began: its chord timer may have changed.
    bool judged_ = false;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> woken_{false};
    std::atomic<std::uint64_t> keysTaken_{0};
};

}  // namespace kc::platform::windows_desktop
