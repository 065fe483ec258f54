/*
 * Declares a tray icon whose menu items are kept by id, so that a click can be reported and a tick
 * set through the same ids.
 */
#pragma once
#include <map>
#include <string>

#include "platform/linux/shell/tray_icon_source.h"
#include "ports/tray_icon.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace kc::platform::linux_desktop {

// The tray through Ayatana AppIndicator (StatusNotifierItem with its menu
// exported over com.canonical.dbusmenu).
class IndicatorTray final : public ports::TrayIcon {
public:
    IndicatorTray(std::string id, TrayIconSource icon) : id_(std::move(id)), icon_(std::move(icon)) {}

    Status show(const ports::TrayDefinition& definition, ports::TrayHandlers handlers) override;
    void setChecked(std::string_view itemId, bool checked) override;

private:
    static void onActivate(GtkWidget* item, void* self);

    std::string id_;
    TrayIconSource icon_;
    AppIndicator* indicator_ = nullptr;
    ports::TrayHandlers handlers_;
    // The transparent comparison lets a string_view be looked up without building a string. The
    // pointers hold no reference to the widgets.
    std::map<std::string, GtkWidget*, std::less<>> items_;
    bool settingTick_ = false;
};

}  // namespace kc::platform::linux_desktop
