/*
 * Passes messages, modes and settings on to a shared state, which a FeedbackLoop on its own thread
 * works from. attach must come before the first enabling applyFeedback, because starting the
 * thread uses both pointers it stores.
 */
#include "feedback/feedback.h"

#include "log/log.h"

namespace kc::feedback {

// state_ is built from clock_, which refers to *ownClock_, so the members must stay declared in
// that order.
Feedback::Feedback(ports::EventSink& events)
    : ownClock_(std::make_unique<SteadyClock>()), clock_(*ownClock_), events_(events), state_(clock_) {}

Feedback::Feedback(ports::EventSink& events, Clock& clock) : clock_(clock), events_(events), state_(clock_) {}

// Stopping the state and closing the window come before the join, which blocks until run returns.
// The loop uses members of this object, so they can't be destroyed earlier.
Feedback::~Feedback() {
    state_.stop();
    window_->close();
    if (thread_.joinable()) thread_.join();
}

void Feedback::attach(ports::OverlayWindow& window, ports::ThreadStarter& threads) {
    window_ = &window;
    threads_ = &threads;
}

void Feedback::showFeedback(FeedbackKind kind, std::string text) { state_.show(kind, std::move(text)); }

void Feedback::updateModes(const device::DeviceState& device) {
    const bool live = device.connection == device::ConnectionState::Connected && device.status.has_value();
    // live is tested first, so an absent status is never dereferenced; losing the connection turns
    // both modes off.
    state_.setModes(live && device.status->drag, live && device.status->scroll);
}

void Feedback::applyFeedback(bool enabled, std::uint32_t feedbackMs) {
    state_.apply(enabled, feedbackMs);
    // exchange is reached only when enabled, so the thread starts at the first enabling call and
    // not again at later ones.
    if (enabled && !started_.exchange(true)) startThread();
}

void Feedback::startThread() {
    loop_ = std::make_unique<FeedbackLoop>(state_, *window_, events_);
    // The lambda holds a plain pointer; loop_ keeps the object alive until the destructor has
    // joined the thread.
    Result<std::thread> started = threads_->start(kFeedbackThreadName, [loop = loop_.get()] { loop->run(); });
    if (!started) {
        log::error(log::target::feedback, "can't start On-screen feedback: " + started.error().message);
        return;
    }
    thread_ = std::move(started).value();
}

}  // namespace kc::feedback
