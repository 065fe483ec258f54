#pragma once
// Windows names a key by its scan code (set 1) and an extended flag for the
// keys that come with an E0 prefix; the ports name it by the kernel's key
// code. The main block is the same number in both; the rest needs a table.
#include <cstdint>
#include <optional>

namespace kc::platform::windows_desktop {

struct ScanKey {
    std::uint16_t scan = 0;
    bool extended = false;
    bool operator==(const ScanKey&) const = default;
};

inline constexpr std::uint32_t kVkPause = 0x13;
// Characters typed by on-screen keyboards and input methods; no key at all.
inline constexpr std::uint32_t kVkPacket = 0xE7;

// The kernel's code of a key event as the hook sees it; nothing for events
// that are no physical key. The virtual-key code only tells Pause (which
// shares NumLock's scan code) apart.
std::optional<std::uint16_t> kernelKeyCode(std::uint32_t virtualKey, ScanKey key);

// The scan code that types the kernel's key code.
std::optional<ScanKey> scanKeyOf(std::uint16_t kernelCode);

}  // namespace kc::platform::windows_desktop
