/*
 * Turns the app's list of tray items into a Windows pop-up menu, in the same order. The caller
 * owns the menu it gets; a failure leaves none behind.
 */
#include "platform/windows/shell/tray_popup_menu.h"

#include <string>

#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

// A single '&' would underline the next letter as a shortcut; no item has one.
std::wstring menuText(std::string_view utf8) {
    std::wstring text = wideText(utf8);
    // Each '&' is doubled and the search resumes behind the pair, or it would find the added one
    // for ever. "R&D" becomes "R&&D", which the menu shows as "R&D".
    for (size_t at = text.find(L'&'); at != std::wstring::npos; at = text.find(L'&', at + 2)) text.insert(at, 1, L'&');
    return text;
}

}  // namespace

Result<HMENU> buildTrayMenu(const std::vector<ports::TrayItem>& items, UINT firstCommand) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return failure("can't create the tray menu");
    UINT command = firstCommand;
    for (const ports::TrayItem& item : items) {
        std::wstring text = menuText(item.text);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID;
        // Separators count as well, so a command less firstCommand is the item's index. From 100,
        // an entry, a separator and an entry get 100, 101 and 102.
        info.wID = command++;
        if (item.kind == ports::TrayItemKind::Separator) {
            info.fType = MFT_SEPARATOR;
        } else {
            info.fMask |= MIIM_STRING | MIIM_STATE;
            info.fType = MFT_STRING;
            info.fState = MFS_ENABLED | MFS_UNCHECKED;
            info.dwTypeData = text.data();
        }
        // Windows copies the text, so `text` need only last until this call returns.
        if (!InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info)) {
            DestroyMenu(menu);
            return failure("can't create the tray menu item " + item.text);
        }
    }
    return menu;
}

}  // namespace kc::platform::windows_desktop
