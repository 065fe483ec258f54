#include "feedback/placement.h"

namespace kc::feedback {

Placement place(const ports::ScreenReading& r) {
    // Both offsets scale with the horizontal DPI: pixels are square.
    const int dx = r.dpi * 20 / 96;
    const int dy = r.dpi * 24 / 96;
    const int w = r.window.width;
    const int h = r.window.height;

    Placement out;
    if (!r.pointerKnown) {
        // A stale pointer would put the labels where the user no longer
        // looks; a fixed corner they learn to glance at is better.
        out.topLeft = {r.workArea.right() - dx - w, r.workArea.bottom() - dy - h};
        out.left = true;
        out.up = true;
        return out;
    }
    out.topLeft.x = r.pointer.x + dx;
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
