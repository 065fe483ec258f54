// Follows one X11 window's map state and position as the X server reports
// them, so a test sees a window that was shown only briefly, however late
// it looks. Prints "ready <mapped> <x> <y>" once it listens, then one line
// per change: "map", "unmap" or "move <x> <y>" (relative to the root window
// when no window manager reparents it).
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <window id>\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    Window window = std::strtoul(argv[1], nullptr, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XSync(display, False);
    // Read after listening starts: a change in between shows up as an event too.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    std::printf("ready %d %d %d\n", attributes.map_state != IsUnmapped, attributes.x, attributes.y);
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
            case MapNotify: std::printf("map\n"); break;
            case UnmapNotify: std::printf("unmap\n"); break;
            case ConfigureNotify: std::printf("move %d %d\n", event.xconfigure.x, event.xconfigure.y); break;
            case DestroyNotify: return 0;
            default: continue;
        }
        if (std::fflush(stdout) != 0) return 0;
    }
}
