#pragma once
// Where the tray's icon comes from. An installed app names its icon in the
// desktop's icon theme; run from the build folder, where nothing is
// installed, it writes a copy to the runtime folder and names that folder.
#include <filesystem>
#include <string>

namespace kc::platform::linux_desktop {

struct TrayIconSource {
    std::string name;         // an icon name, without extension
    std::string themeFolder;  // an extra folder to look in; empty for the theme alone
};

// A CMake build folder holds its cache beside the executable.
bool runsFromBuildFolder(const std::filesystem::path& executable);

TrayIconSource chooseTrayIcon(const std::filesystem::path& executable, const std::string& installedName,
                              const std::filesystem::path& runtimeFolder);

}  // namespace kc::platform::linux_desktop
