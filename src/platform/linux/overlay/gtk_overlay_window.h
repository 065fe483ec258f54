#pragma once
// The label window on X11: an undecorated, transparent pop-up that stays on
// top, never takes the focus, stays out of taskbars, pagers and window
// switchers, and lets every click through to the window below.
#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/linux/glib_task_runner.h"
#include "platform/linux/overlay/compositor_pointer.h"
#include "ports/overlay_window.h"

namespace kc::platform::linux_desktop {

// Builds the widget the window shows (the overlay page's web view). Runs on
// the main thread; the window takes the widget's floating reference.
using OverlayViewFactory = std::function<Result<GtkWidget*>()>;

inline constexpr int kOverlayWidth = 340;
inline constexpr int kOverlayHeight = 96;
inline constexpr const char* kOverlayTitle = "Kestrov Companion feedback";

class GtkOverlayWindow final : public ports::OverlayWindow {
public:
    explicit GtkOverlayWindow(OverlayViewFactory makeView) : makeView_(std::move(makeView)) {}
    // On the main thread, once the feedback thread no longer needs the window.
    ~GtkOverlayWindow() override;
    GtkOverlayWindow(const GtkOverlayWindow&) = delete;
    GtkOverlayWindow& operator=(const GtkOverlayWindow&) = delete;

    // These three are for the feedback thread, never the main thread.
    ports::OverlaySetup create() override;
    std::optional<ports::ScreenReading> read() override;
    void moveTo(ports::Point topLeft) override;
    void showingLabels(bool any) override;
    void close() override { calls_.close(); }
    ports::PointerTracking pointerTracking() override;

    // Main thread only; null until created.
    GtkWidget* window() const { return window_; }

private:
    ports::OverlaySetup build();
    std::optional<ports::ScreenReading> readOnMain();
    static gboolean settle(gpointer self);
    void renewPageSurface();
    void takeOffScreen();

    OverlayViewFactory makeView_;
    GlibTaskRunner calls_;
    GtkWidget* window_ = nullptr;
    // Main thread; asked of the display once.
    std::optional<ports::PointerTracking> tracking_;
    // On a Wayland session: what the compositor tells of the pointer.
    std::optional<CompositorPointer> compositor_;
    // Main thread: what the last view held, and the timers that clear the
    // page once the view has settled and take an empty window away.
    bool anyLabels_ = false;
    guint settling_ = 0;
    guint leaving_ = 0;
    bool pageTrimmed_ = false;
};

}  // namespace kc::platform::linux_desktop
