#include "app/app.h"
#include "settings/settings_commands.h"

namespace kc::app {

void addCommands(App& app) {
    settings::addSettingsCommands(app.dispatcher, app.settingsStore);
}

}  // namespace kc::app
