#include "platform/linux/shell/gtk_shell.h"

#include <gtk/gtk.h>

#include "app/product.h"

namespace kc::platform::linux_desktop {

namespace {

std::string lightVariant(std::string theme) {
    for (std::string_view suffix : {"-dark", ":dark", "-Dark", ":Dark"}) {
        if (theme.size() > suffix.size() && theme.ends_with(suffix)) theme.resize(theme.size() - suffix.size());
    }
    return theme;
}

}  // namespace

Status GtkShell::createMainWindow() {
    WebWindowOptions options;
    options.label = "main";
    options.page = "index.html";
    options.title = std::string(app::kProductName);
    options.width = 960;
    options.height = 640;
    options.visible = false;
    auto created = views_.create(options);
    if (!created) return failure(created.error());
    auto* window = static_cast<GtkWidget*>(created->handle);
    GdkGeometry minimum{};
    minimum.min_width = 720;
    minimum.min_height = 480;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                         gtk_widget_hide(widget);
                         return TRUE;
                     }),
                     nullptr);
    return success();
}

Status GtkShell::buildTray() {
    if (!tray_) return failure("no tray service");
    return tray_->build();
}

void GtkShell::setTrayKeyClicks(bool ticked) {
    if (tray_) tray_->setKeyClicks(ticked);
}

void GtkShell::showMainWindow() {
    GtkWidget* window = views_.window("main");
    if (!window) return;
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
}

std::optional<std::string> GtkShell::setMainWindowTheme(settings::Theme theme) {
    if (!views_.window("main")) return std::nullopt;
    GtkSettings* gtkSettings = gtk_settings_get_default();
    if (!gtkSettings) return std::string("no display settings");
    // Back to the desktop's own values, which keep following its changes;
    // the web view's preferred colour scheme follows the GTK theme's darkness.
    gtk_settings_reset_property(gtkSettings, "gtk-application-prefer-dark-theme");
    gtk_settings_reset_property(gtkSettings, "gtk-theme-name");
    if (theme == settings::Theme::Dark) {
        g_object_set(gtkSettings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    } else if (theme == settings::Theme::Light) {
        g_object_set(gtkSettings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
        char* name = nullptr;
        g_object_get(gtkSettings, "gtk-theme-name", &name, nullptr);
        std::string current = name ? name : "";
        g_free(name);
        if (std::string light = lightVariant(current); light != current)
            g_object_set(gtkSettings, "gtk-theme-name", light.c_str(), nullptr);
    }
    return std::nullopt;
}

void GtkShell::exit(int status) {
    exitStatus_ = status;
    g_application_quit(G_APPLICATION(application_));
}

}  // namespace kc::platform::linux_desktop
