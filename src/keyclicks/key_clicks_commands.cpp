#include "keyclicks/key_clicks_commands.h"

namespace kc::keyclicks {

void addKeyClicksCommands(commands::Dispatcher& dispatcher, const HookStatus& status) {
    dispatcher.add("key_clicks_state", commands::RunsOn::Main,
                   [&status](const commands::CommandArgs&) -> commands::CommandResult { return toJson(status.get()); });
}

}  // namespace kc::keyclicks
