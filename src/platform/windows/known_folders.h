#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace kc::platform::windows_desktop {

// The user's roaming and local application-data folders; empty when the
// system can't name them.
std::optional<std::filesystem::path> roamingAppData();
std::optional<std::filesystem::path> localAppData();

std::optional<std::filesystem::path> settingsFile(std::string_view appId);
std::optional<std::filesystem::path> logFolder(std::string_view appId);
// The web view's profile, cache and the like.
std::optional<std::filesystem::path> webViewDataFolder(std::string_view appId);

}  // namespace kc::platform::windows_desktop
