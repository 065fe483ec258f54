/*
 * Learns where the pointer is from the compositor over the session bus, by two routes. position()
 * first puts a blocking question to GNOME Shell; failing that, it returns the last point KWin
 * pushed to the object exported by the constructor. The GDBus callbacks write the fields
 * position() reads, with no lock, so all of it has to run on one thread. told() keeps track of the
 * current source, which the overlay window reads through teller() to choose its tracking mode.
 */
#include "platform/linux/overlay/compositor_pointer.h"

#include "log/log.h"

namespace kc::platform::linux_desktop {

namespace {

// GDBus turns away calls whose arguments don't fit this description, so onMethodCall unpacks two
// integers without checking their type.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.kestrov.Companion.Pointer">
    <method name="MovedTo">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
    </method>
  </interface>
</node>)xml";

// Asked on every pass while a label shows: a shell that doesn't answer at
// once must not hold the labels up.
constexpr int kShellAnswerMs = 100;
constexpr gint64 kAskShellAgainUs = gint64{5} * G_USEC_PER_SEC;
// A shell that was too busy to answer in time still has the extension.
constexpr gint64 kAskBusyShellAgainUs = G_USEC_PER_SEC / 2;

}  // namespace

CompositorPointer::CompositorPointer(GDBusConnection* session) : session_(session) {
    if (!session_) return;
    // Held until the destructor: the caller may drop its own reference right after construction,
    // as GtkOverlayWindow::build does.
    g_object_ref(session_);
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) {
        log::warn(log::target::feedback, std::string("can't describe the pointer interface: ") + error->message);
        g_error_free(error);
        return;
    }
    static const GDBusInterfaceVTable vtable{&CompositorPointer::onMethodCall, nullptr, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(session_, kPointerPath, node->interfaces[0], &vtable, this, nullptr, &error);
    // The registration holds its own reference to the interface description.
    g_dbus_node_info_unref(node);
    if (!registration_) {
        log::warn(log::target::feedback, std::string("can't take the pointer from KWin: ") + error->message);
        g_error_free(error);
    }
    // Until this watch reports an owner, kwinOwner_ is empty and onMethodCall refuses every
    // caller, KWin included.
    kwinWatch_ =
        g_bus_watch_name_on_connection(session_, kKWinName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &CompositorPointer::onKWinOwner, &CompositorPointer::onKWinGone, this, nullptr);
}

CompositorPointer::~CompositorPointer() {
    if (!session_) return;
    // The watch and the exported object both pass a bare this to their callbacks, so both end
    // here, while the connection is still held.
    if (kwinWatch_) g_bus_unwatch_name(kwinWatch_);
    if (registration_) g_dbus_connection_unregister_object(session_, registration_);
    g_object_unref(session_);
}

// The owner is a unique bus name such as :1.42. Messages carry that as their sender, not
// org.kde.KWin, so it is the one onMethodCall must compare with.
void CompositorPointer::onKWinOwner(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    static_cast<CompositorPointer*>(self)->kwinOwner_ = owner ? owner : "";
}

void CompositorPointer::onKWinGone(GDBusConnection*, const gchar*, gpointer self) {
    auto& pointer = *static_cast<CompositorPointer*>(self);
    pointer.kwinOwner_.clear();
    // A pushed point has no expiry of its own; kept, it would go on placing labels after KWin had
    // left.
    pointer.kwinPosition_.reset();
}

void CompositorPointer::onMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                     gpointer self) {
    auto& pointer = *static_cast<CompositorPointer*>(self);
    // Only KWin itself places the labels: any other caller is refused.
    if (pointer.kwinOwner_.empty() || !sender || pointer.kwinOwner_ != sender) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "only KWin tells where the pointer is");
        return;
    }
    if (g_strcmp0(method, "MovedTo") == 0) {
        gint32 x = 0, y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        pointer.kwinPosition_ = ports::Point{x, y};
        pointer.told(PointerTeller::KWin);
    }
    // MovedTo has no out arguments, so null sends an empty reply. The refusal above returns early
    // because an invocation is answered only once.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

std::optional<ports::Point> CompositorPointer::askGnomeShell() {
    if (!session_) return std::nullopt;
    // Meanwhile a busy shell's last word stands: the labels stay where it put them.
    if (g_get_monotonic_time() < nextShellQuestion_) return lastShellPosition_;
    GError* error = nullptr;
    // Sent to the shell's own name: only the compositor can answer it.
    GVariant* reply = g_dbus_connection_call_sync(session_, kGnomeShellName, kPointerPath, kPointerInterface,
                                                  "GetPosition", nullptr, G_VARIANT_TYPE("(ii)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kShellAnswerMs, nullptr, &error);
    if (!reply) {
        // A timeout keeps the old point, any other error drops it. If a question times out at 10.0
        // s, the old point is served until 10.5 s; if it is refused then, nothing is served until
        // 15.0 s. The clock is read again after the call, so the time spent waiting doesn't
        // shorten the pause. A good answer sets no pause: the next pass asks again.
        bool busy = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_error_free(error);
        if (!busy) lastShellPosition_.reset();
        nextShellQuestion_ = g_get_monotonic_time() + (busy ? kAskBusyShellAgainUs : kAskShellAgainUs);
        return lastShellPosition_;
    }
    gint32 x = 0, y = 0;
    g_variant_get(reply, "(ii)", &x, &y);
    g_variant_unref(reply);
    lastShellPosition_ = ports::Point{x, y};
    told(PointerTeller::GnomeShell);
    return lastShellPosition_;
}

std::optional<ports::Point> CompositorPointer::position() {
    if (auto shell = askGnomeShell()) return shell;
    // Reached only once the shell has no point left, so a timeout that still has an old point to
    // serve doesn't change the teller.
    if (teller_ == PointerTeller::GnomeShell) told(PointerTeller::Nobody);
    if (kwinPosition_) return kwinPosition_;
    if (teller_ == PointerTeller::KWin) told(PointerTeller::Nobody);
    return std::nullopt;
}

void CompositorPointer::told(PointerTeller teller) {
    // Called for every answer and every move; only a change of teller gets past here, which keeps
    // the log to one line per change.
    if (teller == teller_) return;
    teller_ = teller;
    switch (teller) {
        case PointerTeller::GnomeShell:
            log::info(log::target::feedback,
                      "on-screen feedback: GNOME Shell tells where the pointer is (the Kestrov Companion extension), "
                      "labels follow it everywhere");
            break;
        case PointerTeller::KWin:
            log::info(log::target::feedback,
                      "on-screen feedback: KWin tells where the pointer is (the Kestrov Companion script), labels "
                      "follow it everywhere");
            break;
        case PointerTeller::Nobody:
            log::info(log::target::feedback,
                      "on-screen feedback: the compositor no longer tells where the pointer is, labels follow it "
                      "over X11 windows only");
            break;
    }
}

}  // namespace kc::platform::linux_desktop
