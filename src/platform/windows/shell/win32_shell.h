#pragma once
// The desktop shell on Windows: the main window's life (closing hides it),
// the tray handed in by the program, and the end of the message loop.
#include <windows.h>

#include <functional>
#include <optional>

#include "platform/windows/shell/system_theme.h"
#include "ports/shell.h"

namespace kc::platform::windows_desktop {

struct TrayControls {
    std::function<Status()> build;
    std::function<void(bool ticked)> setKeyClicks;
};

// What fills the main window: its page.
struct MainWindowContent {
    std::function<bool()> beforeShow;  // false: nothing to show, and the user was told why
    std::function<void()> focused;
    std::function<void(ports::WindowTheme)> themed;  // System: follow Windows' app mode
};

class Win32Shell final : public ports::Shell {
public:
    explicit Win32Shell(TrayControls tray, TitleBarTheme titleBar = {});
    ~Win32Shell() override;
    Win32Shell(const Win32Shell&) = delete;
    Win32Shell& operator=(const Win32Shell&) = delete;

    // The main window, hidden until shown; its content comes with the web view.
    Status createMainWindow();
    HWND mainWindow() const { return window_; }
    void setContent(MainWindowContent content) { content_ = std::move(content); }

    Status buildTray() override { return tray_.build ? tray_.build() : success(); }
    void setTrayKeyClicks(bool ticked) override {
        if (tray_.setKeyClicks) tray_.setKeyClicks(ticked);
    }
    void showMainWindow() override;
    Status setMainWindowTheme(ports::WindowTheme theme) override;
    void exit(int status) override;

    // Runs the thread's messages until exit(); its status.
    int runMessageLoop();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    Status paintTitleBar();
    void systemColoursChanged();

    TrayControls tray_;
    TitleBarTheme titleBar_;
    // As set; System follows Windows' app mode, also when it changes.
    ports::WindowTheme theme_ = ports::WindowTheme::System;
    MainWindowContent content_;
    HWND window_ = nullptr;
    std::optional<int> exitStatus_;
};

}  // namespace kc::platform::windows_desktop
