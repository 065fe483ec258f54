#pragma once
// The main window's page, asked for when the window first shows. Without the
// runtime the window stays hidden and the user is told what to install.
#include <windows.h>

#include "platform/windows/webview/runtime_notice.h"
#include "platform/windows/webview/webview2_windows.h"

namespace kc::platform::windows_desktop {

class MainWindowPage {
public:
    MainWindowPage(WebView2Windows& views, RuntimeNotice& notice) : views_(views), notice_(notice) {}

    // At start: the view is built at once, its page loads at the first show.
    void prepare(HWND window);
    // False: there is nothing to show, and the user was told why.
    bool beforeShow();

private:
    WebView2Windows& views_;
    RuntimeNotice& notice_;
    HWND window_ = nullptr;
};

}  // namespace kc::platform::windows_desktop
