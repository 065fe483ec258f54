#pragma once
// The feedback thread's work: build the label window, then place it beside
// the pointer and publish the view while labels show.
#include "feedback/feedback_state.h"
#include "feedback/placement.h"
#include "ports/events.h"
#include "ports/overlay_window.h"

namespace kc::feedback {

inline constexpr Milliseconds kPassInterval{15};

class FeedbackLoop {
public:
    FeedbackLoop(FeedbackState& state, ports::OverlayWindow& window, ports::EventSink& events)
        : state_(state), window_(window), events_(events) {}

    void createWindow();
    // One pass. False when there was nothing to do: stopped, or idle with
    // `waitWhenIdle` false.
    bool pass(bool waitWhenIdle);
    // The thread body; returns once the state is stopped.
    void run();

private:
    Placement position();

    FeedbackState& state_;
    ports::OverlayWindow& window_;
    ports::EventSink& events_;
    bool hasWindow_ = false;
};

}  // namespace kc::feedback
