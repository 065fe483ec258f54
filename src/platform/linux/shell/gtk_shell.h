#pragma once
#include <optional>
#include <string>

#include "platform/linux/shell/web_views.h"
#include "platform/shell.h"
#include "tray/tray_menu.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;

namespace kc::platform::linux_desktop {

// The main window, the tray and the way out, over GTK.
class GtkShell final : public Shell {
public:
    GtkShell(GtkApplication* application, WebViews& views) : application_(application), views_(views) {}

    void attachTray(tray::TrayMenu& tray) { tray_ = &tray; }
    // The hidden main window; closing it only hides it. Its page is loaded when it is first shown.
    Status createMainWindow();
    std::optional<int> exitStatus() const { return exitStatus_; }

    Status buildTray() override;
    void setTrayKeyClicks(bool ticked) override;
    void showMainWindow() override;
    std::optional<std::string> setMainWindowTheme(settings::Theme theme) override;
    void exit(int status) override;

private:
    void loadMainPage();

    GtkApplication* application_;
    WebViews& views_;
    tray::TrayMenu* tray_ = nullptr;
    GtkWidget* mainWindow_ = nullptr;
    bool mainLoaded_ = false;
    std::optional<int> exitStatus_;
};

}  // namespace kc::platform::linux_desktop
