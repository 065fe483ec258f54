#include "app/app.h"
#include "ble/device_commands.h"
#include "settings/settings_commands.h"

namespace kc::app {

void addCommands(App& app) {
    settings::addSettingsCommands(app.dispatcher, app.settingsStore);
    ble::addDeviceCommands(app.dispatcher, app.kestrov);
}

}  // namespace kc::app
