// The real label window on a real X server (run by ctest under xvfb-run).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "feedback/feedback_loop.h"
#include "platform/linux/overlay/desktop_session.h"
#include "platform/linux/overlay/gtk_overlay_window.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

// Last: Xlib's macros (Status, None, Bool) clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

namespace kc::platform::linux_desktop {
namespace {

bool gtkReady() {
    static const bool ready = [] {
        // They move the pointer and click: never on someone's desktop.
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no test sets the environment
        if (!std::getenv("DISPLAY") || !std::getenv("KESTROV_PRIVATE_X")) return false;
        gdk_set_allowed_backends("x11");
        return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    return ready;
}

// Runs `work` on another thread, as the feedback thread would, while this
// (main) thread turns GTK's loop.
template <class F>
auto offMain(F work) {
    auto result = std::async(std::launch::async, std::move(work));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, FALSE);
    return result.get();
}

// Lets the X server and GTK settle: events out, replies in.
void settle(Display* x) {
    for (int i = 0; i < 3; ++i) {
        XSync(x, False);
        while (g_main_context_iteration(nullptr, FALSE)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The real window as the feedback thread sees it, keeping its last reading:
// the window's height changes by a pixel once labels change, so a test
// places against the height the pass itself read.
class ReadingKept final : public ports::OverlayWindow {
public:
    explicit ReadingKept(ports::OverlayWindow& window) : window_(window) {}
    ports::OverlaySetup create() override { return window_.create(); }
    std::optional<ports::ScreenReading> read() override {
        std::optional<ports::ScreenReading> reading = window_.read();
        std::lock_guard lock(mutex_);
        last_ = reading;
        return reading;
    }
    void moveTo(ports::Point topLeft) override { window_.moveTo(topLeft); }
    void showingLabels(bool any) override { window_.showingLabels(any); }
    ports::PointerTracking pointerTracking() override { return window_.pointerTracking(); }
    void close() override { window_.close(); }
    std::optional<ports::ScreenReading> last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    ports::OverlayWindow& window_;
    std::mutex mutex_;
    std::optional<ports::ScreenReading> last_;
};

class OverlayX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtkReady()) GTEST_SKIP() << "needs a private X server (tests/platform/linux/overlay/on_xvfb.sh)";
        x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        screenWidth = DisplayWidth(x, DefaultScreen(x));
        screenHeight = DisplayHeight(x, DefaultScreen(x));
        overlay.emplace([]() -> Result<GtkWidget*> { return gtk_drawing_area_new(); });
    }
    void TearDown() override {
        if (overlay) {
            loop.reset();
            kept.reset();
            overlay.reset();
            settle(x);
        }
    }

    // Only the lines the X server gives cause for, then the window's.
    virtual std::vector<std::string> expectedSetupLog() {
        return {"[INFO][kestrov_companion_lib::feedback] on-screen feedback: window ready"};
    }
    void createOverlay() {
        testing::LogCapture log;
        kept.emplace(*overlay);
        loop.emplace(state, *kept, events);
        offMain([this] {
            loop->createWindow();
            return true;
        });
        EXPECT_EQ(log.lines(), expectedSetupLog());
        settle(x);
        ASSERT_NE(overlay->window(), nullptr);
        overlayX = GDK_WINDOW_XID(gtk_widget_get_window(overlay->window()));
        state.apply(true, 3000);
    }
    void pointerTo(int px, int py) {
        XTestFakeMotionEvent(x, DefaultScreen(x), px, py, CurrentTime);
        settle(x);
    }
    // One pass of the feedback thread, then the queued move reaches X.
    feedback::FeedbackView pass() {
        offMain([this] { return loop->pass(false); });
        settle(x);
        return state.lastView();
    }
    int scale() { return gtk_widget_get_scale_factor(overlay->window()); }
    // The window's height in the last pass's reading, in X pixels.
    int passHeight() { return kept->last().value().window.height; }
    std::pair<int, int> overlayTopLeft() {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(x, overlayX, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        return {rx, ry};
    }

    Display* x = nullptr;
    int screenWidth = 0;
    int screenHeight = 0;
    std::optional<GtkOverlayWindow> overlay;
    std::optional<ReadingKept> kept;
    Window overlayX = 0;
    SteadyClock clock;
    testing::RecordingEvents events;
    feedback::FeedbackState state{clock};
    std::optional<feedback::FeedbackLoop> loop;
};

TEST_F(OverlayX11Test, IsATransparentClickThroughPopUpOffScreen) {
    createOverlay();
    if (const char* forced = std::getenv("GDK_SCALE")) {  // NOLINT(concurrency-mt-unsafe): no test sets it
        EXPECT_EQ(scale(), std::strtol(forced, nullptr, 10));
    }
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x, overlayX, &attributes));
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.depth, 32);
    EXPECT_EQ(attributes.width, 340 * scale());
    EXPECT_EQ(attributes.height, 96 * scale());
    EXPECT_EQ(overlayTopLeft(), std::make_pair(-32000, -32000));

    int count = -1, ordering = 0;
    XRectangle* input = XShapeGetRectangles(x, overlayX, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (input) XFree(input);

    XWMHints* hints = XGetWMHints(x, overlayX);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);
}

// A terminal opened under Wayland and kept into an X11 login still says Wayland.
TEST_F(OverlayX11Test, AStaleWaylandEnvironmentOnAPlainXServerLeavesThePointerKnownEverywhere) {
    const SessionClues clues = readSessionClues(gdk_display_get_default(), [](const char* name) -> std::string {
        return std::string_view(name) == "WAYLAND_DISPLAY" ? "wayland-0" : "wayland";
    });
    EXPECT_TRUE(clues.x11Server);
    EXPECT_FALSE(clues.xwaylandServer);
    EXPECT_EQ(pointerTrackingFor(clues), ports::PointerTracking::Everywhere);
}

// The page inside zooms with the desktop's text scale (the font DPI GTK
// hears from the desktop's settings): the window grows with it, at once and
// when the scale changes later.
TEST_F(OverlayX11Test, GrowsWithTheDesktopsTextScale) {
    GtkSettings* settings = gtk_settings_get_default();
    int before = 0;
    g_object_get(settings, "gtk-xft-dpi", &before, nullptr);
    auto size = [&] {
        XWindowAttributes attributes;
        EXPECT_TRUE(XGetWindowAttributes(x, overlayX, &attributes));
        return std::make_pair(attributes.width, attributes.height);
    };
    g_object_set(settings, "gtk-xft-dpi", 2 * 96 * 1024, nullptr);
    createOverlay();
    EXPECT_EQ(size(), std::make_pair(680 * scale(), 192 * scale()));
    g_object_set(settings, "gtk-xft-dpi", 96 * 1024 * 3 / 2, nullptr);
    settle(x);
    EXPECT_EQ(size(), std::make_pair(510 * scale(), 144 * scale()));
    // Smaller text never makes the labels' room smaller than it is at 1.
    g_object_set(settings, "gtk-xft-dpi", 96 * 1024 / 2, nullptr);
    settle(x);
    EXPECT_EQ(size(), std::make_pair(340 * scale(), 96 * scale()));
    g_object_set(settings, "gtk-xft-dpi", before, nullptr);
}

TEST_F(OverlayX11Test, FollowsThePointerAndFlipsAtTheRightAndBottomEdges) {
    createOverlay();
    state.show(feedback::FeedbackKind::KeyClick, "Left click");
    // In the screen's own pixels: the offsets and the window grow with the scale.
    const int s = scale();
    const int dx = 20 * s, dy = 24 * s, w = 340 * s;
    const int right = screenWidth - 10, bottom = screenHeight - 10;
    struct Case {
        const char* name;
        int px, py;
        int expectedX;
        bool left, up;
    };
    const Case cases[] = {
        {"middle", 300, 200, 300 + dx, false, false},
        {"right edge", right, 200, right - dx - w, true, false},
        {"bottom edge", 300, bottom, 300 + dx, false, true},
        {"bottom-right corner", right, bottom, right - dx - w, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointerTo(c.px, c.py);
        feedback::FeedbackView view = pass();
        const int h = passHeight();
        EXPECT_THAT(h, ::testing::AnyOf(96 * s, 95 * s));
        EXPECT_EQ(overlayTopLeft(), std::make_pair(c.expectedX, c.up ? c.py - dy - h : c.py + dy));
        EXPECT_EQ(view.left, c.left);
        EXPECT_EQ(view.up, c.up);
    }
}

TEST_F(OverlayX11Test, AnEmptiedViewTakesTheWindowOffTheScreen) {
    createOverlay();
    state.show(feedback::FeedbackKind::KeyClick, "Left click");
    pointerTo(300, 200);
    pass();
    ASSERT_EQ(overlayTopLeft(), std::make_pair(300 + 20 * scale(), 200 + 24 * scale()));
    state.apply(false, 3000);
    EXPECT_THAT(pass().labels, ::testing::IsEmpty());
    // Once the page's fade is over; never longer than a minute.
    for (int i = 0; i < 3000 && overlayTopLeft() != std::make_pair(-32000, -32000); ++i) settle(x);
    EXPECT_EQ(overlayTopLeft(), std::make_pair(-32000, -32000));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x, overlayX, &attributes));
    // Mapped still: a page it hid would not draw itself clear.
    EXPECT_EQ(attributes.map_state, IsViewable);
}

// A plain window under the labels, counting the clicks it gets.
struct WindowBelow {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    int clicks = 0;

    WindowBelow() {
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(window, "button-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             ++static_cast<WindowBelow*>(self)->clicks;
                             return TRUE;
                         }),
                         this);
        gtk_widget_show_all(window);
    }
    ~WindowBelow() { gtk_widget_destroy(window); }
    Window xid() const { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }
};

// Clicks at the label window's place land in the window below, which keeps the focus.
class OverlayClickTest : public OverlayX11Test, public ::testing::WithParamInterface<bool> {};

TEST_P(OverlayClickTest, ClicksReachTheWindowBelowAndTheFocusStaysThere) {
    if (GetParam()) {
        // The page's own web view, as the shell supplies it.
        overlay.emplace([]() -> Result<GtkWidget*> {
            GtkWidget* view = webkit_web_view_new();
            webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<body style='background:transparent'>Left click</body>",
                                      nullptr);
            return view;
        });
    }

    WindowBelow below;
    settle(x);
    XSetInputFocus(x, below.xid(), RevertToParent, CurrentTime);
    settle(x);

    createOverlay();
    state.show(feedback::FeedbackKind::KeyClick, "Left click");
    pointerTo(100, 100);
    pass();
    ASSERT_EQ(overlayTopLeft(), std::make_pair(100 + 20 * scale(), 100 + 24 * scale()));

    // The label window is mapped above the other one right where we click.
    XRaiseWindow(x, overlayX);
    settle(x);
    pointerTo(200, 150);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    settle(x);
    EXPECT_EQ(below.clicks, 1);

    Window focused = 0;
    int revert = 0;
    XGetInputFocus(x, &focused, &revert);
    EXPECT_EQ(focused, below.xid());
    EXPECT_NE(focused, overlayX);
}

INSTANTIATE_TEST_SUITE_P(WithAPlainChildOrAWebView, OverlayClickTest, ::testing::Values(false, true));

// The same window as an X11 client of XWayland under a headless weston
// (tests/platform/linux/overlay/on_weston.sh): there the pointer is known
// only over X11 windows, and elsewhere the labels take the bottom-right
// corner of the monitor the pointer was last seen on.
class OverlayXWaylandTest : public OverlayX11Test {
protected:
    void SetUp() override {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no test sets the environment
        if (!std::getenv("KESTROV_ON_XWAYLAND"))
            GTEST_SKIP() << "needs XWayland under weston (tests/platform/linux/overlay/on_weston.sh)";
        OverlayX11Test::SetUp();
    }
    std::vector<std::string> expectedSetupLog() override {
        return {
            "[INFO][kestrov_companion_lib::feedback] on-screen feedback: a Wayland session, labels follow the "
            "pointer over X11 windows only and take the bottom-right corner elsewhere",
            "[INFO][kestrov_companion_lib::feedback] on-screen feedback: window ready"};
    }
    // Until the compositor has mapped it; never longer than a minute.
    static void waitUntilViewable(Display* x, Window w) {
        XWindowAttributes a{};
        for (int i = 0; i < 3000; ++i) {
            if (XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable) return;
            settle(x);
        }
        FAIL() << "the window was never mapped";
    }
    std::pair<int, int> rootOrigin(Window w) {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        return {rx, ry};
    }
    // The place a label takes where the pointer is unknown, in X pixels.
    std::pair<int, int> expectedCorner(int px, int py) {
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), px / scale(), py / scale());
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        const int s = scale();
        return {(area.x + area.width) * s - 20 * s - 340 * s, (area.y + area.height) * s - 24 * s - passHeight()};
    }
};

TEST_F(OverlayXWaylandTest, TheServerIsKnownAsXWaylandWithoutTheEnvironment) {
    EXPECT_TRUE(isXWayland(gdk_display_get_default()));
    EXPECT_EQ(overlay->pointerTracking(), ports::PointerTracking::X11WindowsOnly);
}

TEST_F(OverlayXWaylandTest, LabelsFollowThePointerOverAnX11WindowAndTakeTheCornerElsewhere) {
    WindowBelow below;
    gtk_window_resize(GTK_WINDOW(below.window), 400, 300);
    waitUntilViewable(x, below.xid());
    // The compositor decides the X focus; the labels must leave it alone.
    Window focusBefore = 0;
    int revert = 0;
    XGetInputFocus(x, &focusBefore, &revert);

    createOverlay();
    state.show(feedback::FeedbackKind::KeyClick, "Left click");

    auto [bx, by] = rootOrigin(below.xid());
    const int s = scale();
    // GDK reads the pointer in scaled pixels: a point on that grid reads exactly.
    const int px = (bx + 50) / s * s, py = (by + 50) / s * s;
    pointerTo(px, py);
    ASSERT_TRUE(pointerOverX11Window(gdk_display_get_default()));
    feedback::FeedbackView beside = pass();
    EXPECT_EQ(overlayTopLeft(), std::make_pair(px + 20 * s, py + 24 * s));
    EXPECT_FALSE(beside.left);
    EXPECT_FALSE(beside.up);

    // Where no X11 window is, XWayland can't say what lies under the pointer.
    const int awayX = screenWidth - 30, awayY = screenHeight - 30;
    pointerTo(awayX, awayY);
    ASSERT_FALSE(pointerOverX11Window(gdk_display_get_default()));
    feedback::FeedbackView corner = pass();
    EXPECT_EQ(overlayTopLeft(), expectedCorner(awayX, awayY));
    EXPECT_TRUE(corner.left);
    EXPECT_TRUE(corner.up);
    EXPECT_THAT(corner.labels, ::testing::SizeIs(1));

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x, overlayX, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_TRUE(attributes.override_redirect);
    XWMHints* hints = XGetWMHints(x, overlayX);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);
    Window focused = 0;
    XGetInputFocus(x, &focused, &revert);
    EXPECT_EQ(focused, focusBefore);
    EXPECT_NE(focused, overlayX);
}

}  // namespace
}  // namespace kc::platform::linux_desktop
