#pragma once
#include <cstdint>
#include <string>

namespace kc::platform::windows_desktop {

// The system's own sentence for a Windows error code, without its line end.
std::string windowsErrorText(std::uint32_t code);

}  // namespace kc::platform::windows_desktop
