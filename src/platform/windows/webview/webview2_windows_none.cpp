// A build without the WebView2 SDK: windows without pages.
#include "platform/windows/webview/webview2_windows.h"

namespace kc::platform::windows_desktop {

struct WebView2Windows::State {};

// The signature is the real one's, which keeps its folders.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
WebView2Windows::WebView2Windows(PageViews&, std::filesystem::path, std::filesystem::path) {}
WebView2Windows::~WebView2Windows() = default;

Status WebView2Windows::createView(const std::string&, const std::string&, HWND, ViewOptions) {
    return failure("this program was built without WebView2");
}
bool WebView2Windows::builtIn() { return false; }
// NOLINTNEXTLINE(performance-unnecessary-value-param): as the real one
void WebView2Windows::onBroken(std::function<void()>) {}
bool WebView2Windows::hasView(const std::string&) const { return false; }
void WebView2Windows::focus(const std::string&) {}
void WebView2Windows::setShowing(const std::string&, bool) {}
void WebView2Windows::setColorScheme(ports::WindowTheme) {}

}  // namespace kc::platform::windows_desktop
