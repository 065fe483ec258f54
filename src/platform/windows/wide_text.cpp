/*
 * Converts between UTF-8 and UTF-16 in two passes: Win32 first gives the length, then fills a
 * string of that size.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include "platform/windows/files/system_text.h"

namespace kc::platform::windows_desktop {

std::wstring wideText(std::string_view utf8) {
    // Win32 fails on a zero length, so empty text returns early.
    if (utf8.empty()) return {};
    // With an explicit length the count has no terminator: the two bytes of "é" give 1.
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string utf8Text(std::wstring_view wide) {
    if (wide.empty()) return {};
    // Counts bytes: the single unit of "é" gives 2.
    int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string systemErrorText(unsigned long code) { return win32ErrorText(code); }

}  // namespace kc::platform::windows_desktop
