// What a user does to the running Windows program, for scripts/test-windows.sh:
// "tray-click" clicks its tray icon; "inject-chord" sends A and S together
// with SendInput, as an on-screen keyboard or remote software would;
// "window TITLE" shows a window that xdotool can type into until the probe
// is ended; "console-version EXE OUT" starts EXE --version from a console
// of its own, without giving it any standard handles, and writes what the
// console shows and EXE's status to OUT.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr UINT kTrayCallbackMessage = WM_APP + 1;
constexpr WORD kScanA = 0x1E;
constexpr WORD kScanS = 0x1F;

int clickTray() {
    HWND tray = FindWindowW(L"KestrovCompanionTray", nullptr);
    if (!tray) {
        (void)std::fputs("no tray window\n", stderr);
        return 1;
    }
    // The icon speaks one of two versions: the one that isn't its own is ignored.
    PostMessageW(tray, kTrayCallbackMessage, 0, NIN_SELECT);
    PostMessageW(tray, kTrayCallbackMessage, 0, WM_LBUTTONUP);
    return 0;
}

INPUT key(WORD scan, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = scan;
    input.ki.dwFlags = KEYEVENTF_SCANCODE | (down ? 0 : KEYEVENTF_KEYUP);
    return input;
}

int injectChord() {
    INPUT keys[] = {key(kScanA, true), key(kScanS, true), key(kScanS, false), key(kScanA, false)};
    return SendInput(4, keys, sizeof(INPUT)) == 4 ? 0 : 1;
}

int showWindow(const wchar_t* title) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KestrovProbeWindow";
    RegisterClassW(&windowClass);
    if (!CreateWindowW(L"KestrovProbeWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                       GetModuleHandleW(nullptr), nullptr))
        return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

int consoleVersion(const wchar_t* exe, const wchar_t* out) {
    FreeConsole();
    if (!AllocConsole()) return 3;
    // As from Explorer or a shortcut: the child gets no standard handles to write to.
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    std::wstring line = L"\"" + std::wstring(exe) + L"\" --version";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 4;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 99;
    GetExitCodeProcess(process.hProcess, &status);
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    std::wstring shown;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
        for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
            std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(screen, text.data(), info.dwSize.X, {0, row}, &read);
            text.resize(read);
            while (!text.empty() && text.back() == L' ') text.pop_back();
            shown += text + L"\n";
        }
    }
    FILE* file = _wfopen(out, L"w");
    if (!file) return 5;
    (void)std::fprintf(file, "status %lu\n%ls", status, shown.c_str());
    (void)std::fclose(file);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"tray-click") == 0) return clickTray();
    if (argc == 2 && std::wcscmp(argv[1], L"inject-chord") == 0) return injectChord();
    if (argc == 3 && std::wcscmp(argv[1], L"window") == 0) return showWindow(argv[2]);
    if (argc == 4 && std::wcscmp(argv[1], L"console-version") == 0) return consoleVersion(argv[2], argv[3]);
    (void)std::fputs("usage: kestrov_windows_probe tray-click|inject-chord|window TITLE|console-version EXE OUT\n",
                     stderr);
    return 2;
}
