#include "platform/windows/shell/run_key_autostart.h"

#include <windows.h>

#include "platform/windows/error_codes.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

RunKeyAutostart::RunKeyAutostart(const std::string& valueName, std::filesystem::path executable, std::wstring runKey)
    : valueName_(wideText(valueName)), executable_(std::move(executable)), runKey_(std::move(runKey)) {}

// The quotes keep a path with spaces together as one program name.
std::wstring RunKeyAutostart::command() const { return L"\"" + executable_.wstring() + L"\" --autostart"; }

Result<bool> RunKeyAutostart::isEnabled() {
    DWORD type = 0, size = 0;
    LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, runKey_.c_str(), valueName_.c_str(), RRF_RT_REG_SZ, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS) return win32Error(static_cast<DWORD>(status));
    return true;
}

Status RunKeyAutostart::enable() {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, runKey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return win32Error(static_cast<DWORD>(status));
    std::wstring value = command();
    status = RegSetValueExW(key, valueName_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return win32Error(static_cast<DWORD>(status));
    return success();
}

Status RunKeyAutostart::disable() {
    LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey_.c_str(), valueName_.c_str());
    // Already off is off.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return win32Error(static_cast<DWORD>(status));
    return success();
}

}  // namespace kc::platform::windows_desktop
