/*
 * Builds a GTK menu from a tray definition, hangs it on an AppIndicator and turns clicks into
 * calls to the menu handler. Items other than separators carry their id, which the click callback
 * reads back; the same id finds the widget when a tick is set from code. A flag shared by those
 * two paths keeps ticks set from code from being reported as clicks.
 */
#include "platform/linux/shell/indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace kc::platform::linux_desktop {

void IndicatorTray::onActivate(GtkWidget* item, void* data) {
    auto* self = static_cast<IndicatorTray*>(data);
    if (self->settingTick_) return;
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kestrov-item"));
    if (id && self->handlers_.onMenuItem) self->handlers_.onMenuItem(id);
}

Status IndicatorTray::show(const ports::TrayDefinition& definition, ports::TrayHandlers handlers) {
    handlers_ = std::move(handlers);
    GtkWidget* menu = gtk_menu_new();
    if (!menu) return failure("can't create the tray menu");
    GtkWidget* first = nullptr;
    for (const ports::TrayItem& entry : definition.items) {
        GtkWidget* item = nullptr;
        switch (entry.kind) {
            case ports::TrayItemKind::Separator: item = gtk_separator_menu_item_new(); break;
            case ports::TrayItemKind::Check: item = gtk_check_menu_item_new_with_label(entry.text.c_str()); break;
            case ports::TrayItemKind::Action: item = gtk_menu_item_new_with_label(entry.text.c_str()); break;
        }
        if (!item) return failure("can't create the tray menu item " + entry.text);
        if (entry.kind != ports::TrayItemKind::Separator) {
            // The item owns this copy of the id and frees it when it goes, so clicks don't depend
            // on the definition outliving this call.
            g_object_set_data_full(G_OBJECT(item), "kestrov-item", g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(onActivate), this);
            // A repeated id leaves the last item here, so ticks reach only that one, while clicks
            // on either still report the id.
            items_[entry.id] = item;
            if (!first) first = item;
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
    }

    indicator_ = app_indicator_new(id_.c_str(), icon_.name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return failure("can't create the tray icon");
    if (!icon_.themeFolder.empty()) app_indicator_set_icon_theme_path(indicator_, icon_.themeFolder.c_str());
    app_indicator_set_icon_full(indicator_, icon_.name.c_str(), definition.title.c_str());
    app_indicator_set_title(indicator_, definition.title.c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // The desktop's click on the icon opens the first item: the main window.
    if (first) app_indicator_set_secondary_activate_target(indicator_, first);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return success();
}

void IndicatorTray::setChecked(std::string_view itemId, bool checked) {
    auto found = items_.find(itemId);
    // Unknown ids and items without a tick are ignored.
    if (found == items_.end() || !GTK_IS_CHECK_MENU_ITEM(found->second)) return;
    // Setting the tick activates the item; that must not count as a click.
    settingTick_ = true;
    // GTK emits "activate" inside this call, if the state changes, so the flag need be up no
    // longer than that.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(found->second), checked);
    settingTick_ = false;
}

}  // namespace kc::platform::linux_desktop
