#pragma once
// The keyboard of a Windows desktop for Key clicks: the hook and the
// SendInput virtual keyboard, which share what was typed.
#include "common/clock.h"
#include "platform/windows/keyboard/hook_keyboard_source.h"
#include "platform/windows/keyboard/send_input_keyboard.h"
#include "platform/windows/keyboard/typed_keys.h"

namespace kc::platform::windows_desktop {

class WindowsKeyboards {
public:
    explicit WindowsKeyboards(Clock& clock) : source_(clock, typed_), keyboard_(typed_) {}

    ports::KeyboardSource& source() { return source_; }
    ports::VirtualKeyboard& virtualKeyboard() { return keyboard_; }

private:
    TypedKeys typed_;
    HookKeyboardSource source_;
    SendInputKeyboard keyboard_;
};

}  // namespace kc::platform::windows_desktop
