#include "platform/linux/shell/gio_opener.h"

#include <gio/gio.h>

#include <memory>

#include "common/files.h"
#include "log/log.h"
#include "platform/linux/shell/software_drawing.h"

namespace kc::platform::linux_desktop {

namespace {

Status openUriWithout(const std::string& uri, const std::vector<std::string>& ownVariables) {
    GError* error = nullptr;
    GAppLaunchContext* context = launchContextWithout(ownVariables);
    bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
    g_object_unref(context);
    if (!launched) {
        std::string message = error ? error->message : "no handler";
        g_clear_error(&error);
        return failure(message);
    }
    return success();
}

std::string uriOf(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri;
    g_free(uri);
    g_object_unref(file);
    return text;
}

GDBusConnection* connectToSessionBus(const std::optional<std::string>& address, GError** error) {
    if (!address) return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

// What the fallback needs once the file manager has answered.
struct PendingShow {
    std::filesystem::path file;
    std::vector<std::string> ownVariables;
};

}  // namespace

Status GioOpener::openUri(const std::string& uri) { return openUriWithout(uri, ownVariables_); }

Status GioOpener::openFolder(const std::filesystem::path& folder) { return openUri(uriOf(folder)); }

Status GioOpener::showFile(const std::filesystem::path& file) {
    GError* error = nullptr;
    GDBusConnection* bus = connectToSessionBus(sessionBus_, &error);
    g_clear_error(&error);
    if (!bus) return openFolder(file.parent_path());
    // Asked without waiting: starting a file manager can take seconds, and
    // this runs on the main thread. Without one, the folder opens instead.
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uriOf(file).c_str());
    auto pending = std::make_unique<PendingShow>(PendingShow{file, ownVariables_});
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PendingShow> show(static_cast<PendingShow*>(data));
            GError* failed = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failed);
            if (reply) {
                g_variant_unref(reply);
                return;
            }
            std::string reason = failed ? failed->message : "no answer";
            g_clear_error(&failed);
            if (Status opened = openUriWithout(uriOf(show->file.parent_path()), show->ownVariables); !opened)
                log::warn(log::target::app,
                          "can't show " + pathText(show->file) + ": " + reason + "; " + opened.error().message);
        },
        pending.release());
    g_object_unref(bus);  // the call holds its own reference
    return success();
}

}  // namespace kc::platform::linux_desktop
