/*
 * Keeps one icon in the notification area and turns its events into calls of the app's handlers.
 * show() builds the menu, the image and a hidden window, then adds the icon; from there the
 * shell's events reach handle() through that window. A click activates the app or opens the menu,
 * whose choice comes back as WM_COMMAND and ends in onCommand(). Menu commands are positions in
 * items_, so that list and the menu must keep the same order. present_ decides whether the icon is
 * put back after the taskbar is made anew.
 */
#include "platform/windows/shell/win32_tray_icon.h"

// after windows.h
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "platform/windows/shell/product_icon.h"
#include "platform/windows/shell/tray_builtin_icon.h"
#include "platform/windows/shell/tray_popup_menu.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

constexpr const wchar_t* kTrayWindowClass = L"KestrovCompanionTray";

// The shell knows the icon by window and id together, so adding, changing and deleting must all
// start from this same pair.
NOTIFYICONDATAW iconData(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kTrayIconId;
    return data;
}

}  // namespace

Win32TrayIcon::~Win32TrayIcon() {
    // The icon goes first, because deleting it needs the window's handle. Only ownIcon_ is
    // destroyed at the end; an icon passed in by the caller is left to the caller.
    remove();
    if (window_) DestroyWindow(window_);
    if (menu_) DestroyMenu(menu_);
    if (ownIcon_) DestroyIcon(ownIcon_);
}

Status Win32TrayIcon::show(const ports::TrayDefinition& definition, ports::TrayHandlers handlers) {
    // Refused before anything is replaced, so an icon already in place keeps its menu, items and
    // handlers.
    if (window_) return failure("the tray icon is already shown");
    Result<HMENU> menu = buildTrayMenu(definition.items, kTrayFirstCommand);
    if (!menu) return menu.error();
    menu_ = *menu;
    // Same order as the menu just built: setChecked() and onCommand() translate between position
    // and command through this copy.
    items_ = definition.items;
    handlers_ = std::move(handlers);
    tip_ = wideText(definition.title);
    // Empty only when the caller gave no icon. Whatever is made here is also noted in ownIcon_,
    // which marks it for destruction.
    if (!icon_) {
        const int size = GetSystemMetrics(SM_CXSMICON);
        // The drawn disc only if the program's own icon can't be had.
        icon_ = ownIcon_ = loadProductIcon(instance_, size);
        if (!icon_) icon_ = ownIcon_ = makeBuiltinTrayIcon(size);
    }
    if (!icon_) return failure("can't make the tray icon's image");

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance_;
    windowClass.lpszClassName = kTrayWindowClass;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return failure("can't register the tray window");
    // A top-level window, never shown: message-only windows miss the
    // broadcast that announces a new taskbar.
    window_ =
        CreateWindowExW(0, kTrayWindowClass, tip_.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance_, this);
    if (!window_) return failure("can't create the tray window");
    // Zero if registering fails. handle() has to test for that, since WM_NULL, which openMenu()
    // posts, is message 0 as well.
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

    present_ = true;
    if (!addIcon()) {
        // Taken back so that remove() and showBalloon() leave an icon alone that was never added.
        present_ = false;
        return failure("can't add the tray icon");
    }
    return success();
}

// Also runs after an Explorer restart, so it fills in everything from the members and asks for
// version 4 again.
bool Win32TrayIcon::addIcon() {
    NOTIFYICONDATAW data = iconData(window_);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = icon_;
    // The structure starts zeroed and one place is left free, so the text stays terminated: of a
    // 200-character tip, the first 127 fit the 128 places.
    tip_.copy(data.szTip, std::min(tip_.size(), std::size(data.szTip) - 1));
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    // Version 4 sends the anchor point with each event and a context-menu
    // event for the keyboard too; older shells keep the plain mouse messages.
    data.uVersion = NOTIFYICON_VERSION_4;
    // onIconEvent() reads its parameters according to this answer.
    version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
}

void Win32TrayIcon::remove() {
    if (!present_) return;
    // Cleared first, so a second call does nothing, as when the destructor follows a remove() at
    // quit.
    present_ = false;
    NOTIFYICONDATAW data = iconData(window_);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

bool Win32TrayIcon::showBalloon(const std::string& title, const std::string& body) {
    if (!present_) return false;
    NOTIFYICONDATAW data = iconData(window_);
    data.uFlags = NIF_INFO;
    // The program's own icon at the large size; the notice makes no sound of ours.
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | NIIF_NOSOUND;
    data.hBalloonIcon = icon_;
    std::wstring wideTitle = wideText(title);
    std::wstring wideBody = wideText(body);
    // Longer text is cut, leaving the zeroed last place as terminator: 63 characters of title and
    // 255 of body.
    wideTitle.copy(data.szInfoTitle, std::min(wideTitle.size(), std::size(data.szInfoTitle) - 1));
    wideBody.copy(data.szInfo, std::min(wideBody.size(), std::size(data.szInfo) - 1));
    // True means the shell took the request, not that the user saw the notice.
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Only items of the Check kind match; an unknown id is ignored. A match at position 2 has command
// 102.
void Win32TrayIcon::setChecked(std::string_view itemId, bool checked) {
    auto found = std::find_if(items_.begin(), items_.end(), [&](const ports::TrayItem& item) {
        return item.kind == ports::TrayItemKind::Check && item.id == itemId;
    });
    if (found == items_.end() || !menu_) return;
    // Only the tick changes: no command is sent, so no handler runs.
    const auto command = static_cast<UINT>(kTrayFirstCommand + (found - items_.begin()));
    CheckMenuItem(menu_, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

LRESULT CALLBACK Win32TrayIcon::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // window_ is set only once CreateWindowExW has returned, so messages during creation get the
    // default treatment.
    if (self && self->window_ == window) return self->handle(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32TrayIcon::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTrayCallbackMessage) {
        onIconEvent(wParam, lParam);
        return 0;
    }
    // A zero high word marks a menu choice; the low word then holds the command.
    if (message == WM_COMMAND && HIWORD(wParam) == 0) {
        onCommand(LOWORD(wParam));
        return 0;
    }
    // Explorer started again and lost every icon.
    if (taskbarCreated_ && message == taskbarCreated_) {
        // The window outlives remove(), so the broadcast can still arrive when the icon is no
        // longer wanted.
        if (present_) addIcon();
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// In version 4 the event is the low word of lParam and wParam holds the anchor point. In the older
// format lParam is the whole mouse message and no position comes with it, so the cursor's is used.
void Win32TrayIcon::onIconEvent(WPARAM wParam, LPARAM lParam) {
    if (version4_) {
        switch (LOWORD(lParam)) {
            case NIN_SELECT:
            case NIN_KEYSELECT:
            case NIN_BALLOONUSERCLICK:
                if (handlers_.onActivate) handlers_.onActivate();
                break;
            // These macros keep the sign, which matters on a monitor left of the main one: a low
            // word of 0xFF38 is x = -200, not 65336.
            case WM_CONTEXTMENU: openMenu({GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)}); break;
            default: break;
        }
        return;
    }
    switch (lParam) {
        case WM_LBUTTONUP:
        case NIN_BALLOONUSERCLICK:
            if (handlers_.onActivate) handlers_.onActivate();
            break;
        case WM_RBUTTONUP: {
            POINT at{};
            GetCursorPos(&at);
            openMenu(at);
            break;
        }
        default: break;
    }
}

void Win32TrayIcon::openMenu(POINT at) {
    // Without the foreground the menu would not close when the user clicks
    // elsewhere; the posted message lets a second opening work at once.
    SetForegroundWindow(window_);
    // Follows the user's setting for the side on which menus open.
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    // Returns only when the menu has closed. A choice isn't returned here but sent to window_ as
    // WM_COMMAND.
    TrackPopupMenuEx(menu_, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, window_, nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
}

void Win32TrayIcon::onCommand(UINT command) {
    // With four items, commands 100 to 103 pass and 104 is dropped. Testing the lower bound first
    // keeps the unsigned subtraction from wrapping.
    if (command < kTrayFirstCommand || command - kTrayFirstCommand >= items_.size()) return;
    const ports::TrayItem& item = items_[command - kTrayFirstCommand];
    if (item.kind != ports::TrayItemKind::Separator && handlers_.onMenuItem) handlers_.onMenuItem(item.id);
}

}  // namespace kc::platform::windows_desktop
