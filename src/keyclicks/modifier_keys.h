#pragma once
// The modifiers the system holds, followed from the key events that reach it.
#include <bitset>
#include <cstdint>

#include "keyclicks/chord_machine.h"

namespace kc::keyclicks {

class ModifierKeys {
public:
    void update(std::uint16_t keyCode, bool down);
    Modifiers held() const;

private:
    enum Slot { LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt, LeftMeta, RightMeta, Count };
    std::bitset<Count> down_;
};

}  // namespace kc::keyclicks
