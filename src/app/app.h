#pragma once
// The application handle: the managed holders and the services every
// command, handler and thread reaches through it.
#include <filesystem>
#include <optional>

#include "app/status_feed.h"

#include "ble/kestrov.h"
#include "commands/dispatcher.h"
#include "common/system_words.h"
#include "feedback/feedback.h"
#include "firmware/firmware_commands.h"
#include "keyclicks/hook_state.h"
#include "ports/events.h"
#include "ports/file_dialogs.h"
#include "ports/task_runner.h"
#include "services/low_battery.h"
#include "settings/settings_state.h"
#include "settings/settings_store.h"

namespace kc::app {

struct AppPaths {
    std::optional<std::filesystem::path> settingsFile;
    std::optional<std::filesystem::path> logFolder;
};

class App {
public:
    App(AppPaths paths, ports::EventSink& events, ports::TaskRunner& runner, SystemWords words = {})
        : paths(std::move(paths)),
          words(std::move(words)),
          events(events),
          kestrov(events),
          keyClicksHook(events),
          settingsStore(settingsState, this->paths.settingsFile, events, this->words),
          dispatcher(runner),
          feedback(events),
          firmwareCommands(firmwarePorts()) {}

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const AppPaths paths;
    const SystemWords words;
    ports::EventSink& events;
    settings::SettingsState settingsState;
    ble::Kestrov kestrov;
    keyclicks::HookStatus keyClicksHook;
    settings::SettingsStore settingsStore;
    commands::Dispatcher dispatcher;
    feedback::Feedback feedback;
    // Set by the shell before the first command runs.
    ports::FileDialogs* fileDialogs = nullptr;
    firmware::FirmwareCommands firmwareCommands;
    // Made by the desktop's wiring, which has the notifications.
    std::optional<services::LowBatteryNotice> lowBatteryNotice;
    // Made by the desktop's wiring where the command line can reach the app.
    std::optional<StatusFeed> statusFeed;

private:
    firmware::FirmwarePorts firmwarePorts();
};

// Registers every command of the program on the app's dispatcher.
void addCommands(App& app);

}  // namespace kc::app
