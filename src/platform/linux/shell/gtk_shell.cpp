#include "platform/linux/shell/gtk_shell.h"

#include <gtk/gtk.h>

#include "common/product.h"
#include "log/log.h"
#include "platform/linux/shell/app_icon.h"
#include "platform/linux/shell/heap_trim.h"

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
    GtkWidget* window = gtk_application_window_new(application_);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, std::string(kProductName).c_str());
    gtk_window_set_default_size(w, 960, 640);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    GdkGeometry minimum{};
    minimum.min_width = 720;
    minimum.min_height = 480;
    gtk_window_set_geometry_hints(w, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShell::onDelete), this);
    mainWindow_ = window;
    views_.onMainViewNeeded([this] { loadMainPage(); });
    return success();
}

int GtkShell::onDelete(GtkWidget* window, void*, void* data) {
    if (static_cast<GtkShell*>(data)->trayVisible_) {
        gtk_widget_hide(window);
        returnFreeHeap();
    } else {
        gtk_window_iconify(GTK_WINDOW(window));
    }
    return TRUE;
}

void GtkShell::setTrayVisible(bool visible) {
    trayVisible_ = visible;
    if (visible || !mainWindow_ || gtk_widget_get_visible(mainWindow_)) return;
    loadMainPage();
    // Iconified before it maps, so it maps minimised: in the task list, out of the way.
    gtk_window_iconify(GTK_WINDOW(mainWindow_));
    gtk_widget_show(mainWindow_);
}

// The main window's view and page wait for its first show: a start in the
// tray goes without them, and with On-screen feedback off without any web
// process at all (about 110 MiB). The page subscribes to its events before it
// reads each record, so it starts current all the same. Closing the window
// keeps the page and its state.
void GtkShell::loadMainPage() {
    if (mainViewBuilt_ || !mainWindow_) return;
    auto view = views_.createView("main", "index.html");
    if (!view) {
        log::error(log::target::app, "can't show the main window: " + view.error());
        return;
    }
    mainViewBuilt_ = true;
    // Drawing the icon loads the SVG renderer: only for a window someone sees.
    useAppIconForWindows();
    gtk_container_add(GTK_CONTAINER(mainWindow_), notices_.wrap(GTK_WIDGET(*view)));
}

void GtkShell::announce(const std::string& text, bool urgent) { notices_.say(text, urgent); }

Status GtkShell::buildTray() {
    if (!tray_.build) return failure("no tray service");
    return tray_.build();
}

void GtkShell::setTrayKeyClicks(bool ticked) {
    if (tray_.setKeyClicks) tray_.setKeyClicks(ticked);
}

void GtkShell::showMainWindow() {
    GtkWidget* window = mainWindow_;
    if (!window) return;
    loadMainPage();
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
}

Status GtkShell::setMainWindowTheme(ports::WindowTheme theme) {
    if (!mainWindow_) return success();
    GtkSettings* gtkSettings = gtk_settings_get_default();
    if (!gtkSettings) return failure("no display settings");
    // Back to the desktop's own values, which keep following its changes;
    // the web view's preferred colour scheme follows the GTK theme's darkness.
    gtk_settings_reset_property(gtkSettings, "gtk-application-prefer-dark-theme");
    gtk_settings_reset_property(gtkSettings, "gtk-theme-name");
    if (theme == ports::WindowTheme::Dark) {
        g_object_set(gtkSettings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    } else if (theme == ports::WindowTheme::Light) {
        g_object_set(gtkSettings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
        char* name = nullptr;
        g_object_get(gtkSettings, "gtk-theme-name", &name, nullptr);
        std::string current = name ? name : "";
        g_free(name);
        if (std::string light = lightVariant(current); light != current)
            g_object_set(gtkSettings, "gtk-theme-name", light.c_str(), nullptr);
    }
    return success();
}

void GtkShell::exit(int status) {
    exitStatus_ = status;
    g_application_quit(G_APPLICATION(application_));
}

}  // namespace kc::platform::linux_desktop
