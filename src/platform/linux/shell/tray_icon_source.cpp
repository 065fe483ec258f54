#include "platform/linux/shell/tray_icon_source.h"

#include <system_error>

#include "platform/linux/shell/app_icon.h"

namespace kc::platform::linux_desktop {

bool runsFromBuildFolder(const std::filesystem::path& executable) {
    std::error_code ec;
    return std::filesystem::is_regular_file(executable.parent_path() / "CMakeCache.txt", ec);
}

TrayIconSource chooseTrayIcon(const std::filesystem::path& executable, const std::string& installedName,
                              const std::filesystem::path& runtimeFolder) {
    if (!runsFromBuildFolder(executable)) return {installedName, ""};
    // A failed write leaves the tray without a picture, which is no reason to stop.
    auto copy = installAppIcon(runtimeFolder).value_or(runtimeFolder / "kestrov-companion.svg");
    return {copy.stem().string(), copy.parent_path().string()};
}

}  // namespace kc::platform::linux_desktop
