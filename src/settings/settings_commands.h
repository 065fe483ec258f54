#pragma once
#include "commands/dispatcher.h"
#include "settings/settings_store.h"

namespace kc::settings {

// "get_settings" and the five setters; each setter returns the whole record.
void addSettingsCommands(commands::Dispatcher& dispatcher, SettingsStore& store);

}  // namespace kc::settings
