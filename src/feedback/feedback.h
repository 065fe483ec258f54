#pragma once
// On-screen feedback: the one holder the rest of the program talks to. It
// takes labels from Key clicks and the device link, follows the device's
// modes and the settings, and runs the feedback thread once feedback is on.
#include <atomic>
#include <memory>
#include <thread>

#include "ble/device_state.h"
#include "common/clock.h"
#include "feedback/feedback_kind.h"
#include "feedback/feedback_loop.h"
#include "feedback/feedback_state.h"
#include "platform/events.h"
#include "platform/overlay_window.h"
#include "platform/thread_starter.h"

namespace kc::feedback {

class Feedback final : public FeedbackShower, public ble::DeviceStateListener {
public:
    explicit Feedback(platform::EventSink& events);
    Feedback(platform::EventSink& events, Clock& clock);
    // Stops and joins the feedback thread.
    ~Feedback() override;
    Feedback(const Feedback&) = delete;
    Feedback& operator=(const Feedback&) = delete;

    // The desktop's label window and thread names; without this the thread
    // runs with no window. Call before the settings are first applied; both
    // must outlive this object.
    void attach(platform::OverlayWindow& window, platform::ThreadStarter& threads);

    void showFeedback(FeedbackKind kind, std::string text) override;
    void updateModes(const ble::DeviceState& state);
    void deviceStateChanged(const ble::DeviceState& state) override { updateModes(state); }
    void applyFeedback(bool enabled, std::uint32_t feedbackMs);
    FeedbackView view() const { return state_.lastView(); }

private:
    void startThread();

    std::unique_ptr<Clock> ownClock_;
    Clock& clock_;
    platform::EventSink& events_;
    platform::NoOverlayWindow noWindow_;
    platform::PlainThreadStarter plainThreads_;
    platform::OverlayWindow* window_ = &noWindow_;
    platform::ThreadStarter* threads_ = &plainThreads_;
    FeedbackState state_;
    std::unique_ptr<FeedbackLoop> loop_;
    std::atomic<bool> started_{false};
    std::thread thread_;
};

inline constexpr const char* kFeedbackThreadName = "feedback";

}  // namespace kc::feedback
