#pragma once
// Where the label window goes beside the pointer: below and to the right,
// flipped at the work area's right and bottom edges. Where the pointer is
// unknown, the labels sit in the bottom-right corner of the work area of the
// monitor it was last seen on, as far from the edges as they would be from
// the pointer.
#include "ports/screen.h"

namespace kc::feedback {

struct Placement {
    ports::Point topLeft;
    bool left = false;
    bool up = false;
    bool operator==(const Placement&) const = default;
};

Placement place(const ports::ScreenReading& reading);

}  // namespace kc::feedback
