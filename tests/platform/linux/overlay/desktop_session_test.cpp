/*
 * Checks, from a table of session clues, whether the pointer can be followed everywhere or only
 * over X11 windows. No display is needed, since the clues are passed in as plain values.
 */
#include <gtest/gtest.h>

#include "platform/linux/overlay/desktop_session.h"

namespace kc::platform::linux_desktop {
namespace {

using ports::PointerTracking;

// Connected to an X server, that server alone says whether it is XWayland;
// the environment, which may be left over from another session, speaks only
// without one.
TEST(DesktopSessionTest, TheXServerDecidesWhetherThePointerIsKnownEverywhere) {
    struct Case {
        const char* name = nullptr;
        SessionClues clues;
        PointerTracking expected = PointerTracking::Everywhere;
    };
    // The clues are, in order: connected to an X server, that server is XWayland, the value of
    // WAYLAND_DISPLAY, the session type. For example, {true, false, "wayland-0", "wayland"} gives
    // Everywhere, but with the first value false either string alone is enough for X11WindowsOnly.
    const Case cases[] = {
        {"plain X11", {true, false, "", "x11"}, PointerTracking::Everywhere},
        {"plain X11, a stale WAYLAND_DISPLAY", {true, false, "wayland-0", ""}, PointerTracking::Everywhere},
        {"plain X11, a stale session type", {true, false, "", "wayland"}, PointerTracking::Everywhere},
        {"plain X11, both stale", {true, false, "wayland-0", "wayland"}, PointerTracking::Everywhere},
        {"the server is XWayland", {true, true, "", ""}, PointerTracking::X11WindowsOnly},
        {"the server is XWayland, the session says x11", {true, true, "", "x11"}, PointerTracking::X11WindowsOnly},
        {"no X server, nothing known", {false, false, "", ""}, PointerTracking::Everywhere},
        {"no X server, a tty session type", {false, false, "", "tty"}, PointerTracking::Everywhere},
        {"no X server, WAYLAND_DISPLAY set", {false, false, "wayland-0", ""}, PointerTracking::X11WindowsOnly},
        {"no X server, XDG_SESSION_TYPE wayland", {false, false, "", "wayland"}, PointerTracking::X11WindowsOnly},
    };
    for (const Case& c : cases) EXPECT_EQ(pointerTrackingFor(c.clues), c.expected) << c.name;
}

}  // namespace
}  // namespace kc::platform::linux_desktop
