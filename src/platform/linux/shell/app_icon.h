#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace kc::platform::linux_desktop {

// The app's icon, a crosshair on a dark rounded square; built in from
// data/icons, the same file that is installed.
extern const std::string_view kAppIconSvg;

// Writes the icon where the tray can name it by path; nothing on failure.
std::optional<std::filesystem::path> installAppIcon(const std::filesystem::path& folder);

// Sets it as every window's icon; ignored where SVG cannot be loaded.
void useAppIconForWindows();

}  // namespace kc::platform::linux_desktop
