#include "platform/windows/shell/shell_opener.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "common/outside_address.h"
#include "platform/windows/error_codes.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

Status shellExecute(const std::wstring& target) {
    auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are errors, as old as the call itself.
    if (result <= 32) return win32Error(GetLastError());
    return success();
}

}  // namespace

ShellOpener::ShellOpener() : execute_(shellExecute) {}

Status ShellOpener::openUri(const std::string& uri) {
    if (!openerAllows(uri)) return failure("not an address the app opens");
    return execute_(wideText(uri));
}

Status ShellOpener::openFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // The error_code overload doesn't throw, so a path that is missing or can't be read ends as
    // "not a folder" too.
    if (!std::filesystem::is_directory(folder, ec)) return failure("not a folder");
    return execute_(folder.wstring());
}

}  // namespace kc::platform::windows_desktop
