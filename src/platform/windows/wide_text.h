#pragma once
// Win32 speaks UTF-16; the app's texts are UTF-8.
#include <string>
#include <string_view>

namespace kc::platform::windows_desktop {

std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);
// The system's message for a Win32 error code, in UTF-8, on one line.
std::string systemErrorText(unsigned long code);

}  // namespace kc::platform::windows_desktop
