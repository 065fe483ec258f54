#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace kc::platform::linux_desktop {

// $XDG_CONFIG_HOME, else ~/.config; $XDG_STATE_HOME, else ~/.local/state.
// Empty when neither the variable nor HOME gives an absolute folder.
std::optional<std::filesystem::path> configHome();
std::optional<std::filesystem::path> stateHome();

// XDG_DOCUMENTS_DIR of the user's user-dirs.dirs, else the home folder;
// empty when neither is a folder.
std::optional<std::filesystem::path> documentsFolder();

std::optional<std::filesystem::path> settingsFile(std::string_view appId);
std::optional<std::filesystem::path> logFolder(std::string_view appId);

}  // namespace kc::platform::linux_desktop
