#include "platform/windows/keyboard/send_input_keyboard.h"

#include "platform/windows/keyboard/key_sender.h"

namespace kc::platform::windows_desktop {

namespace input = ports::input;

ports::KeyboardStatus SendInputKeyboard::open() {
    open_ = true;
    return Ok{};
}

Status SendInputKeyboard::write(ports::InputEvent event) {
    if (!open_) return failure("the virtual keyboard is closed");
    // Scan notes and reports belong to the kernel's numbering; Windows needs only the keys.
    if (event.type != input::kKey) return success();
    // A refusal is not reported: Windows refuses input to programs with
    // higher rights than ours, and there the key simply does not type.
    sendKey(event.code, event.value != input::kRelease, typed_.virtualKey(event.code));
    return success();
}

}  // namespace kc::platform::windows_desktop
