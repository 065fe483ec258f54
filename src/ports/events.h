#pragma once
// Events from the native side to the pages: to every window that exists, or
// to the one window with a label. Emitting never waits for a page.
#include <optional>
#include <string>
#include <string_view>

#include "json/write.h"

namespace kc::ports {

struct EventTarget {
    std::optional<std::string> windowLabel;  // empty: all windows

    static EventTarget all() { return {}; }
    static EventTarget window(std::string label) { return {std::move(label)}; }
};

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const json::Ordered& payload, const EventTarget& target) = 0;
    void emitAll(std::string_view event, const json::Ordered& payload) { emit(event, payload, EventTarget::all()); }
};

// Until a window exists, events have nowhere to go.
class NoEvents final : public EventSink {
public:
    void emit(std::string_view, const json::Ordered&, const EventTarget&) override {}
};

}  // namespace kc::ports
