/*
 * Runs the main window from its creation to the end of the message loop. createMainWindow() passes
 * the shell's pointer through window creation, so the static windowProcedure can reach the object
 * later. Closing only hides the window and showMainWindow() brings the same one back; exit() is
 * what ends runMessageLoop(). A theme set by the app and a colour change in Windows both lead to
 * paintTitleBar(), which reads theme_.
 */
#include "platform/windows/shell/win32_shell.h"

#include <cwchar>

#include "common/product.h"
#include "log/log.h"
#include "platform/windows/error_codes.h"
#include "platform/windows/shell/product_icon.h"
#include "platform/windows/shell/system_theme.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

constexpr const wchar_t* kMainWindowClass = L"KestrovCompanion.Main";
constexpr DWORD kMainStyle = WS_OVERLAPPEDWINDOW;
// Inner sizes in logical pixels.
constexpr SIZE kMainSize{960, 640};
constexpr SIZE kMainMinimum{720, 480};

// Scales first, then adds the frame for the same DPI. At 144 DPI an inner 960 x 640 becomes 1440 x
// 960 before the borders and title bar are added. The adjusted rectangle usually starts at
// negative coordinates, so the size has to be taken as a difference.
SIZE outerSize(SIZE inner, UINT dpi) {
    RECT rect{0, 0, MulDiv(inner.cx, static_cast<int>(dpi), 96), MulDiv(inner.cy, static_cast<int>(dpi), 96)};
    (void)AdjustWindowRectExForDpi(&rect, kMainStyle, FALSE, 0, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

Win32Shell::Win32Shell(TrayControls tray, TitleBarTheme titleBar)
    : tray_(std::move(tray)), titleBar_(std::move(titleBar)) {}

Win32Shell::~Win32Shell() {
    // DestroyWindow calls windowProcedure before it returns, so the window must go here, while the
    // members are still alive. It works only on the thread that created the window.
    if (window_) DestroyWindow(window_);
}

Status Win32Shell::createMainWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The title bar, taskbar and Alt+Tab show the program's own icon; Windows'
    // generic one stands in if the program carries none.
    windowClass.hIcon = loadProductIcon(windowClass.hInstance, GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = loadProductIcon(windowClass.hInstance, GetSystemMetrics(SM_CXSMICON));
    // A system colour stands in for a brush handle as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kMainWindowClass;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return win32Error(GetLastError(), "can't create the main window");
    // These values stay in use if the work area can't be read, so the centring below still has a
    // rectangle to work with.
    RECT work{0, 0, 1024, 768};
    (void)SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // No window exists yet to ask for its DPI, so the system's is used; WM_DPICHANGED corrects the
    // size later.
    const SIZE size = outerSize(kMainSize, GetDpiForSystem());
    window_ = CreateWindowExW(0, kMainWindowClass, wideText(kProductName).c_str(), kMainStyle,
                              work.left + (work.right - work.left - size.cx) / 2,
                              work.top + (work.bottom - work.top - size.cy) / 2, size.cx, size.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_) return win32Error(GetLastError(), "can't create the main window");
    return success();
}

void Win32Shell::showMainWindow() {
    if (!window_) return;
    // The content can refuse, and then the window stays as it was.
    if (content_.beforeShow && !content_.beforeShow()) return;
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
}

// Before the window exists the theme is only remembered. The content gets the value as set, System
// included, and hears of it even if painting the title bar then fails.
Status Win32Shell::setMainWindowTheme(ports::WindowTheme theme) {
    theme_ = theme;
    if (!window_) return success();
    if (content_.themed) content_.themed(theme);
    return paintTitleBar();
}

// Only the title bar: the content follows the page's own scheme.
Status Win32Shell::paintTitleBar() {
    // System is looked up anew at each call, so a changed setting is picked up without being
    // stored.
    const ports::WindowTheme shown =
        theme_ == ports::WindowTheme::System ? systemAppTheme(titleBar_.personalizeKey) : theme_;
    if (HRESULT result = titleBar_.setDark(window_, shown == ports::WindowTheme::Dark); FAILED(result))
        return Error{hresultText(result), hresultCode(result)};
    return success();
}

void Win32Shell::systemColoursChanged() {
    // A fixed light or dark theme doesn't depend on Windows' colours.
    if (theme_ != ports::WindowTheme::System) return;
    if (Status painted = paintTitleBar(); !painted)
        log::warn(log::target::settings, "can't set the theme: " + painted.error().message);
}

// PostQuitMessage ends the loop of the calling thread, so this must run on the thread that is in
// runMessageLoop().
void Win32Shell::exit(int status) {
    exitStatus_ = status;
    PostQuitMessage(status);
}

int Win32Shell::runMessageLoop() {
    MSG message;
    int got = 0;
    // GetMessageW gives 0 for WM_QUIT and -1 on failure, hence the test for more than zero.
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (got < 0) return 1;
    // The status from exit() comes first; the message's own value counts only if something else
    // posted the quit.
    return exitStatus_.value_or(static_cast<int>(message.wParam));
}

LRESULT CALLBACK Win32Shell::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    // Still null for messages that arrive before WM_NCCREATE, such as the first WM_GETMINMAXINFO;
    // cases that use it must check.
    auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        // Closing hides: the app, the tray and Key clicks keep running.
        case WM_CLOSE: ShowWindow(window, SW_HIDE); return 0;
        case WM_GETMINMAXINFO: {
            const SIZE minimum = outerSize(kMainMinimum, GetDpiForWindow(window));
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        case WM_SETFOCUS:
            if (shell && shell->content_.focused) shell->content_.focused();
            break;
        case WM_SETTINGCHANGE:
            // The user switched Windows' app mode between light and dark.
            if (shell && lParam && std::wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0)
                shell->systemColoursChanged();
            break;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            // Windows' suggested rectangle is already scaled for the new DPI. The flags keep the
            // window's place in the stack and leave the focus alone.
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kc::platform::windows_desktop
