#include "platform/windows/shell/tray_balloon_notices.h"

#include "log/log.h"

namespace kc::platform::windows_desktop {

void TrayBalloonNotices::show(const ports::DesktopNotice& notice) {
    // The icon's window belongs to the UI thread.
    runner_.runOnMain([this, notice] {
        if (!tray_.showBalloon(notice.title, notice.body))
            log::warn(log::target::tray, "can't show the notice \"" + notice.title + "\"");
    });
}

}  // namespace kc::platform::windows_desktop
