/*
 * Converts UTF-8 to UTF-16 in two passes, one to measure and one to fill.
 */
#include "platform/windows/shell/tray_text.h"

#include <windows.h>

namespace kc::platform::windows_desktop {

std::wstring trayText(std::string_view utf8) {
    // The conversion call treats a length of zero as an error, so empty text returns early.
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), size);
    return out;
}

}  // namespace kc::platform::windows_desktop
