/*
 * Offers the settings store to the page as commands that run on the main thread. The setters share
 * one template and change the record through SettingsStore::update, which also saves and announces
 * it. The handlers hold a reference to the store, so it must outlive them.
 */
#include "settings/settings_commands.h"

namespace kc::settings {

namespace {

template <class T>
commands::CommandHandler setter(SettingsStore& store, const char* key, void (*assign)(Settings&, T)) {
    // `key` is captured as a pointer, not copied, so it must be a string literal or live as long.
    return [&store, key, assign](const commands::CommandArgs& args) -> commands::CommandResult {
        Result<T, std::string> value = args.get<T>(key);
        if (!value) return value.error();
        T v = *value;
        // Needed to tell a real change from a repeated value: an unchanged record isn't saved, so
        // an earlier save's failure isn't this command's answer.
        Settings before = store.state().get();
        Settings now = store.update([&](Settings& s) { assign(s, v); });
        // Success would tell the page the change survives a restart.
        if (now != before && store.unsaved()) return *store.unsaved();
        // The record after clamping: a chord window of 500 comes back as 150, which is how the
        // page learns the value in force.
        return toJson(now);
    };
}

}  // namespace

void addSettingsCommands(commands::Dispatcher& dispatcher, SettingsStore& store) {
    using commands::RunsOn;
    dispatcher.add("get_settings", RunsOn::Main, [&store](const commands::CommandArgs&) -> commands::CommandResult {
        return toJson(store.state().get());
    });
    dispatcher.add("settings_notice", RunsOn::Main, [&store](const commands::CommandArgs&) -> commands::CommandResult {
        std::optional<std::string> notice = store.notice();
        return notice ? json::Ordered(*notice) : json::Ordered();
    });
    dispatcher.add("set_key_clicks", RunsOn::Main,
                   setter<bool>(store, "enabled", [](Settings& s, bool v) { s.keyClicks = v; }));
    dispatcher.add("set_chord_window", RunsOn::Main,
                   setter<std::uint32_t>(store, "ms", [](Settings& s, std::uint32_t v) { s.chordWindowMs = v; }));
    dispatcher.add("set_feedback", RunsOn::Main,
                   setter<bool>(store, "enabled", [](Settings& s, bool v) { s.feedback = v; }));
    dispatcher.add("set_feedback_duration", RunsOn::Main,
                   setter<std::uint32_t>(store, "ms", [](Settings& s, std::uint32_t v) { s.feedbackMs = v; }));
    dispatcher.add("set_low_battery_notice", RunsOn::Main,
                   setter<bool>(store, "enabled", [](Settings& s, bool v) { s.lowBatteryNotice = v; }));
    dispatcher.add("set_theme", RunsOn::Main, setter<Theme>(store, "theme", [](Settings& s, Theme v) { s.theme = v; }));
}

}  // namespace kc::settings
