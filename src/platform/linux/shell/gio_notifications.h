#pragma once
// Desktop notifications through GLib, which picks the portal inside a
// sandbox and the desktop's notification server elsewhere.
#include <string>

#include "ports/notifications.h"
#include "ports/task_runner.h"

typedef struct _GApplication GApplication;

namespace kc::platform::linux_desktop {

// The action a notice runs when chosen; the composition adds it to the application.
inline constexpr const char* kShowWindowAction = "show-window";

class GioNotifications final : public ports::Notifications {
public:
    // icon: an icon name of the theme, or a path to an image file.
    GioNotifications(GApplication* application, ports::TaskRunner& runner, std::string icon)
        : application_(application), runner_(runner), icon_(std::move(icon)) {}
    void show(const ports::DesktopNotice& notice) override;

private:
    GApplication* application_;
    ports::TaskRunner& runner_;
    std::string icon_;
};

}  // namespace kc::platform::linux_desktop
