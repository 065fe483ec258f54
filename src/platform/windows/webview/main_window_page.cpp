#include "platform/windows/webview/main_window_page.h"

#include "log/log.h"

namespace kc::platform::windows_desktop {

namespace {

constexpr const char* kLabel = "main";

}  // namespace

void MainWindowPage::prepare(HWND window) {
    window_ = window;
    // Without the runtime this fails quietly: the user hears of it when asking for the window.
    (void)views_.createView(kLabel, "index.html", window_, {.deferLoad = true});
}

bool MainWindowPage::beforeShow() {
    if (!WebView2Windows::builtIn()) return true;
    if (Status view = views_.createView(kLabel, "index.html", window_, {.deferLoad = true}); !view) {
        log::error(log::target::app, "can't show the main window: " + view.error().message);
        notice_.show();
        return false;
    }
    views_.loadPage(kLabel);
    return true;
}

}  // namespace kc::platform::windows_desktop
