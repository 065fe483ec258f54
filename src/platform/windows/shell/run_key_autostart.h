#pragma once
// Start with Windows: a value under the user's Run key that starts the
// program with "--autostart".
#include <filesystem>
#include <string>

#include "ports/autostart.h"

namespace kc::platform::windows_desktop {

inline constexpr const wchar_t* kUserRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RunKeyAutostart final : public ports::Autostart {
public:
    // `valueName` is the app's identifier; `runKey` under HKEY_CURRENT_USER, for tests.
    RunKeyAutostart(const std::string& valueName, std::filesystem::path executable, std::wstring runKey = kUserRunKey);

    Result<bool> isEnabled() override;
    Status enable() override;
    Status disable() override;

    // The command the value holds: the quoted program and the argument.
    std::wstring command() const;

private:
    std::wstring valueName_;
    std::filesystem::path executable_;
    std::wstring runKey_;
};

}  // namespace kc::platform::windows_desktop
