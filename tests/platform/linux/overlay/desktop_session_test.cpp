#include <gtest/gtest.h>

#include "platform/linux/overlay/desktop_session.h"

namespace kc::platform::linux_desktop {
namespace {

using ports::PointerTracking;

TEST(DesktopSessionTest, AnyWaylandClueMeansThePointerIsKnownOverX11WindowsOnly) {
    struct Case {
        const char* name = nullptr;
        SessionClues clues;
        PointerTracking expected = PointerTracking::Everywhere;
    };
    const Case cases[] = {
        {"plain X11", {false, "", "x11"}, PointerTracking::Everywhere},
        {"nothing known", {false, "", ""}, PointerTracking::Everywhere},
        {"a tty session type", {false, "", "tty"}, PointerTracking::Everywhere},
        {"the server is XWayland", {true, "", ""}, PointerTracking::X11WindowsOnly},
        {"the server is XWayland, the session says x11", {true, "", "x11"}, PointerTracking::X11WindowsOnly},
        {"WAYLAND_DISPLAY set", {false, "wayland-0", ""}, PointerTracking::X11WindowsOnly},
        {"XDG_SESSION_TYPE wayland", {false, "", "wayland"}, PointerTracking::X11WindowsOnly},
    };
    for (const Case& c : cases) EXPECT_EQ(pointerTrackingFor(c.clues), c.expected) << c.name;
}

}  // namespace
}  // namespace kc::platform::linux_desktop
