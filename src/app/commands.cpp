/*
 * Connects the app's own parts to the command dispatcher and to the firmware commands. addCommands
 * hands each feature the dispatcher with the one object its commands work on. firmwarePorts gives
 * the firmware commands small functions that reach back into the App.
 */
#include "app/app.h"
#include "ble/device_commands.h"
#include "feedback/feedback_commands.h"
#include "firmware/update_request.h"
#include "keyclicks/key_clicks_commands.h"
#include "settings/settings_commands.h"

namespace kc::app {

// The shell's own services and "save_diagnostics" need the desktop (dialogs,
// the web engine's version); the desktop run adds those.
void addCommands(App& app) {
    settings::addSettingsCommands(app.dispatcher, app.settingsStore);
    keyclicks::addKeyClicksCommands(app.dispatcher, app.keyClicksHook);
    ble::addDeviceCommands(app.dispatcher, app.kestrov);
    feedback::addFeedbackCommands(app.dispatcher, app.feedback);
    firmware::addFirmwareCommands(app.dispatcher, app.firmwareCommands);
}

// Runs inside App's constructor, as firmwareCommands is initialised. It uses kestrov at once, so
// kestrov must stay declared before firmwareCommands. The trust set here is the one for a real
// device, until setup puts its own in place.
firmware::FirmwarePorts App::firmwarePorts() {
    return {
        .chooseFile = [this](const ports::OpenFileRequest& request) -> ports::DialogAnswer {
            // Looked up at each call, because the pointer is still null when these ports are made.
            if (!fileDialogs) return std::string("There is no file dialog to choose a file with.");
            return fileDialogs->chooseFileToOpen(request);
        },
        .deviceState = [this] { return kestrov.state(); },
        .updateState = kestrov.updateState(),
        .sendUpdateRequest =
            [this](firmware::UpdateRequest request) {
                // The request is moved into a shared, read-only object, so handing it on doesn't
                // copy its contents again.
                return kestrov.updateRequests().send(
                    std::make_shared<const firmware::UpdateRequest>(std::move(request)));
            },
        .trust = firmware::builtInTrust(firmware::Peer::Device),
    };
}

}  // namespace kc::app
