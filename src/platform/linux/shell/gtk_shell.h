#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/shell/spoken_notices.h"
#include "platform/linux/shell/web_views.h"
#include "ports/shell.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;

namespace kc::platform::linux_desktop {

// The main window, the tray and the way out, over GTK.
class GtkShell final : public ports::Shell {
public:
    GtkShell(GtkApplication* application, WebViews& views) : application_(application), views_(views) {}

    // What builds the tray menu and ticks its Key clicks item.
    struct TrayControls {
        std::function<Status()> build;
        std::function<void(bool ticked)> setKeyClicks;
    };
    void attachTray(TrayControls tray) { tray_ = std::move(tray); }
    // The hidden main window; closing it only hides it while the desktop shows
    // the tray icon. Its web view and page are built when it is first shown.
    Status createMainWindow();
    // Without a tray icon the window is the only way back into the app: closing
    // it minimises it, and a hidden one comes back minimised.
    void setTrayVisible(bool visible);
    std::optional<int> exitStatus() const { return exitStatus_; }
    // Speaks a notice of the page through the screen reader; nothing before the page is built.
    void announce(const std::string& text, bool urgent);

    Status buildTray() override;
    void setTrayKeyClicks(bool ticked) override;
    void showMainWindow() override;
    Status setMainWindowTheme(ports::WindowTheme theme) override;
    void exit(int status) override;

private:
    void loadMainPage();
    static int onDelete(GtkWidget* window, void* event, void* self);

    GtkApplication* application_;
    WebViews& views_;
    TrayControls tray_;
    SpokenNotices notices_;
    GtkWidget* mainWindow_ = nullptr;
    bool mainViewBuilt_ = false;
    bool trayVisible_ = true;
    std::optional<int> exitStatus_;
};

}  // namespace kc::platform::linux_desktop
