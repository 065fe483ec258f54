#pragma once
// The keyboard on Windows: a low-level keyboard hook that takes every typed
// key event while the keyboard is grabbed and hands it to the Key clicks
// loop in the kernel's numbering; the loop gives back what is no chord
// through SendInputKeyboard.
//
// Everything but wake() runs on the Key clicks thread: the hook is that
// thread's, and Windows calls the hook procedure only while wait() pumps
// the thread's messages. The procedure only translates and queues.
//
// Windows stops waiting for a hook that takes too long, passes the key on
// itself and may remove the hook without a word. So a thread that was held
// up (busy between waits, or called with an event long after it was typed)
// reports the keyboard lost and asks to be woken: the loop lets every key go
// and takes the keyboard again with a fresh hook.
#include <windows.h>

#include <atomic>
#include <deque>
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
    // How long keys given back on release may take to come through the hook.
    static constexpr Milliseconds kGiveBackPatience{1000};

    HookKeyboardSource(Clock& clock, TypedKeys& typed) : clock_(clock), typed_(typed) {}
    ~HookKeyboardSource() override;
    HookKeyboardSource(const HookKeyboardSource&) = delete;
    HookKeyboardSource& operator=(const HookKeyboardSource&) = delete;

    ports::KeyboardStatus grab() override;
    void release() override;
    ports::KeyboardInput wait(std::optional<TimePoint> deadline) override;
    void wake() override;

    // The hook procedure's part: true when the event is ours to hold.
    bool takeKey(WPARAM message, const KBDLLHOOKSTRUCT& key);
    // How many key events the hook has taken so far; any thread may ask.
    std::uint64_t keysTaken() const { return keysTaken_.load(); }

private:
    void makeQueue();
    void pump();
    void heldUp(std::string why);
    void giveBackTaken();
    std::bitset<KeyRoutes::kCodes> keysDownNow();

    Clock& clock_;
    TypedKeys& typed_;
    HHOOK hook_ = nullptr;
    std::deque<ports::InputEvent> taken_;
    KeyRoutes routes_;
    std::optional<TimePoint> lastReturn_;
    std::optional<std::string> heldUp_;
    // Keys given back by giveBackTaken() that have not come through the hook yet.
    std::size_t comingBack_ = 0;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> woken_{false};
    std::atomic<std::uint64_t> keysTaken_{0};
};

}  // namespace kc::platform::windows_desktop
