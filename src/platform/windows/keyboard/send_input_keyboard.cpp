#include "platform/windows/keyboard/send_input_keyboard.h"

#include "platform/windows/keyboard/key_sender.h"

namespace kc::platform::windows_desktop {

namespace input = ports::input;

ports::KeyboardStatus SendInputKeyboard::open() {
    down_.reset();
    open_ = true;
    return Ok{};
}

Status SendInputKeyboard::write(ports::InputEvent event) {
    if (!open_) return failure("the virtual keyboard is closed");
    // Scan notes and reports belong to the kernel's numbering; Windows needs only the keys.
    if (event.type != input::kKey) return success();
    const bool down = event.value != input::kRelease;
    // A refusal is not reported: Windows refuses input to programs with
    // higher rights than ours, and there the key simply does not type.
    sendKey(event.code, down, typed_.virtualKey(event.code));
    down_[event.code % down_.size()] = down;
    return success();
}

void SendInputKeyboard::close() {
    for (std::size_t code = 0; code < down_.size(); ++code) {
        if (!down_[code]) continue;
        const auto key = static_cast<std::uint16_t>(code);
        sendKey(key, false, typed_.virtualKey(key));
    }
    down_.reset();
    open_ = false;
}

}  // namespace kc::platform::windows_desktop
