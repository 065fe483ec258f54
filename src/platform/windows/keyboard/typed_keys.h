#pragma once
// What the hook and the virtual keyboard share: the mark on the key events
// we give back to Windows, and the virtual-key code each key was typed with.
#include <array>
#include <cstdint>

namespace kc::platform::windows_desktop {

// dwExtraInfo of our own key events. Keys other programs inject (on-screen
// keyboards, remote desktops, dictation) carry their own and count as typed.
inline constexpr std::uintptr_t kOwnInputTag = 0x4B657374;  // "Kest"

// Used on the Key clicks thread only: the hook procedure runs there, and so
// does the loop that writes to the virtual keyboard.
class TypedKeys {
public:
    static constexpr std::size_t kCodes = 1024;

    void remember(std::uint16_t code, std::uint16_t virtualKey) { virtualKeys_[code % kCodes] = virtualKey; }
    // 0 for a key never typed.
    std::uint16_t virtualKey(std::uint16_t code) const { return virtualKeys_[code % kCodes]; }

private:
    std::array<std::uint16_t, kCodes> virtualKeys_{};
};

}  // namespace kc::platform::windows_desktop
