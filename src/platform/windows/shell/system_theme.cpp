#include "platform/windows/shell/system_theme.h"

#include <dwmapi.h>

namespace kc::platform::windows_desktop {

ports::WindowTheme systemAppTheme(const std::wstring& key) {
    DWORD light = 1, size = sizeof light;
    // A missing value or one that isn't a DWORD fails here and gives Light.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) !=
        ERROR_SUCCESS)
        return ports::WindowTheme::Light;
    return light == 0 ? ports::WindowTheme::Dark : ports::WindowTheme::Light;
}

namespace {

// Windows 10 20H1 and later; 1809 to 1909 knew it by the number before.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr DWORD kUseImmersiveDarkModeBefore20H1 = 19;

}  // namespace

HRESULT setDarkTitleBar(HWND window, bool dark) {
    const BOOL value = dark ? TRUE : FALSE;
    HRESULT result = DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof value);
    if (result == E_INVALIDARG)
        result = DwmSetWindowAttribute(window, kUseImmersiveDarkModeBefore20H1, &value, sizeof value);
    // A system without dark title bars shows the light one, as asked.
    if (result == E_INVALIDARG && !dark) return S_OK;
    return result;
}

}  // namespace kc::platform::windows_desktop
