#include "platform/windows/files/system_text.h"

#include <windows.h>

#include <cstdio>

namespace kc {

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

std::string windowsMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    // Some messages run over more than one line, and all end in a line break.
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    while (!text.empty() && text.back() == L' ') text.pop_back();
    const std::size_t start = text.find_first_not_of(L' ');
    if (start == std::wstring::npos) return "Unknown error.";
    return utf8(text.substr(start));
}

std::string win32ErrorText(unsigned long code) { return windowsMessage(code) + " (" + std::to_string(code) + ")"; }

std::string hresultErrorText(long result) {
    char code[16];
    (void)std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return windowsMessage(static_cast<unsigned long>(result)) + " (" + code + ")";
}

}  // namespace kc
