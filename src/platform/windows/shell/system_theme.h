#pragma once
#include <string>

#include "ports/shell.h"

namespace kc::platform::windows_desktop {

inline constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The apps' colours the user chose in Windows' settings; Light where the
// system has no such setting (before Windows 10, or under wine).
ports::WindowTheme systemAppTheme(const std::wstring& key = kPersonalizeKey);

}  // namespace kc::platform::windows_desktop
