/*
 * Hands addresses and folders to the desktop's default handler through GIO, folders going as file
 * URIs down the same path.
 */
#include "platform/linux/shell/gio_opener.h"

#include <gio/gio.h>

namespace kc::platform::linux_desktop {

Status GioOpener::openUri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "no handler";
        // The message was copied first, because this frees the error that owns its text.
        g_clear_error(&error);
        return failure(message);
    }
    return success();
}

Status GioOpener::openFolder(const std::filesystem::path& folder) {
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    Status opened = openUri(uri);
    g_free(uri);
    g_object_unref(file);
    return opened;
}

}  // namespace kc::platform::linux_desktop
