#include "platform/linux/shell/app_icon.h"

#include <gtk/gtk.h>

#include "common/files.h"

namespace kc::platform::linux_desktop {

std::optional<std::filesystem::path> installAppIcon(const std::filesystem::path& folder) {
    std::filesystem::path file = folder / "kestrov-companion.svg";
    // Written beside and renamed into place: whatever is under the name, a
    // FIFO included, is never opened.
    Status written = replaceFileContent(file, kAppIconSvg);
    if (!written && written.error().message == kNotARegularFile) {
        // The folder is the app's own: a FIFO or a link to a device under the
        // icon's name is only in the way. Removing it leaves what a link names alone.
        std::error_code ec;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(file, ec)) && checkOwnEntry(file) &&
            std::filesystem::remove(file, ec))
            written = replaceFileContent(file, kAppIconSvg);
    }
    if (!written) return std::nullopt;
    return file;
}

void useAppIconForWindows() {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!loader) return;
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(kAppIconSvg.data()),
                                          kAppIconSvg.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
    if (loaded) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
    }
    g_object_unref(loader);
}

}  // namespace kc::platform::linux_desktop
