/*
 * Asks Windows for the message of an error code, converts it from UTF-16 to UTF-8 and trims the
 * end, falling back to the bare number when no text is left.
 */
#include "platform/windows/keyboard/windows_error.h"

#include <windows.h>

namespace kc::platform::windows_desktop {

std::string windowsErrorText(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length > 0) {
        // The first call only measures. The length leaves out the terminator, so neither the byte
        // count nor the result includes a null.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        result.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), bytes, nullptr, nullptr);
    }
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    if (result.empty()) result = "Windows error " + std::to_string(code);
    return result;
}

}  // namespace kc::platform::windows_desktop
