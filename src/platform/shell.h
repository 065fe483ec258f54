#pragma once
// What start-up needs from the desktop shell.
#include <optional>
#include <string>

#include "common/result.h"
#include "settings/settings.h"

namespace kc::platform {

class Shell {
public:
    virtual ~Shell() = default;
    // Builds the tray icon and menu; a failure stops start-up.
    virtual Status buildTray() = 0;
    virtual void setTrayKeyClicks(bool ticked) = 0;
    // Show, restore and focus the main window; failures are ignored.
    virtual void showMainWindow() = 0;
    // An error text when the theme cannot be set.
    virtual std::optional<std::string> setMainWindowTheme(settings::Theme theme) = 0;
    virtual void exit(int status) = 0;
};

}  // namespace kc::platform
