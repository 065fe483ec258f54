/*
 * Works out where a user's settings and logs belong, from environment variables alone. Both path
 * builders take a base folder from one shared lookup, append the app's id and a fixed name, and
 * pass an empty result on. No folder is created or looked for on disk.
 */
#include "platform/linux/xdg_paths.h"

#include <cstdlib>

namespace kc::platform::linux_desktop {

namespace fs = std::filesystem;

namespace {

// Read while the program starts, before any thread; nothing in it sets the environment.
// NOLINTBEGIN(concurrency-mt-unsafe)
std::optional<fs::path> xdgFolder(const char* variable, const char* fallbackUnderHome) {
    // Unset, empty and relative values all fall through to HOME, which must pass the same three
    // tests.
    if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute())
        return fs::path(value);
    if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute())
        return fs::path(home) / fallbackUnderHome;
    return std::nullopt;
}
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace

std::optional<fs::path> configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> stateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::optional<fs::path> settingsFile(std::string_view appId) {
    auto base = configHome();
    if (!base) return std::nullopt;
    return *base / std::string(appId) / "settings.json";
}

std::optional<fs::path> logFolder(std::string_view appId) {
    auto base = stateHome();
    if (!base) return std::nullopt;
    return *base / std::string(appId) / "logs";
}

}  // namespace kc::platform::linux_desktop
