#pragma once
// Desktop notices as the notification-area icon's balloons: Windows 10 and
// 11 show them as toasts without any registration of the program.
#include "platform/windows/shell/win32_tray_icon.h"
#include "ports/notifications.h"
#include "ports/task_runner.h"

namespace kc::platform::windows_desktop {

class TrayBalloonNotices final : public ports::Notifications {
public:
    TrayBalloonNotices(Win32TrayIcon& tray, ports::TaskRunner& runner) : tray_(tray), runner_(runner) {}
    void show(const ports::DesktopNotice& notice) override;

private:
    Win32TrayIcon& tray_;
    ports::TaskRunner& runner_;
};

}  // namespace kc::platform::windows_desktop
