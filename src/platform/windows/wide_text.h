#pragma once
// Win32 speaks UTF-16; the app's texts are UTF-8.
#include <string>
#include <string_view>

namespace kc::platform::windows_desktop {

std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);
// A Win32 error code as the system words it, on one line, with the code:
// "Access is denied. (5)".
std::string systemErrorText(unsigned long code);

}  // namespace kc::platform::windows_desktop
