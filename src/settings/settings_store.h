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
    std::function<void(bool on)> lowBatteryNotice;
    // The whole record, after the others: for those who show it.
    std::function<void(const Settings& settings)> applied;
};

class SettingsStore {
public:
    SettingsStore(SettingsState& state, std::optional<std::filesystem::path> file, ports::EventSink& events,
                  SystemWords words = {})
        : state_(state), file_(std::move(file)), events_(events), words_(std::move(words)) {}

    void setConsumers(SettingsConsumers consumers) { consumers_ = std::move(consumers); }

    // Never fails and never writes the file: a missing file gives the
    // defaults; a damaged or unreadable one the defaults, a warning and a
    // notice for the page. What a save killed part-way left is removed.
    Settings load();
    // Before the first save after a load that couldn't use the file, that
    // file is kept beside it; while that fails, it isn't replaced.
    Status save(const Settings& settings);
    void apply(const Settings& settings) const;
    // The one way to change a setting: log, save, apply and announce a real change.
    Settings update(const std::function<void(Settings&)>& change);

    SettingsState& state() { return state_; }

    // What the page should tell the user about the settings file: the last
    // change couldn't be saved, or the file was damaged. Main thread only.
    std::optional<std::string> notice() const { return unsaved_ ? unsaved_ : damaged_; }
    // The sentence for the page while the last save failed.
    const std::optional<std::string>& unsaved() const { return unsaved_; }
    std::filesystem::path damagedCopy() const;

private:
    SettingsState& state_;
    std::optional<std::filesystem::path> file_;
    ports::EventSink& events_;
    const SystemWords words_;
    SettingsConsumers consumers_;
    std::optional<std::string> damagedText_;  // to keep before the first save replaces it
    bool keepAside_ = false;                  // what is under the name is moved aside before that save
    std::optional<std::string> damaged_;
    std::optional<std::string> unsaved_;
};

// The answer of a setter whose change holds but wasn't saved.
std::string unsavedChange(const std::string& reason);

inline constexpr std::string_view kSettingsChanged = "settings:changed";

}  // namespace kc::settings
