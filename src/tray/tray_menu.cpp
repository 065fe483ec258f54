#include "tray/tray_menu.h"

#include "common/product.h"
#include "log/log.h"

namespace kc::tray {

using ports::TrayItemKind;

ports::TrayDefinition trayDefinition() {
    return {
        .title = std::string(kProductName),
        .items =
            {
                {std::string(kOpenItem), TrayItemKind::Action, "Open Kestrov Companion"},
                {"", TrayItemKind::Separator, ""},
                {std::string(kKeyClicksItem), TrayItemKind::Check, "Key clicks"},
                {"", TrayItemKind::Separator, ""},
                {std::string(kQuitItem), TrayItemKind::Action, "Quit"},
            },
    };
}

Status TrayMenu::build() {
    // The callbacks capture this object, so it has to outlive the icon's use of them.
    Status shown = icon_.show(trayDefinition(), {
                                                    .onMenuItem = [this](std::string_view id) { onMenuItem(id); },
                                                    .onActivate = [this] { onActivate(); },
                                                });
    // After a failure built_ stays false, and setKeyClicks() goes on ignoring calls.
    if (!shown) return shown;
    built_ = true;
    return success();
}

void TrayMenu::onMenuItem(std::string_view id) {
    if (id == kOpenItem) {
        if (actions_.showMainWindow) actions_.showMainWindow();
    } else if (id == kKeyClicksItem) {
        bool wanted = !settings_.state().get().keyClicks;
        settings::Settings now = settings_.update([wanted](settings::Settings& s) { s.keyClicks = wanted; });
        // The menu may have ticked itself; the stored setting decides.
        setKeyClicks(now.keyClicks);
    } else if (id == kQuitItem) {
        // One step, so no other thread's line can follow the quit line.
        log::closeWith(log::Level::Info, log::target::tray, "quit from the tray menu");
        if (actions_.exit) actions_.exit(0);
    }
}

void TrayMenu::onActivate() {
    if (actions_.showMainWindow) actions_.showMainWindow();
}

void TrayMenu::setKeyClicks(bool ticked) {
    if (built_) icon_.setChecked(kKeyClicksItem, ticked);
}

}  // namespace kc::tray
