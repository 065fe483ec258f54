#pragma once
// Whether the labels can follow the pointer everywhere. The app draws its
// windows through GDK's X11 backend; on a Wayland session that is XWayland,
// which knows the pointer only while it is over an X11 window.
#include <gdk/gdk.h>

#include <functional>
#include <string>

#include "ports/overlay_window.h"

namespace kc::platform::linux_desktop {

struct SessionClues {
    bool x11Server = false;       // connected to an X server, which then decides
    bool xwaylandServer = false;  // the X server says it is XWayland
    std::string waylandDisplay;   // WAYLAND_DISPLAY
    std::string sessionType;      // XDG_SESSION_TYPE
};

ports::PointerTracking pointerTrackingFor(const SessionClues& clues);

using Environment = std::function<std::string(const char* name)>;

// Main thread; reads the process's environment unless given another.
SessionClues readSessionClues(GdkDisplay* display, const Environment& environment = {});

// Newer XWayland servers have an extension of their own; older ones are
// known by the names of their outputs.
bool isXWayland(GdkDisplay* display);

// On XWayland, away from its windows the pointer reads where it last left them.
bool pointerOverX11Window(GdkDisplay* display);

}  // namespace kc::platform::linux_desktop
