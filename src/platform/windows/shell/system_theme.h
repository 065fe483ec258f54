#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "ports/shell.h"

namespace kc::platform::windows_desktop {

inline constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The apps' colours the user chose in Windows' settings; Light where the
// system has no such setting (before Windows 10, or under wine).
ports::WindowTheme systemAppTheme(const std::wstring& key = kPersonalizeKey);

// A window's title bar in dark or light; the DWM's answer.
HRESULT setDarkTitleBar(HWND window, bool dark);

// Where the main window's title bar takes its theme from; tests put in their own.
struct TitleBarTheme {
    std::wstring personalizeKey = kPersonalizeKey;
    std::function<HRESULT(HWND, bool dark)> setDark = setDarkTitleBar;
};

}  // namespace kc::platform::windows_desktop
