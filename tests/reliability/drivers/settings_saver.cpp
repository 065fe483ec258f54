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
    // A refused change ends the saver, which its tests take for a failure.
    auto change = [&](const char* command, const std::string& args) {
        auto answer = dispatcher.call(command, args);
        if (!answer) std::fprintf(stderr, "%s refused: %s\n", command, answer.error().c_str());
        return answer.ok();
    };
    for (std::uint32_t i = 0;; ++i) {
        if (!change("set_chord_window", "{\"ms\":" + std::to_string(20 + i % 131) + "}") ||
            !change("set_theme", std::string("{\"theme\":\"") + themes[i % 3] + "\"}") ||
            !change("set_feedback_duration", "{\"ms\":" + std::to_string(500 + (i * 7) % 2501) + "}"))
            return 1;
    }
}
