/*
 * Tracks eight modifier keys by key code and merges them into Modifiers.
 */
#include "keyclicks/modifier_keys.h"

namespace kc::keyclicks {

void ModifierKeys::update(std::uint16_t keyCode, bool down) {
    switch (keyCode) {
        case 42: down_[LeftShift] = down; break;
        case 54: down_[RightShift] = down; break;
        case 29: down_[LeftCtrl] = down; break;
        case 97: down_[RightCtrl] = down; break;
        case 56: down_[LeftAlt] = down; break;
        case 100: down_[RightAlt] = down; break;
        case 125: down_[LeftMeta] = down; break;
        case 126: down_[RightMeta] = down; break;
        default: break;
    }
}

// Shift, Ctrl and Alt count as held until both sides are up: with 42 and 54 down, releasing 42
// leaves shift true. The values follow the field order of Modifiers.
Modifiers ModifierKeys::held() const {
    return {down_[LeftShift] || down_[RightShift], down_[LeftCtrl] || down_[RightCtrl],
            down_[LeftAlt] || down_[RightAlt], down_[LeftMeta], down_[RightMeta]};
}

}  // namespace kc::keyclicks
