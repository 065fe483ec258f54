/*
 * Keeps a copy of each event handed to the sink, under a mutex, so a test can read them back in
 * order of arrival even when another thread emits.
 */
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "ports/events.h"

namespace kc::testing {

struct EmittedEvent {
    std::string name;
    std::string payload;  // compact JSON
    std::string window;   // empty for all windows
};

class RecordingEvents final : public ports::EventSink {
public:
    void emit(std::string_view event, const json::Ordered& payload, const ports::EventTarget& target) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), json::compact(payload), target.windowLabel.value_or("")});
    }
    // Returns a copy, so the caller can walk it while emits go on.
    std::vector<EmittedEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<EmittedEvent> events_;
};

}  // namespace kc::testing
