#pragma once
// The virtual keyboard on Windows: the loop's key events go back into the
// system's input with SendInput.
#include <bitset>

#include "platform/windows/keyboard/typed_keys.h"
#include "ports/keyboard.h"

namespace kc::platform::windows_desktop {

class SendInputKeyboard final : public ports::VirtualKeyboard {
public:
    explicit SendInputKeyboard(const TypedKeys& typed) : typed_(typed) {}
    ~SendInputKeyboard() override { close(); }
    SendInputKeyboard(const SendInputKeyboard&) = delete;
    SendInputKeyboard& operator=(const SendInputKeyboard&) = delete;

    ports::KeyboardStatus open() override;
    Status write(ports::InputEvent event) override;
    // Lets go of every key it still holds down, as a removed keyboard would.
    void close() override;

private:
    const TypedKeys& typed_;
    std::bitset<TypedKeys::kCodes> down_;
    bool open_ = false;
};

}  // namespace kc::platform::windows_desktop
