/*
 * Holds scripts under a lock until they are taken as one batch, with a bound on the droppable ones
 * alone. take resets both counters along with the queue, so each drop is reported once.
 */
#include "bridge/page_outbox.h"

#include <algorithm>

#include "log/log.h"

namespace kc::bridge {

bool PageOutbox::put(Script script) {
    std::lock_guard lock(mutex_);
    if (script.droppable) {
        // With a bound of 2 and droppable A and B waiting, C evicts A: the count falls to 1, then
        // returns to 2.
        if (droppableWaiting_ >= mostDroppable_) {
            auto oldest = std::find_if(waiting_.begin(), waiting_.end(), [](const Script& s) { return s.droppable; });
            if (oldest != waiting_.end()) {
                waiting_.erase(oldest);
                --droppableWaiting_;
                ++dropped_;
            }
        }
        ++droppableWaiting_;
    }
    // Read after the eviction, so a script that replaces the only one waiting also returns true.
    const bool wasEmpty = waiting_.empty();
    waiting_.push_back(std::move(script));
    return wasEmpty;
}

PageOutbox::Taken PageOutbox::take() {
    std::lock_guard lock(mutex_);
    Taken taken{{std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end())}, dropped_};
    waiting_.clear();
    droppableWaiting_ = 0;
    dropped_ = 0;
    return taken;
}

std::vector<PageOutbox::Script> takeForPages(PageOutbox& outbox) {
    PageOutbox::Taken taken = outbox.take();
    if (taken.dropped)
        log::warn(log::target::app,
                  "the window falls behind Kestrov's events: dropped the oldest " + std::to_string(taken.dropped));
    return std::move(taken.scripts);
}

}  // namespace kc::bridge
