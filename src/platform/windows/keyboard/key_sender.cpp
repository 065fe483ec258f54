#include "platform/windows/keyboard/key_sender.h"

#include <windows.h>

#include "platform/windows/keyboard/key_codes.h"
#include "platform/windows/keyboard/typed_keys.h"

namespace kc::platform::windows_desktop {

bool sendKey(std::uint16_t kernelCode, bool down, std::uint16_t virtualKey) {
    const std::optional<ScanKey> key = scanKeyOf(kernelCode);
    if (!key) return false;
    UINT vk = virtualKey;
    if (vk == 0) vk = MapVirtualKeyW(key->scan | (key->extended ? 0xE000u : 0u), MAPVK_VSC_TO_VK_EX);
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(vk);
    input.ki.wScan = key->scan;
    // With the code the key was typed with, the event is the typed one again;
    // without one, Windows maps the scan code through the layout.
    input.ki.dwFlags = (key->extended ? KEYEVENTF_EXTENDEDKEY : 0u) | (down ? 0u : KEYEVENTF_KEYUP) |
                       (vk == 0 ? KEYEVENTF_SCANCODE : 0u);
    input.ki.dwExtraInfo = kOwnInputTag;
    return SendInput(1, &input, sizeof(INPUT)) == 1;
}

}  // namespace kc::platform::windows_desktop
