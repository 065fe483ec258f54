#include "platform/linux/overlay/gtk_overlay_window.h"

#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "log/log.h"
#include "platform/linux/overlay/desktop_session.h"

namespace kc::platform::linux_desktop {

namespace {

// Off every screen until the first label; X coordinates are 16-bit.
constexpr int kOffScreen = -32000;
// After the page's longest transition (a label fades out in 0.2 s).
constexpr guint kAfterFadeMs = 300;

gboolean clearBackground(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    // SOURCE replaces what is there, alpha included; the default operator would paint nothing with
    // a fully transparent colour.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    // FALSE lets GTK go on and draw the page over the cleared background.
    return FALSE;
}

// The web view zooms its page by the desktop's text scale (the font DPI over
// 96): the window grows by as much, or the labels are cut.
double textScale(GtkSettings* settings) {
    int dpi = -1;
    if (settings) g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    return dpi > 0 ? std::max(1.0, dpi / (96.0 * 1024)) : 1.0;
}

// Whether the page's height is one pixel short this time (see renewPageSurface).
constexpr const char* kTrimmedKey = "kestrov-page-trimmed";

void sizeForText(GtkWidget* window) {
    const double scale = textScale(gtk_widget_get_settings(window));
    const int trim = g_object_get_data(G_OBJECT(window), kTrimmedKey) ? 1 : 0;
    const int width = static_cast<int>(std::lround(kOverlayWidth * scale));
    const int height = static_cast<int>(std::lround(kOverlayHeight * scale)) - trim;
    gtk_widget_set_size_request(window, width, height);
    gtk_window_resize(GTK_WINDOW(window), width, height);
}

}  // namespace

GtkOverlayWindow::~GtkOverlayWindow() {
    calls_.close();
    compositor_.reset();
    for (guint source : {settling_, leaving_})
        if (source) g_source_remove(source);
    if (window_) gtk_widget_destroy(window_);
}

ports::OverlaySetup GtkOverlayWindow::create() {
    ports::OverlaySetup setup;
    if (!calls_.call([&] { setup = build(); })) setup.windowError = "the program is closing";
    return setup;
}

ports::PointerTracking GtkOverlayWindow::pointerTracking() {
    if (!tracking_) {
        GdkDisplay* display = gdk_display_get_default();
        tracking_ = pointerTrackingFor(readSessionClues(display));
    }
    if (compositor_ && compositor_->teller() != PointerTeller::Nobody) return ports::PointerTracking::FromCompositor;
    return *tracking_;
}

ports::OverlaySetup GtkOverlayWindow::build() {
    ports::OverlaySetup setup;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        setup.windowError = "there is no display";
        return setup;
    }
    // Placement and click-through rely on X11 (XWayland included).
    if (!GDK_IS_X11_DISPLAY(display)) {
        setup.windowError = "the display is not an X11 display";
        return setup;
    }
    if (pointerTracking() == ports::PointerTracking::X11WindowsOnly) {
        log::info(log::target::feedback,
                  "on-screen feedback: a Wayland session, labels follow the pointer over X11 windows only and take "
                  "the bottom-right corner elsewhere");
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        compositor_.emplace(session);
        if (session) g_object_unref(session);
        // GNOME Shell's extension answers now if it is on; KWin's script speaks when the pointer moves.
        (void)compositor_->position();
    }
    Result<GtkWidget*> view = makeView_ ? makeView_() : Result<GtkWidget*>(failure("no page view"));
    if (!view || !*view) {
        setup.windowError = view ? "no page view" : view.error().message;
        return setup;
    }

    // A pop-up is override-redirect: the window manager never decorates,
    // focuses, lists or restacks it.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, kOverlayTitle);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, FALSE);
    sizeForText(window);
    g_signal_connect_object(gtk_widget_get_settings(window), "notify::gtk-xft-dpi",
                            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) { sizeForText(GTK_WIDGET(self)); }),
                            window, static_cast<GConnectFlags>(0));
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_focus_on_map(w, FALSE);

    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(clearBackground), nullptr);
    if (WEBKIT_IS_WEB_VIEW(*view)) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(*view), &clear);
    }
    gtk_container_add(GTK_CONTAINER(window), *view);

    const int scale = gtk_widget_get_scale_factor(window);
    gtk_window_move(w, kOffScreen / scale, kOffScreen / scale);
    gtk_widget_realize(window);

    if (!gdk_display_supports_input_shapes(display)) {
        setup.clickThroughError = "the X server has no input shapes";
    } else {
        cairo_region_t* nothing = cairo_region_create();
        gtk_widget_input_shape_combine_region(window, nothing);
        cairo_region_destroy(nothing);
    }
    gtk_widget_show_all(window);
    window_ = window;
    return setup;
}

std::optional<ports::ScreenReading> GtkOverlayWindow::read() {
    std::optional<ports::ScreenReading> reading;
    // The reading stays empty if the queue is closed, or if there is no window, pointer or
    // monitor.
    calls_.call([&] { reading = readOnMain(); });
    return reading;
}

std::optional<ports::ScreenReading> GtkOverlayWindow::readOnMain() {
    GdkWindow* gdkWindow = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdkWindow) return std::nullopt;
    GdkDisplay* display = gdk_window_get_display(gdkWindow);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int px = 0, py = 0;
    gdk_device_get_position(pointer, nullptr, &px, &py);
    // The compositor's word, when it gives one, holds over native windows too.
    std::optional<ports::Point> told = compositor_ ? compositor_->position() : std::nullopt;
    if (told) std::tie(px, py) = std::pair{told->x, told->y};
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, px, py);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // GDK speaks in scaled pixels; the placement works in the screen's own.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    int wx = 0, wy = 0;
    gdk_window_get_origin(gdkWindow, &wx, &wy);

    ports::ScreenReading r;
    r.pointer = {px * scale, py * scale};
    r.workArea = {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
    r.dpi = 96 * scale;
    r.pointerKnown = told || tracking_ != ports::PointerTracking::X11WindowsOnly || pointerOverX11Window(display);
    r.window = {wx * scale, wy * scale, gdk_window_get_width(gdkWindow) * scale,
                gdk_window_get_height(gdkWindow) * scale};
    return r;
}

void GtkOverlayWindow::moveTo(ports::Point topLeft) {
    calls_.post([this, topLeft] {
        if (!window_) return;
        const int scale = std::max(1, gtk_widget_get_scale_factor(window_));
        // The division drops the remainder: at scale 2, x = 1401 becomes 700, which is 1400 on the
        // screen.
        gtk_window_move(GTK_WINDOW(window_), topLeft.x / scale, topLeft.y / scale);
        // Other windows may have been raised since; the labels stay on top.
        if (GdkWindow* gdkWindow = gtk_widget_get_window(window_)) gdk_window_raise(gdkWindow);
    });
}

void GtkOverlayWindow::showingLabels(bool any) {
    calls_.post([this, any] {
        if (!window_) return;
        anyLabels_ = any;
        // Without a compositor the transparent parts draw black: rather than
        // leave a dark box where the last label was, leave at once.
        if (!any && !gdk_screen_is_composited(gtk_widget_get_screen(window_))) takeOffScreen();
        // Once for each change, however often labels change meanwhile.
        if (!settling_) settling_ = g_timeout_add(kAfterFadeMs, settle, this);
    });
}

gboolean GtkOverlayWindow::settle(gpointer self) {
    auto& overlay = *static_cast<GtkOverlayWindow*>(self);
    overlay.settling_ = 0;
    if (!overlay.window_) return G_SOURCE_REMOVE;
    overlay.renewPageSurface();
    // Off the screen while empty, once the clear page has been drawn:
    // nothing of an old frame can show there then.
    if (!overlay.anyLabels_ && !overlay.leaving_)
        overlay.leaving_ = g_timeout_add(
            kAfterFadeMs,
            +[](gpointer data) -> gboolean {
                auto& o = *static_cast<GtkOverlayWindow*>(data);
                o.leaving_ = 0;
                if (o.window_ && !o.anyLabels_) o.takeOffScreen();
                return G_SOURCE_REMOVE;
            },
            self);
    return G_SOURCE_REMOVE;
}

void GtkOverlayWindow::takeOffScreen() {
    // Moved rather than hidden: a hidden or covered page draws nothing, so
    // its renewal would wait for the next label and show a stale frame.
    const int scale = std::max(1, gtk_widget_get_scale_factor(window_));
    gtk_window_move(GTK_WINDOW(window_), kOffScreen / scale, kOffScreen / scale);
}

void GtkOverlayWindow::renewPageSurface() {
    // WebKitGTK blends each repaint of a transparent page over what it drew
    // before: a label that faded or left stays on its surface, and a shorter
    // one is drawn over the remains of a longer one. A page of another size
    // starts on a clear surface, so the window's height changes by one pixel
    // each time.
    pageTrimmed_ = !pageTrimmed_;
    g_object_set_data(G_OBJECT(window_), kTrimmedKey, pageTrimmed_ ? GINT_TO_POINTER(1) : nullptr);
    sizeForText(window_);
}

}  // namespace kc::platform::linux_desktop
