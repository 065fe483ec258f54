#pragma once
// On-screen feedback: the one holder the rest of the program talks to. It
// takes labels from Key clicks and the device link, follows the device's
// modes and the settings, and runs the feedback thread once feedback is on.
#include <atomic>
#include <memory>
#include <thread>

#include "common/clock.h"
#include "device/device_state.h"
#include "feedback/feedback_kind.h"
#include "feedback/feedback_loop.h"
#include "feedback/feedback_state.h"
#include "ports/events.h"
#include "ports/overlay_window.h"
#include "ports/thread_starter.h"

namespace kc::feedback {

class Feedback final : public FeedbackShower, public device::DeviceStateListener {
public:
    explicit Feedback(ports::EventSink& events);
    Feedback(ports::EventSink& events, Clock& clock);
    // Stops and joins the feedback thread.
    ~Feedback() override;
    Feedback(const Feedback&) = delete;
    Feedback& operator=(const Feedback&) = delete;

    // The desktop's label window and thread names; without this the thread
    // runs with no window. Call before the settings are first applied; both
    // must outlive this object.
    void attach(ports::OverlayWindow& window, ports::ThreadStarter& threads);

    void showFeedback(FeedbackKind kind, std::string text) override;
    void updateModes(const device::DeviceState& state);
    void deviceStateChanged(const device::DeviceState& state) override { updateModes(state); }
    void applyFeedback(bool enabled, std::uint32_t feedbackMs);
    FeedbackView view() const { return state_.lastView(); }
    // Main thread only, as the window's own answer.
    ports::PointerTracking pointerTracking() const { return window_->pointerTracking(); }

private:
    void startThread();

    std::unique_ptr<Clock> ownClock_;
    Clock& clock_;
    ports::EventSink& events_;
    ports::NoOverlayWindow noWindow_;
    ports::PlainThreadStarter plainThreads_;
    ports::OverlayWindow* window_ = &noWindow_;
    ports::ThreadStarter* threads_ = &plainThreads_;
    FeedbackState state_;
    std::unique_ptr<FeedbackLoop> loop_;
    std::atomic<bool> started_{false};
    std::thread thread_;
};

inline constexpr const char* kFeedbackThreadName = "feedback";

}  // namespace kc::feedback
