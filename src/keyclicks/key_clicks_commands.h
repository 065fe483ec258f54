#pragma once
#include <functional>

#include "commands/dispatcher.h"
#include "keyclicks/hook_state.h"
#include "ports/keyboard.h"

namespace kc::keyclicks {

// "key_clicks_state": whether the keyboards are taken and, if they can't be, why.
void addKeyClicksCommands(commands::Dispatcher& dispatcher, const HookStatus& status);

json::Ordered toJson(const ports::KeyboardAccess& access);

// "key_clicks_access": what this computer asks before Key clicks may read
// the keyboards, looked at anew on every call.
void addKeyboardAccessCommand(commands::Dispatcher& dispatcher, std::function<ports::KeyboardAccess()> lookUp);

}  // namespace kc::keyclicks
