#pragma once
// Whether the keyboards are really taken over, and if not, why not: what the
// page shows beside the Key clicks switch.
#include <mutex>
#include <string>

#include "json/write.h"
#include "ports/events.h"
#include "ports/keyboard.h"

namespace kc::keyclicks {

struct HookState {
    bool hookInstalled = false;
    // What kind of obstacle, and the system's words for it; None and empty
    // when nothing is wrong.
    ports::KeyboardProblem reason = ports::KeyboardProblem::None;
    std::string problem;
    bool operator==(const HookState&) const = default;
};

json::Ordered toJson(const HookState& state);

inline constexpr std::string_view kHookStateEvent = "key_clicks:state";

// Written by the Key clicks thread, read by the pages; only a real change is
// announced.
class HookStatus {
public:
    explicit HookStatus(ports::EventSink& events) : events_(events) {}

    void set(const HookState& state);
    HookState get() const;

private:
    ports::EventSink& events_;
    mutable std::mutex mutex_;
    HookState state_;
};

}  // namespace kc::keyclicks
