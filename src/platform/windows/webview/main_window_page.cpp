/*
 * Creates the main window's web view just before that window shows, and turns a failed start into
 * a log line, the notice to the user and an answer of false.
 */
#include "platform/windows/webview/main_window_page.h"

#include "log/log.h"

namespace kc::platform::windows_desktop {

namespace {

constexpr const char* kLabel = "main";

}  // namespace

bool MainWindowPage::beforeShow() {
    if (!WebView2Windows::builtIn()) return true;
    if (Status view = views_.createView(kLabel, "index.html", window_, {}); !view) {
        log::error(log::target::app, "can't show the main window: " + view.error().message);
        notice_.show();
        return false;
    }
    return true;
}

}  // namespace kc::platform::windows_desktop
