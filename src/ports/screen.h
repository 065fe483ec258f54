#pragma once
// Screen geometry in physical pixels, as the label window's placement needs it.
namespace kc::ports {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

// One reading taken around the pointer.
struct ScreenReading {
    Point pointer;
    Rect workArea;  // of the monitor nearest to the pointer
    int dpi = 96;   // that monitor's effective DPI
    Rect window;    // the label window as it stands now
    // False where the desktop can't say where the pointer is now; `pointer`
    // is then where it was last seen.
    bool pointerKnown = true;
};

}  // namespace kc::ports
