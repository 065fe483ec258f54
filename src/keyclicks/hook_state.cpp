#include "keyclicks/hook_state.h"

#include <utility>

namespace kc::keyclicks {

json::Ordered toJson(const HookState& state) {
    json::Ordered out = json::Ordered::object();
    out["hookInstalled"] = state.hookInstalled;
    out["problem"] = state.problem;
    return out;
}

void HookStatus::set(const HookState& state) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == state) return;
        state_ = state;
    }
    events_.emitAll(kHookStateEvent, toJson(state));
}

HookState HookStatus::get() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace kc::keyclicks
