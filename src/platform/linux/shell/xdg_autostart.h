#pragma once
// Start with the session: an XDG Autostart entry that runs the app with
// "--autostart".
#include <filesystem>
#include <optional>
#include <string>

#include "ports/autostart.h"

namespace kc::platform::linux_desktop {

// The entry's text for this executable; the path is quoted as desktop
// entries require, so spaces and quotes in it cannot split the command.
std::string autostartEntry(const std::filesystem::path& executable);

// The program's path as /proc/self/exe reads it, for the entry: after an
// upgrade replaced the running file, that reads "... (deleted)", and the new
// file at the path is the program the session is to start.
std::filesystem::path installedProgram(const std::filesystem::path& running);

class XdgAutostart final : public ports::Autostart {
public:
    // entry: $XDG_CONFIG_HOME/autostart/<app id>.desktop, or nothing when unknown.
    XdgAutostart(std::optional<std::filesystem::path> entry, std::filesystem::path executable)
        : entry_(std::move(entry)), executable_(std::move(executable)) {}

    Result<bool> isEnabled() override;
    Status enable() override;
    Status disable() override;

private:
    std::optional<std::filesystem::path> entry_;
    std::filesystem::path executable_;
};

}  // namespace kc::platform::linux_desktop
