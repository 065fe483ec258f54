/*
 * Decides each axis on its own, so the window can flip on one and not the other.
 */
#include "feedback/placement.h"

namespace kc::feedback {

Placement place(const ports::ScreenReading& r) {
    // Both offsets scale with the horizontal DPI: pixels are square.
    const int dx = r.dpi * 20 / 96;
    const int dy = r.dpi * 24 / 96;
    const int w = r.window.width;
    const int h = r.window.height;

    Placement out;
    out.topLeft.x = r.pointer.x + dx;
    // Touching the edge still fits. At 96 DPI, pointer x 1800, width 200 and right edge 1920: 1820
    // + 200 is over, so x becomes 1580.
    if (out.topLeft.x + w > r.workArea.right()) {
        out.topLeft.x = r.pointer.x - dx - w;
        out.left = true;
    }
    out.topLeft.y = r.pointer.y + dy;
    if (out.topLeft.y + h > r.workArea.bottom()) {
        out.topLeft.y = r.pointer.y - dy - h;
        out.up = true;
    }
    return out;
}

}  // namespace kc::feedback
