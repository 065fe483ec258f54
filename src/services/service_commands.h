#pragma once
// The shell's own services that the pages call on the command channel:
// autostart, opener, app version, the page's log lines, and the log folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/autostart.h"
#include "platform/opener.h"

namespace kc::services {

struct ServicePorts {
    platform::Autostart& autostart;
    platform::Opener& opener;
    std::optional<std::filesystem::path> logFolder;
};

void addServiceCommands(commands::Dispatcher& dispatcher, ServicePorts ports);

// Only web, mail and telephone addresses leave the app through the opener.
bool openerAllows(std::string_view url);

}  // namespace kc::services
