#pragma once
// Loading, saving, applying and updating the application settings.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ports/events.h"
#include "settings/settings_state.h"

namespace kc::settings {

// Where the settings go once they change. Empty entries are skipped, so a
// feature that does not exist yet costs nothing.
struct SettingsConsumers {
    std::function<void(bool keyClicks, std::uint32_t chordWindowMs)> keyClicks;
    std::function<void(bool feedback, std::uint32_t feedbackMs)> feedback;
    std::function<void(bool keyClicks)> trayKeyClicks;
    // Gives an error text when the main window's theme cannot be set.
    std::function<Status(Theme theme)> windowTheme;
};

class SettingsStore {
public:
    SettingsStore(SettingsState& state, std::optional<std::filesystem::path> file, ports::EventSink& events)
        : state_(state), file_(std::move(file)), events_(events) {}

    void setConsumers(SettingsConsumers consumers) { consumers_ = std::move(consumers); }

    // Never fails and never writes: a missing file gives the defaults, a
    // damaged one the defaults and a warning.
    Settings load() const;
    void save(const Settings& settings) const;
    void apply(const Settings& settings) const;
    // The one way to change a setting: log, save, apply and announce a real change.
    Settings update(const std::function<void(Settings&)>& change);

    SettingsState& state() { return state_; }

private:
    SettingsState& state_;
    std::optional<std::filesystem::path> file_;
    ports::EventSink& events_;
    SettingsConsumers consumers_;
};

inline constexpr std::string_view kSettingsChanged = "settings:changed";

}  // namespace kc::settings
