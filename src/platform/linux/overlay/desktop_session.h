#pragma once
// Whether the labels can follow the pointer everywhere. The app draws its
// windows through GDK's X11 backend; on a Wayland session that is XWayland,
// which knows the pointer only while it is over an X11 window.
#include <gdk/gdk.h>

#include <string>

#include "ports/overlay_window.h"

namespace kc::platform::linux_desktop {

struct SessionClues {
    bool xwaylandServer = false;  // the X server says it is XWayland
    std::string waylandDisplay;   // WAYLAND_DISPLAY
    std::string sessionType;      // XDG_SESSION_TYPE
};

ports::PointerTracking pointerTrackingFor(const SessionClues& clues);

// Main thread; reads the environment.
SessionClues readSessionClues(GdkDisplay* display);

// Newer XWayland servers have an extension of their own; older ones are
// known by the names of their outputs.
bool isXWayland(GdkDisplay* display);

// On XWayland, away from its windows the pointer reads where it last left them.
bool pointerOverX11Window(GdkDisplay* display);

}  // namespace kc::platform::linux_desktop
