#pragma once
// What a recognised chord does: hand its command to the device link, log it
// and show its label; and when the Kestrov is ready for key clicks at all.
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "device/device_state.h"
#include "feedback/feedback_kind.h"
#include "keyclicks/key_clicks_flags.h"

namespace kc::keyclicks {

// The device link's way in: queues the command without waiting and tells
// whether the connection loop took it.
using KeyClickSink = std::function<bool(std::string_view command)>;

// The label a sent command shows; drag and scroll have none because their
// modes show labels of their own.
std::optional<std::string_view> feedbackLabel(std::string_view command);

class ClickActions final : public device::DeviceStateListener {
public:
    // `readinessChanged` tells the Key clicks thread to take or let go of the keyboards.
    ClickActions(KeyClicksFlags& flags, feedback::FeedbackShower& feedback, std::function<void()> readinessChanged = {})
        : flags_(flags), feedback_(feedback), readinessChanged_(std::move(readinessChanged)) {}

    // On the Key clicks thread, for each recognised chord.
    void sendClick(std::string_view command);
    // From the device link: a sink when a connection takes commands, nothing when it ends.
    void setKeyClickSink(KeyClickSink sink);
    void updateReadiness(const device::DeviceState& state);

    void deviceStateChanged(const device::DeviceState& state) override { updateReadiness(state); }

private:
    KeyClicksFlags& flags_;
    feedback::FeedbackShower& feedback_;
    std::function<void()> readinessChanged_;
    std::mutex sinkMutex_;
    KeyClickSink sink_;
};

}  // namespace kc::keyclicks
