#include "platform/windows/known_folders.h"

#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace kc::platform::windows_desktop {

namespace fs = std::filesystem;

namespace {

// Created when missing, as a new profile may not have it yet.
std::optional<fs::path> knownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
    std::optional<fs::path> folder;
    if (SUCCEEDED(result) && path && *path) folder = fs::path(path);
    CoTaskMemFree(path);  // the system's copy, even when the call failed
    return folder;
}

// The identifier is ASCII, so it makes the same folder name on every OS.
fs::path appFolder(const fs::path& base, std::string_view appId) { return base / std::string(appId); }

}  // namespace

std::optional<fs::path> roamingAppData() { return knownFolder(FOLDERID_RoamingAppData); }
std::optional<fs::path> localAppData() { return knownFolder(FOLDERID_LocalAppData); }

std::optional<fs::path> settingsFile(std::string_view appId) {
    auto base = roamingAppData();
    if (!base) return std::nullopt;
    return appFolder(*base, appId) / "settings.json";
}

std::optional<fs::path> webViewDataFolder(std::string_view appId) {
    auto base = localAppData();
    if (!base) return std::nullopt;
    return appFolder(*base, appId) / "WebView2";
}

std::optional<fs::path> logFolder(std::string_view appId) {
    auto base = localAppData();
    if (!base) return std::nullopt;
    return appFolder(*base, appId) / "logs";
}

}  // namespace kc::platform::windows_desktop
