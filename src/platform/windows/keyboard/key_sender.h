#pragma once
#include <cstdint>

namespace kc::platform::windows_desktop {

// Gives Windows one key event as if it had been typed, marked as ours so
// that our hook lets it pass. `virtualKey` 0: the layout decides. False when
// the code names no key Windows knows or the input was refused.
bool sendKey(std::uint16_t kernelCode, bool down, std::uint16_t virtualKey);

}  // namespace kc::platform::windows_desktop
