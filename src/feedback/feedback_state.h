#pragma once
// The labels to show, shared by everything that shows feedback and the
// feedback thread, behind one mutex with its condition variable.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "feedback/feedback_view.h"

namespace kc::feedback {

// One pass of the feedback thread: the labels to show, and, when the view is
// being emptied, the side it stood on (no positioning then).
struct Pass {
    std::vector<FeedbackLabel> labels;
    std::optional<std::pair<bool, bool>> keptSides;  // left, up
};

class FeedbackState {
public:
    explicit FeedbackState(Clock& clock) : clock_(clock) {}

    void show(FeedbackKind kind, std::string text);
    void setModes(bool dragging, bool scrolling);
    void apply(bool enabled, std::uint32_t feedbackMs);
    FeedbackView lastView() const;

    // The feedback thread's side. Empty when stopped, or when there is
    // nothing to show and `waitWhenIdle` is false; otherwise waits, without
    // a timeout, until something changes.
    std::optional<Pass> nextPass(bool waitWhenIdle);
    // Stores the view unless it equals the last one; true when stored.
    bool publish(const FeedbackView& view);
    // The pause between passes while labels show; cut short only by stop().
    void pause(Duration length);
    void stop();
    bool stopped() const;

private:
    struct Transient {
        std::string text;
        std::uint64_t id = 0;
        FeedbackKind kind = FeedbackKind::KeyClick;
        TimePoint deadline;
    };

    Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable stopRequested_;
    bool enabled_ = false;
    Duration duration_ = std::chrono::seconds(1);
    std::optional<Transient> transient_;
    std::uint64_t nextLabelId_ = 100;
    bool dragging_ = false;
    bool scrolling_ = false;
    FeedbackView lastView_;
    bool stopping_ = false;
};

}  // namespace kc::feedback
