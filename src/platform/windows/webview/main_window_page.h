#pragma once
// The main window's page, built when the window first shows: a start in the
// tray with the labels off runs no browser. Without the runtime the window
// stays hidden and the user is told what to install.
#include <windows.h>

#include "platform/windows/webview/runtime_notice.h"
#include "platform/windows/webview/webview2_windows.h"

namespace kc::platform::windows_desktop {

class MainWindowPage {
public:
    MainWindowPage(WebView2Windows& views, RuntimeNotice& notice) : views_(views), notice_(notice) {}

    void prepare(HWND window) { window_ = window; }
    // False: there is nothing to show, and the user was told why.
    bool beforeShow();

private:
    WebView2Windows& views_;
    RuntimeNotice& notice_;
    HWND window_ = nullptr;
};

}  // namespace kc::platform::windows_desktop
