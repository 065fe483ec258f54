// What a user does to the running Windows program, for scripts/test-windows.sh:
// "tray-click" clicks its tray icon, "chord" types A and S together.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>
#include <cstring>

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

int typeChord() {
    INPUT keys[] = {key(kScanA, true), key(kScanS, true), key(kScanS, false), key(kScanA, false)};
    return SendInput(4, keys, sizeof(INPUT)) == 4 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "tray-click") == 0) return clickTray();
    if (argc == 2 && std::strcmp(argv[1], "chord") == 0) return typeChord();
    (void)std::fputs("usage: kestrov_windows_probe tray-click|chord\n", stderr);
    return 2;
}
