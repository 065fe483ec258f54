#pragma once
// The shell's own services that the pages call on the command channel:
// autostart, opener, app version, the page's log lines, and the log folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "commands/dispatcher.h"
#include "ports/autostart.h"
#include "ports/opener.h"

namespace kc::services {

struct ServicePorts {
    ports::Autostart& autostart;
    ports::Opener& opener;
    std::optional<std::filesystem::path> logFolder;
};

void addServiceCommands(commands::Dispatcher& dispatcher, ServicePorts ports);

}  // namespace kc::services
