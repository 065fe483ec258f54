/*
 * Merges the mode labels and one transient label into passes for the feedback thread. Callers
 * change the inputs under the mutex and notify; the thread goes through nextPass(), publish() and
 * pause() in turn. An emptied pass must be published, or nextPass() would return it again instead
 * of sleeping.
 */
#include "feedback/feedback_state.h"

#include <algorithm>

#include "settings/settings.h"

namespace kc::feedback {

void FeedbackState::show(FeedbackKind kind, std::string text) {
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    std::uint64_t id = nextLabelId_++;
    // Replaces a transient label still showing; there is no queue. The fresh id makes the view
    // differ even when the text is the same, so it is published again.
    transient_ = Transient{std::move(text), id, kind, clock_.now() + duration_};
    changed_.notify_all();
}

void FeedbackState::setModes(bool dragging, bool scrolling) {
    std::lock_guard lock(mutex_);
    if (dragging == dragging_ && scrolling == scrolling_) return;
    dragging_ = dragging;
    scrolling_ = scrolling;
    changed_.notify_all();
}

void FeedbackState::apply(bool enabled, std::uint32_t feedbackMs) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    // Counts for later labels only; one already showing keeps its deadline.
    duration_ = Milliseconds(std::clamp(feedbackMs, settings::kFeedbackMinMs, settings::kFeedbackMaxMs));
    if (!enabled) transient_.reset();
    changed_.notify_all();
}

FeedbackView FeedbackState::lastView() const {
    std::lock_guard lock(mutex_);
    return lastView_;
}

std::optional<Pass> FeedbackState::nextPass(bool waitWhenIdle) {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (transient_ && clock_.now() >= transient_->deadline) transient_.reset();

        Pass pass;
        if (enabled_) {
            if (dragging_) pass.labels.push_back({kDraggingId, FeedbackKind::Mode, "Dragging"});
            if (scrolling_) pass.labels.push_back({kScrollingId, FeedbackKind::Mode, "Scrolling"});
            if (transient_) pass.labels.push_back({transient_->id, transient_->kind, transient_->text});
        }
        if (!pass.labels.empty()) return pass;
        if (!lastView_.labels.empty()) {
            pass.keptSides = std::pair{lastView_.left, lastView_.up};
            return pass;
        }
        if (!waitWhenIdle) return std::nullopt;
        // No timeout is needed: no transient is left here to expire, since apply() clears it on
        // disabling and show() adds none while disabled.
        changed_.wait(lock);
    }
    return std::nullopt;
}

bool FeedbackState::publish(const FeedbackView& view) {
    std::lock_guard lock(mutex_);
    if (view == lastView_) return false;
    lastView_ = view;
    return true;
}

void FeedbackState::pause(Duration length) {
    std::unique_lock lock(mutex_);
    // The loop absorbs early wakes, so only the time or stop() ends the pause.
    const TimePoint until = clock_.now() + length;
    while (!stopping_ && clock_.now() < until) clock_.waitUntil(stopRequested_, lock, until);
}

void FeedbackState::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    stopRequested_.notify_all();
}

bool FeedbackState::stopped() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

}  // namespace kc::feedback
