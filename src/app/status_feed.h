#pragma once
// Keeps the running copy's command-line status current: every real change
// of the device's state or the settings reaches those who watch it.
#include <functional>
#include <mutex>
#include <optional>

#include "app/app_status.h"
#include "ble/kestrov.h"
#include "ports/remote_control.h"
#include "settings/settings_state.h"
#include "settings/settings_store.h"

namespace kc::app {

class StatusFeed final : public device::DeviceStateListener {
public:
    StatusFeed(ports::RemoteControl& remote, ble::Kestrov& kestrov, settings::SettingsState& settings)
        : remote_(remote), kestrov_(kestrov), settings_(settings) {}

    ports::AppStatus current() const { return appStatus(kestrov_.state(), settings_.get()); }
    void deviceStateChanged(const device::DeviceState& state) override;
    void settingsApplied(const settings::Settings& settings);

private:
    void publish(const ports::AppStatus& status);

    ports::RemoteControl& remote_;
    ble::Kestrov& kestrov_;
    settings::SettingsState& settings_;
    std::mutex mutex_;
    std::optional<ports::AppStatus> last_;  // guarded by mutex_
};

// What the command line may ask of the running copy: Key clicks through the
// settings, so the change is saved and shown everywhere; the window; quit.
ports::RemoteHandlers remoteHandlers(const StatusFeed& feed, settings::SettingsStore& store,
                                     std::function<void()> showWindow, std::function<void()> quit);

}  // namespace kc::app
