#pragma once
// The native label window, driven from the feedback thread. Implementations
// do their window work on the UI thread and wait for it.
#include <optional>
#include <string>

#include "ports/screen.h"

namespace kc::ports {

// What went wrong while building the window; each field is one failure text.
struct OverlaySetup {
    std::optional<std::string> ownerError{};         // no hidden owner; only where the platform needs one
    std::optional<std::string> windowError{};        // no window at all
    std::optional<std::string> clickThroughError{};  // the window catches clicks
};

// How much of the desktop the labels can follow the pointer over.
enum class PointerTracking {
    Everywhere,
    // A Wayland session seen through XWayland: the pointer is known only
    // while it is over an X11 window.
    X11WindowsOnly,
    // A Wayland session whose compositor tells the app where the pointer is
    // (our GNOME Shell extension or KWin script).
    FromCompositor,
};

class OverlayWindow {
public:
    virtual ~OverlayWindow() = default;
    virtual OverlaySetup create() = 0;
    // Empty when any of the readings fails.
    virtual std::optional<ScreenReading> read() = 0;
    // Does not wait for the move to happen.
    virtual void moveTo(Point topLeft) = 0;
    // Told each time the published view changes, and whether it holds any
    // label; does not wait.
    virtual void showingLabels(bool) {}
    // Main thread only.
    virtual PointerTracking pointerTracking() { return PointerTracking::Everywhere; }
    // Releases a feedback thread blocked on the UI thread; later calls fail at once.
    virtual void close() = 0;
};

// Where there is no desktop to show labels on.
class NoOverlayWindow final : public OverlayWindow {
public:
    OverlaySetup create() override { return {.windowError = "there is no desktop to show it on"}; }
    std::optional<ScreenReading> read() override { return std::nullopt; }
    void moveTo(Point) override {}
    void close() override {}
};

}  // namespace kc::ports
