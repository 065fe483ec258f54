#include "platform/linux/overlay/desktop_session.h"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <string_view>

namespace kc::platform::linux_desktop {

namespace {

std::string processEnvironment(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): the program never sets it
    return value ? value : "";
}

}  // namespace

ports::PointerTracking pointerTrackingFor(const SessionClues& clues) {
    // The environment may be left over from another session (a terminal
    // started under Wayland, then an X11 login): the X server knows better.
    const bool wayland =
        clues.x11Server ? clues.xwaylandServer : !clues.waylandDisplay.empty() || clues.sessionType == "wayland";
    return wayland ? ports::PointerTracking::X11WindowsOnly : ports::PointerTracking::Everywhere;
}

SessionClues readSessionClues(GdkDisplay* display, const Environment& environment) {
    const Environment read = environment ? environment : Environment(processEnvironment);
    return {.x11Server = display && GDK_IS_X11_DISPLAY(display),
            .xwaylandServer = display && isXWayland(display),
            .waylandDisplay = read("WAYLAND_DISPLAY"),
            .sessionType = read("XDG_SESSION_TYPE")};
}

bool isXWayland(GdkDisplay* display) {
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(gdk_x11_display_get_xdisplay(display), "XWAYLAND", &opcode, &event, &error)) return true;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        const char* model = gdk_monitor_get_model(gdk_display_get_monitor(display, i));
        if (model && std::string_view(model).starts_with("XWAYLAND")) return true;
    }
    return false;
}

bool pointerOverX11Window(GdkDisplay* display) {
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x0 = 0, y0 = 0;
    unsigned int buttons = 0;
    // False when the pointer is on another screen of the server.
    if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY, &x0, &y0, &buttons)) return false;
    if (child == None) return false;
    // GNOME Shell keeps a window of its own under all others, over the whole
    // screen: being over it says nothing of where the pointer is.
    char* name = nullptr;
    const bool guard = XFetchName(x, child, &name) && name && std::string_view(name) == "mutter guard window";
    if (name) XFree(name);
    return !guard;
}

}  // namespace kc::platform::linux_desktop
