#pragma once
// Where the label window goes beside the pointer: below and to the right,
// flipped at the work area's right and bottom edges.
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
