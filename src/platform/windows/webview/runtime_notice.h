#pragma once
// Tells the user that the window needs the WebView2 Runtime, and where it comes from.
#include <atomic>
#include <string>

namespace kc::platform::windows_desktop {

inline constexpr const char* kRuntimeDownload = "https://developer.microsoft.com/microsoft-edge/webview2/";

std::string runtimeNoticeText();

class RuntimeNotice {
public:
    // onlyLog: the text goes to the log instead of a message box (tests, where nobody answers one).
    explicit RuntimeNotice(bool onlyLog) : onlyLog_(onlyLog) {}
    // Never waits: the box has a thread of its own, and one box at a time is enough.
    // The notice must outlive every box it shows.
    void show();

private:
    bool onlyLog_;
    std::atomic<bool> showing_{false};
};

}  // namespace kc::platform::windows_desktop
