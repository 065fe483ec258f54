/*
 * Finds the user's folders from the environment: an absolute path in the XDG variable wins, else a
 * fixed subfolder of HOME, else nothing. The settings and log paths are built on those bases, and
 * the documents lookup reads user-dirs.dirs from the configuration folder. Only the documents
 * lookup checks the disk; the other paths come back whether or not they exist, and nothing here
 * creates them.
 */
#include "platform/linux/xdg_paths.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace kc::platform::linux_desktop {

namespace fs = std::filesystem;

namespace {

// Read while the program starts, before any thread; nothing in it sets the environment.
// NOLINTBEGIN(concurrency-mt-unsafe)
std::optional<fs::path> absoluteFolderIn(const char* variable) {
    // Unset, empty and relative values all count as absent, so a result never depends on the
    // working directory.
    if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute())
        return fs::path(value);
    return std::nullopt;
}
// NOLINTEND(concurrency-mt-unsafe)

std::optional<fs::path> xdgFolder(const char* variable, const char* fallbackUnderHome) {
    if (std::optional<fs::path> value = absoluteFolderIn(variable)) return value;
    if (std::optional<fs::path> home = absoluteFolderIn("HOME")) return *home / fallbackUnderHome;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> stateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::optional<fs::path> documentsFolder() {
    std::optional<fs::path> home = absoluteFolderIn("HOME");
    if (!home) return std::nullopt;
    std::optional<fs::path> folder;
    if (std::optional<fs::path> config = configHome()) {
        std::ifstream dirs(*config / "user-dirs.dirs");
        // Lines as xdg-user-dirs writes them: XDG_DOCUMENTS_DIR="$HOME/Documents", or an absolute path.
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        for (std::string line; std::getline(dirs, line);) {
            // The key itself ends in a quote, so a line holding just the 19 characters of the key
            // passes the first two tests; the size test demands a separate closing quote and keeps
            // the length below from wrapping round.
            if (!line.starts_with(key) || !line.ends_with('"') || line.size() < key.size() + 1) continue;
            std::string value = line.substr(key.size(), line.size() - key.size() - 1);
            // With HOME=/home/u, "$HOME/Documents" loses its first 5 characters and becomes
            // /home/u/Documents. Other relative values are ignored, and the last usable line wins.
            if (value == "$HOME" || value.starts_with("$HOME/"))
                folder = fs::path(home->string() + value.substr(5));
            else if (value.starts_with('/'))
                folder = fs::path(value);
        }
    }
    std::error_code ec;
    if (folder && fs::is_directory(*folder, ec)) {
        fs::path normal = folder->lexically_normal();
        // A trailing slash leaves no file name after normalising, so "/home/u/Docs/" is returned
        // as "/home/u/Docs".
        return normal.has_filename() ? normal : normal.parent_path();
    }
    if (fs::is_directory(*home, ec)) return home;
    return std::nullopt;
}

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
