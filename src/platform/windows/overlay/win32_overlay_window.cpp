#include "platform/windows/overlay/win32_overlay_window.h"

// after windows.h
#include <dwmapi.h>

#include <algorithm>

#include "platform/windows/overlay/screen_reading.h"
#include "platform/windows/overlay/win32_error.h"

namespace kc::platform::windows_desktop {

namespace {

constexpr const wchar_t* kOverlayClass = L"KestrovCompanionFeedback";
constexpr const wchar_t* kOverlayPageClass = L"KestrovCompanionFeedbackPage";
// Off every screen until the first label.
constexpr int kOffScreen = -32000;
// The placeholder surface's opacity while labels show; none while empty.
constexpr BYTE kLabelAlpha = 0xe0;

LRESULT CALLBACK overlayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_DPICHANGED: {
            // Keep the logical size on a monitor of another scale; the
            // feedback thread places it again on its next pass.
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, 0, 0, suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// WebView2 zooms its page by Windows' text size (Accessibility > Text size)
// on top of the monitor's scale: the window grows by as much, or the labels
// are cut. Read once, when the window is made.
int textScalePercent() {
    DWORD percent = 100;
    DWORD size = sizeof percent;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", RRF_RT_REG_DWORD,
                     nullptr, &percent, &size) != ERROR_SUCCESS)
        return 100;
    return static_cast<int>(std::clamp<DWORD>(percent, 100, 225));
}

bool registerOverlayClass(HINSTANCE instance, bool page) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (GetClassInfoExW(instance, page ? kOverlayPageClass : kOverlayClass, &windowClass)) return true;
    windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = overlayProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Without a page: the placeholder surface while labels show. Behind a
    // page, black with no alpha, which the composed window shows as nothing.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = page ? kOverlayPageClass : kOverlayClass;
    return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void setOpacity(HWND window, BYTE alpha) { (void)SetLayeredWindowAttributes(window, 0, alpha, LWA_ALPHA); }

// The page's own alpha decides what shows: with blur behind the window over
// a region too small to blur anything, the desktop composes the window with
// its alpha channel, where the web view draws its labels on a transparent
// background. A colour key would fringe the labels' smoothed edges, and may
// hide the web view's composed surface altogether.
void composeWithAlpha(HWND window) {
    HRGN nothing = CreateRectRgn(0, 0, -1, -1);
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = nothing;
    (void)DwmEnableBlurBehindWindow(window, &blur);  // desktop composition is always on from Windows 8
    if (nothing) DeleteObject(nothing);
}

// Layered and transparent: hit-testing passes every click to the windows below.
std::optional<std::string> letClicksThrough(HWND window) {
    SetLastError(0);
    LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (!SetWindowLongPtrW(window, GWL_EXSTYLE, style | WS_EX_LAYERED | WS_EX_TRANSPARENT) && GetLastError() != 0)
        return lastErrorText();
    if (!SetLayeredWindowAttributes(window, 0, 0, LWA_ALPHA)) return lastErrorText();
    return std::nullopt;
}

}  // namespace

Win32OverlayWindow::~Win32OverlayWindow() {
    calls_.close();
    if (window_) DestroyWindow(window_);
    if (owner_) DestroyWindow(owner_);
}

ports::OverlaySetup Win32OverlayWindow::create() {
    ports::OverlaySetup setup;
    if (!calls_.call([&] { setup = build(); })) setup.windowError = "the program is closing";
    return setup;
}

ports::OverlaySetup Win32OverlayWindow::build() {
    ports::OverlaySetup setup;
    // Never shown: owning the label window keeps it off the taskbar and out of Alt+Tab.
    owner_ =
        CreateWindowExW(0, L"STATIC", kOverlayOwnerTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance_, nullptr);
    if (!owner_) setup.ownerError = lastErrorText();

    const bool page = static_cast<bool>(content_);
    if (!registerOverlayClass(instance_, page)) {
        setup.windowError = lastErrorText();
        return setup;
    }
    const int dpi = effectiveDpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    const int scaled = dpi * textScalePercent();
    HWND window =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, page ? kOverlayPageClass : kOverlayClass,
                        kOverlayTitle, WS_POPUP, kOffScreen, kOffScreen, MulDiv(kOverlayWidth, scaled, 96 * 100),
                        MulDiv(kOverlayHeight, scaled, 96 * 100), owner_, nullptr, instance_, nullptr);
    if (!window) {
        setup.windowError = lastErrorText();
        return setup;
    }
    if (page) {
        composeWithAlpha(window);
        if (Status filled = content_(window); !filled) {
            DestroyWindow(window);
            setup.windowError = filled.error().message;
            return setup;
        }
    }
    setup.clickThroughError = letClicksThrough(window);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    window_ = window;
    return setup;
}

std::optional<ports::ScreenReading> Win32OverlayWindow::read() {
    std::optional<ports::ScreenReading> reading;
    calls_.call([&] {
        if (window_) reading = readScreen(window_);
    });
    return reading;
}

void Win32OverlayWindow::moveTo(ports::Point topLeft) {
    calls_.post([this, topLeft] {
        if (!window_) return;
        // Topmost again: other topmost windows may have come up since.
        SetWindowPos(window_, HWND_TOPMOST, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    });
}

void Win32OverlayWindow::showingLabels(bool any) {
    calls_.post([this, any] {
        if (!window_) return;
        // Visible all the time; fully transparent while there is nothing to show.
        // The page draws its own translucent labels.
        setOpacity(window_, any ? (content_ ? 0xff : kLabelAlpha) : 0);
        if (any) SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (any != any_ && showing_) showing_(any);
        any_ = any;
    });
}

}  // namespace kc::platform::windows_desktop
