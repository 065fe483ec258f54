/*
 * Reads the user's light or dark choice for apps from the registry, afresh on each call.
 */
#include "platform/windows/shell/system_theme.h"

#include <windows.h>

namespace kc::platform::windows_desktop {

ports::WindowTheme systemAppTheme(const std::wstring& key) {
    DWORD light = 1, size = sizeof light;
    // A missing value or one that isn't a DWORD fails here and gives Light.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) !=
        ERROR_SUCCESS)
        return ports::WindowTheme::Light;
    return light == 0 ? ports::WindowTheme::Dark : ports::WindowTheme::Light;
}

}  // namespace kc::platform::windows_desktop
