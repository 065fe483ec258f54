/*
 * Sends the program's command-line text to the standard handles, or to the starting program's
 * console where a handle is missing. The streams of CommandLineOutput write into a HandleBuffer,
 * which gathers text until a flush makes sync() convert it and write it in one go. The outcome of
 * that write is kept and reaches the caller as the stream's state.
 */
#include "main/windows/console.h"

#include <utility>

namespace kc::windows_main {

namespace {

bool given(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Once for both streams: the console of the program that started this one.
HANDLE startingConsole() {
    static const HANDLE console = [] {
        // wine attaches a GUI program to its parent's console itself; Windows
        // then refuses a second attach.
        if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return HANDLE{nullptr};
        HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        return given(screen) ? screen : HANDLE{nullptr};
    }();
    return console;
}

HANDLE streamHandle(DWORD stream) {
    HANDLE handle = GetStdHandle(stream);
    return given(handle) ? handle : startingConsole();
}

}  // namespace

HandleBuffer::int_type HandleBuffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending_.push_back(traits_type::to_char_type(c));
    // An eof argument carries no character to store; not_eof changes it, since returning eof would
    // report failure.
    return traits_type::not_eof(c);
}

std::streamsize HandleBuffer::xsputn(const char* text, std::streamsize count) {
    pending_.append(text, static_cast<std::size_t>(count));
    return count;
}

int HandleBuffer::sync() {
    // An empty flush repeats the result of the last write, so an earlier failure still shows.
    if (pending_.empty()) return failed_ ? -1 : 0;
    // Emptied before the write, so text that fails to go out isn't sent again by the next flush.
    const std::string text = std::exchange(pending_, {});
    if (!given(handle_)) {
        failed_ = true;
        return -1;
    }
    DWORD mode = 0;
    DWORD written = 0;
    // Succeeds only for a console, which makes it the test for one; the mode itself isn't used.
    if (GetConsoleMode(handle_, &mode)) {
        const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
        failed_ = !WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) ||
                  written != wide.size();
    } else {
        // Lines end the Windows way in a file or a pipe, as a console program's would.
        std::string lines;
        // The three bytes a, newline, b go out as four, so written is compared with lines, not
        // with text.
        for (char c : text) {
            if (c == '\n') lines += '\r';
            lines += c;
        }
        failed_ = !WriteFile(handle_, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) ||
                  written != lines.size();
    }
    return failed_ ? -1 : 0;
}

CommandLineOutput::CommandLineOutput()
    : outBuffer_(streamHandle(STD_OUTPUT_HANDLE)), errBuffer_(streamHandle(STD_ERROR_HANDLE)) {}

bool hasStandardOutput() { return given(GetStdHandle(STD_OUTPUT_HANDLE)); }
bool hasStandardError() { return given(GetStdHandle(STD_ERROR_HANDLE)); }

}  // namespace kc::windows_main
