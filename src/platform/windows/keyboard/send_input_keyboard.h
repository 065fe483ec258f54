#pragma once
// The virtual keyboard on Windows: the held-back keys the loop gives back go
// into the system's input with SendInput, marked as ours. Windows keeps one
// state of each key for all input, so a key given back as pressed stays down
// until the user's own release comes through, whether the hook is in or not.
#include "platform/windows/keyboard/typed_keys.h"
#include "ports/keyboard.h"

namespace kc::platform::windows_desktop {

class SendInputKeyboard final : public ports::VirtualKeyboard {
public:
    explicit SendInputKeyboard(const TypedKeys& typed) : typed_(typed) {}

    ports::KeyboardStatus open() override;
    Status write(ports::InputEvent event) override;
    void close() override { open_ = false; }

private:
    const TypedKeys& typed_;
    bool open_ = false;
};

}  // namespace kc::platform::windows_desktop
