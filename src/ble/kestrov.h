#pragma once
// The device-link holder: the device's settings, its state and the update
// record, each behind its own lock, and the ways into the running link.
// No two of its locks are ever held together, and none is held while
// listeners run or events go out.
#include <functional>
#include <mutex>
#include <vector>

#include "ble/device_settings.h"
#include "ble/device_state.h"
#include "ble/sender_slots.h"
#include "platform/events.h"

namespace kc::ble {

class Kestrov {
public:
    Kestrov();
    explicit Kestrov(platform::EventSink& events);
    Kestrov(const Kestrov&) = delete;
    Kestrov& operator=(const Kestrov&) = delete;

    // Told of every announced change, in registration order, before
    // "kestrov:state" goes out. Register before the link starts.
    void addStateListener(DeviceStateListener& listener);

    DeviceState state() const;
    // Applies `change`; a real change reaches the listeners and the pages.
    void modify(const std::function<void(DeviceState&)>& change);
    // Back to the searching form, and the settings back to unavailable.
    void reset();

    DeviceSettings settings() const;
    // A real change goes out as "kestrov:settings".
    void modifySettings(const std::function<void(DeviceSettings&)>& change);

    // The sender slots.
    KeyClickSlot& keyClicks() { return keyClicks_; }
    SettingsSlot& settingsChanges() { return settingsChanges_; }
    UpdateRequestSlot& updateRequests() { return updateRequests_; }

    platform::EventSink& events() { return events_; }

private:
    platform::EventSink& events_;

    mutable std::mutex settingsMutex_;
    DeviceSettings settings_;

    mutable std::mutex stateMutex_;
    DeviceState state_;
    std::vector<DeviceStateListener*> listeners_;  // guarded by stateMutex_

    // Update state: the firmware module's `UpdateState` goes here, behind its
    // own mutex like the two parts above.

    KeyClickSlot keyClicks_;
    SettingsSlot settingsChanges_;
    UpdateRequestSlot updateRequests_;
};

// The Info line "Kestrov status: ..." for a status.
std::string statusLine(const ble::Status& status);
void logStatus(const ble::Status& status);

}  // namespace kc::ble
