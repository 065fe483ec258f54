#pragma once
// The notification-area icon through Shell_NotifyIconW: a hidden window
// receives the icon's clicks and the menu's choices, and puts the icon back
// when Explorer restarts.
#include <windows.h>

#include <string>
#include <vector>

#include "ports/tray_icon.h"

namespace kc::platform::windows_desktop {

inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// Menu item i has the command kTrayFirstCommand + i.
inline constexpr UINT kTrayFirstCommand = 100;

class Win32TrayIcon final : public ports::TrayIcon {
public:
    // On the UI thread, which must dispatch messages while the icon lives;
    // the handlers run there. Without `icon`, the program's own icon from
    // `instance`'s resources, or a drawn one if it has none; the caller
    // keeps ownership of its own.
    explicit Win32TrayIcon(HINSTANCE instance, HICON icon = nullptr) : instance_(instance), icon_(icon) {}
    // Removes the icon. On the UI thread.
    ~Win32TrayIcon() override;
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    Status show(const ports::TrayDefinition& definition, ports::TrayHandlers handlers) override;
    void setChecked(std::string_view itemId, bool checked) override;
    // Takes the icon out of the notification area for good (at quit).
    void remove();
    // A balloon from the icon, which Windows 10 and 11 show as a toast;
    // choosing it runs the activate handler. On the UI thread.
    bool showBalloon(const std::string& title, const std::string& body);

    // Null until shown.
    HWND window() const { return window_; }
    HMENU menu() const { return menu_; }
    // Whether the shell took the newer event format; read on the UI thread.
    bool usesVersion4() const { return version4_; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    bool addIcon();
    void onIconEvent(WPARAM wParam, LPARAM lParam);
    void openMenu(POINT at);
    void onCommand(UINT command);

    HINSTANCE instance_;
    HICON icon_;
    HICON ownIcon_ = nullptr;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    UINT taskbarCreated_ = 0;
    bool version4_ = false;
    bool present_ = false;  // wanted in the notification area
    std::wstring tip_;
    std::vector<ports::TrayItem> items_;
    ports::TrayHandlers handlers_;
};

}  // namespace kc::platform::windows_desktop
