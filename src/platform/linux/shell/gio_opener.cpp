#include "platform/linux/shell/gio_opener.h"

#include <gio/gio.h>

#include "platform/linux/shell/software_drawing.h"

namespace kc::platform::linux_desktop {

Status GioOpener::openUri(const std::string& uri) {
    GError* error = nullptr;
    GAppLaunchContext* context = launchContextWithout(ownVariables_);
    bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
    g_object_unref(context);
    if (!launched) {
        std::string message = error ? error->message : "no handler";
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
