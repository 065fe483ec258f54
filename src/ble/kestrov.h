#pragma once
// The device-link holder: the device's settings, its state and the update
// record, each behind its own lock, and the ways into the running link.
// No two of its locks are ever held together, and none is held while
// listeners run or events go out.
#include <functional>
#include <mutex>
#include <vector>

#include "ble/device_settings.h"
#include "ble/sender_slots.h"
#include "device/device_state.h"
#include "firmware/update_state.h"
#include "ports/events.h"

namespace kc::ble {

class Kestrov {
public:
    Kestrov();
    explicit Kestrov(ports::EventSink& events);
    Kestrov(const Kestrov&) = delete;
    Kestrov& operator=(const Kestrov&) = delete;

    // Told of every announced change, in registration order, before
    // "kestrov:state" goes out. Register before the link starts.
    void addStateListener(device::DeviceStateListener& listener);

    device::DeviceState state() const;
    // Applies `change`; a real change reaches the listeners and the pages.
    void modify(const std::function<void(device::DeviceState&)>& change);
    // Back to the searching form, and the settings back to unavailable.
    void reset();

    DeviceSettings settings() const;
    // A real change goes out as "kestrov:settings".
    void modifySettings(const std::function<void(DeviceSettings&)>& change);

    // The sender slots.
    KeyClickSlot& keyClicks() { return keyClicks_; }
    SettingsSlot& settingsChanges() { return settingsChanges_; }
    UpdateRequestSlot& updateRequests() { return updateRequests_; }

    ports::EventSink& events() { return events_; }

    firmware::UpdateStateHolder& updateState() { return updateState_; }

private:
    ports::EventSink& events_;

    mutable std::mutex settingsMutex_;
    DeviceSettings settings_;

    mutable std::mutex stateMutex_;
    device::DeviceState state_;
    std::vector<device::DeviceStateListener*> listeners_;  // guarded by stateMutex_

    firmware::UpdateStateHolder updateState_;  // behind its own mutex

    KeyClickSlot keyClicks_;
    SettingsSlot settingsChanges_;
    UpdateRequestSlot updateRequests_;
};

// The Info line "Kestrov status: ..." for a status.
std::string statusLine(const device::Status& status);
void logStatus(const device::Status& status);

}  // namespace kc::ble
