#include "keyclicks/hook_state.h"

#include <utility>

namespace kc::keyclicks {

namespace {

std::string_view reasonName(ports::KeyboardProblem reason) {
    switch (reason) {
        case ports::KeyboardProblem::None: return "";
        case ports::KeyboardProblem::Access: return "access";
        case ports::KeyboardProblem::Stalled: return "stalled";
        case ports::KeyboardProblem::VirtualKeyboard: return "virtualKeyboard";
        case ports::KeyboardProblem::NoVirtualKeyboard: return "noVirtualKeyboard";
        case ports::KeyboardProblem::System: return "system";
        case ports::KeyboardProblem::Session: return "session";
    }
    return "system";
}

}  // namespace

json::Ordered toJson(const HookState& state) {
    json::Ordered out = json::Ordered::object();
    out["hookInstalled"] = state.hookInstalled;
    out["problem"] = state.problem;
    out["reason"] = std::string(reasonName(state.reason));
    return out;
}

void HookStatus::set(const HookState& state) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == state) return;
        state_ = state;
    }
    // Emitted after the lock is released, so a listener may call get() without a deadlock.
    events_.emitAll(kHookStateEvent, toJson(state));
}

HookState HookStatus::get() const {
    // Returns a copy, which stays consistent while the next state is written.
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace kc::keyclicks
