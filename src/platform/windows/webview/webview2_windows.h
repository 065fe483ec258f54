#pragma once
// The web views of our windows, each a WebView2 controller filling a window
// of ours, all in one environment whose data lives in the app's own folder.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/windows/webview/page_views.h"
#include "ports/shell.h"

namespace kc::platform::windows_desktop {

struct ViewOptions {
    bool transparent = false;  // the window behind shows where the page draws nothing
    // Starts empty and runs at a low memory target while it shows nothing (see setShowing).
    bool restsWhileEmpty = false;
};

class WebView2Windows {
public:
    WebView2Windows(PageViews& pages, std::filesystem::path loaderFolder, std::filesystem::path userDataFolder);
    ~WebView2Windows();
    WebView2Windows(const WebView2Windows&) = delete;
    WebView2Windows& operator=(const WebView2Windows&) = delete;

    // False in a build without the WebView2 SDK, whose windows have no pages.
    static bool builtIn();
    // Told when WebView2 fails after it was found: its windows stay empty.
    void onBroken(std::function<void()> told);

    // Main thread. A view of `page` filling `host`, ready a moment later. Fails
    // at once without the loader or the runtime; asking again tries again.
    Status createView(const std::string& label, const std::string& page, HWND host, ViewOptions options);
    bool hasView(const std::string& label) const;
    void focus(const std::string& label);
    // Main thread. Whether a view made with restsWhileEmpty shows anything now.
    void setShowing(const std::string& label, bool showing);
    void setColorScheme(ports::WindowTheme theme);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kc::platform::windows_desktop
