/*
 * Runs the feedback thread: it builds the window, then repeats passes until the state is stopped.
 * Each pass takes labels from the state, positions the window, and emits the view only when
 * publish() finds it changed. Without a window the passes still run and emit, with the default
 * sides.
 */
#include "feedback/feedback_loop.h"

#include "log/log.h"

namespace kc::feedback {

void FeedbackLoop::createWindow() {
    ports::OverlaySetup setup = window_.create();
    if (setup.ownerError)
        log::warn(log::target::feedbackWindow,
                  "feedback: no owner window (" + *setup.ownerError + "), the labels may show in Alt+Tab");
    if (setup.windowError) {
        log::error(log::target::feedback, "can't create the On-screen feedback window: " + *setup.windowError);
        return;
    }
    if (setup.clickThroughError)
        log::warn(log::target::feedback, "feedback window doesn't let clicks through: " + *setup.clickThroughError);
    hasWindow_ = true;
    log::info(log::target::feedback, "on-screen feedback: window ready");
}

Placement FeedbackLoop::position() {
    if (!hasWindow_) return {};
    std::optional<ports::ScreenReading> reading = window_.read();
    if (!reading) return {};
    Placement placement = place(*reading);
    // Runs on each pass with labels, even when the view is unchanged, so the window keeps
    // following the pointer.
    if (placement.topLeft != ports::Point{reading->window.x, reading->window.y}) window_.moveTo(placement.topLeft);
    return placement;
}

bool FeedbackLoop::pass(bool waitWhenIdle) {
    std::optional<Pass> next = state_.nextPass(waitWhenIdle);
    if (!next) return false;

    FeedbackView view{std::move(next->labels)};
    // An emptied view keeps its last sides and leaves the window where it stands.
    if (next->keptSides) {
        std::tie(view.left, view.up) = *next->keptSides;
    } else {
        Placement placement = position();
        view.left = placement.left;
        view.up = placement.up;
    }
    if (state_.publish(view)) {
        if (hasWindow_) window_.showingLabels(!view.labels.empty());
        events_.emit(kFeedbackViewEvent, toJson(view), ports::EventTarget::window(std::string(kOverlayWindow)));
    }
    return true;
}

void FeedbackLoop::run() {
    createWindow();
    while (!state_.stopped()) {
        // With true, pass() sleeps while idle and returns false only once stopped, so this loop
        // never spins.
        if (pass(true)) state_.pause(kPassInterval);
    }
}

}  // namespace kc::feedback
