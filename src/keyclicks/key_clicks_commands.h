#pragma once
#include "commands/dispatcher.h"
#include "keyclicks/hook_state.h"

namespace kc::keyclicks {

// "key_clicks_state": whether the keyboards are taken and, if they can't be, why.
void addKeyClicksCommands(commands::Dispatcher& dispatcher, const HookStatus& status);

}  // namespace kc::keyclicks
