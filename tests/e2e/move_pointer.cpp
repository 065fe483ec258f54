// Moves the pointer through XTest, as an input device would. A warp
// (xdotool's way) asks XWayland to move a Wayland pointer, which a headless
// compositor without a seat doesn't have.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <x> <y>\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int x = static_cast<int>(std::strtol(argv[1], nullptr, 10));
    const int y = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
