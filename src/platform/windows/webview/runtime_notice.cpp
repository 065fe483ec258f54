/*
 * Words the message about the missing runtime and shows it without holding up the caller. show
 * runs the box on a detached thread; showing_ is set before that thread starts and cleared once
 * the box is closed, so calls made in between return at once.
 */
#include "platform/windows/webview/runtime_notice.h"

#include <windows.h>

#include <thread>

#include "common/product.h"
#include "log/log.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

std::string runtimeNoticeText() {
    // Every request for the window looks for the runtime again: nothing needs restarting.
    return std::string(kProductName) + " needs the Microsoft Edge WebView2 Runtime to show its window.\n\n" +
           "Install it from " + kRuntimeDownload + " (the Evergreen Runtime). Once it is installed, the window " +
           "opens the next time you open " + std::string(kProductName) + ".\n\nUntil then, its icon in the " +
           "notification area, Key clicks and the connection to Kestrov keep working.";
}

void RuntimeNotice::show() {
    if (onlyLog_) {
        log::info(log::target::app, "told the user: the window needs the Microsoft Edge WebView2 Runtime");
        return;
    }
    // exchange sets the flag and reads its old value in one step, so of two calls at the same
    // moment just one goes on.
    if (showing_.exchange(true)) return;
    try {
        std::thread([this] {
            (void)MessageBoxW(nullptr, wideText(runtimeNoticeText()).c_str(), wideText(kProductName).c_str(),
                              MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
            showing_ = false;
        }).detach();
    } catch (const std::system_error& error) {
        // No thread was started that could clear the flag; left set, it would silence every later
        // call.
        showing_ = false;
        log::error(log::target::app, std::string("can't tell the user about the WebView2 Runtime: ") + error.what());
    }
}

}  // namespace kc::platform::windows_desktop
