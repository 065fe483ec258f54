#pragma once
// The tray's menu and what its items do.
#include <functional>
#include <string_view>

#include "common/result.h"
#include "ports/tray_icon.h"
#include "settings/settings_store.h"

namespace kc::tray {

inline constexpr std::string_view kOpenItem = "open";
inline constexpr std::string_view kKeyClicksItem = "keyclicks";
inline constexpr std::string_view kQuitItem = "quit";

ports::TrayDefinition trayDefinition();

struct TrayActions {
    std::function<void()> showMainWindow;
    std::function<void(int status)> exit;
};

class TrayMenu {
public:
    TrayMenu(ports::TrayIcon& icon, settings::SettingsStore& settings, TrayActions actions)
        : icon_(icon), settings_(settings), actions_(std::move(actions)) {}

    Status build();
    void onMenuItem(std::string_view id);
    void onActivate();
    // Ticks "Key clicks"; nothing until the menu is built.
    void setKeyClicks(bool ticked);

private:
    ports::TrayIcon& icon_;
    settings::SettingsStore& settings_;
    TrayActions actions_;
    bool built_ = false;
};

}  // namespace kc::tray
