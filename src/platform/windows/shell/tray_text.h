#pragma once
#include <string>
#include <string_view>

namespace kc::platform::windows_desktop {

// UTF-8 to the UTF-16 the shell and menus take.
std::wstring trayText(std::string_view utf8);

}  // namespace kc::platform::windows_desktop
