// Saves setting changes through the real command table and settings store as
// fast as it can, until it is killed. Usage: kestrov_settings_saver FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands/dispatcher.h"
#include "ports/events.h"
#include "settings/settings_commands.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    using namespace kc;
    ports::NoEvents events;
    settings::SettingsState state;
    settings::SettingsStore store(state, std::filesystem::path(argv[1]) / "settings.json", events);
    state.set(store.load());
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher(runner);
    settings::addSettingsCommands(dispatcher, store);
    const char* themes[] = {"system", "light", "dark"};
    // A save can be refused while the test reads the file (Windows won't
    // replace a file held open); the next change saves again.
    for (std::uint32_t i = 0;; ++i) {
        (void)dispatcher.call("set_chord_window", "{\"ms\":" + std::to_string(20 + i % 131) + "}");
        (void)dispatcher.call("set_theme", std::string("{\"theme\":\"") + themes[i % 3] + "\"}");
        (void)dispatcher.call("set_feedback_duration", "{\"ms\":" + std::to_string(500 + (i * 7) % 2501) + "}");
    }
}
