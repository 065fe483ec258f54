#include "platform/linux/shell/gio_notifications.h"

#include <gio/gio.h>

namespace kc::platform::linux_desktop {

void GioNotifications::show(const ports::DesktopNotice& notice) {
    // GApplication belongs to the main thread; the battery is read on the Bluetooth thread.
    runner_.runOnMain([this, notice] {
        GNotification* shown = g_notification_new(notice.title.c_str());
        g_notification_set_body(shown, notice.body.c_str());
        GIcon* icon = nullptr;
        if (!icon_.empty() && icon_.front() == '/') {
            GFile* file = g_file_new_for_path(icon_.c_str());
            icon = g_file_icon_new(file);
            g_object_unref(file);
        } else if (!icon_.empty()) {
            icon = g_themed_icon_new(icon_.c_str());
        }
        if (icon) {
            g_notification_set_icon(shown, icon);
            g_object_unref(icon);
        }
        g_notification_set_default_action(shown, (std::string("app.") + kShowWindowAction).c_str());
        g_application_send_notification(application_, notice.id.c_str(), shown);
        g_object_unref(shown);
    });
}

}  // namespace kc::platform::linux_desktop
