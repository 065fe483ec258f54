/*
 * Maps a GError to a failure by telling three cases apart: no error at all, an error name sent by
 * a remote peer, and an error raised locally by GLib. Only the remote case is checked for a
 * missing daemon; the others are reported as System.
 */
#include "platform/linux/bluez/dbus_failure.h"

#include <string>

#include "platform/linux/bluez/gvariant_ptr.h"

namespace kc::platform::linux_desktop::bluez {

namespace {

// The bus can't hand the call to bluetoothd: nobody owns org.bluez, and
// starting it on demand (D-Bus or systemd activation) failed or isn't set up.
bool bluetoothdMissing(const std::string& name) {
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           name.starts_with("org.freedesktop.DBus.Error.Spawn.") || name == "org.freedesktop.systemd1.NoSuchUnit" ||
           name == "org.freedesktop.systemd1.UnitMasked";
}

}  // namespace

ports::GattFailure failureFrom(const GError* error) {
    if (!error) return ports::GattFailure{ports::GattFailure::Kind::System, 0, "unknown D-Bus failure"};
    if (g_dbus_error_is_remote_error(error)) {
        gchar* name = g_dbus_error_get_remote_error(error);
        std::string remote = name ? name : "";
        g_free(name);
        ErrorPtr copy(g_error_copy(error));
        // Stripping edits the message in place and removes the name, so the name is read first and
        // a copy is edited: "GDBus.Error:org.bluez.Error.Failed: Operation failed" ends up as
        // "Operation failed (org.bluez.Error.Failed)".
        g_dbus_error_strip_remote_error(copy.get());
        std::string text = std::string(copy->message) + " (" + remote + ")";
        if (bluetoothdMissing(remote))
            return ports::GattFailure::of(ports::GattFailure::Kind::ServiceStopped,
                                          "the Bluetooth service isn't running: " + text);
        return ports::GattFailure{ports::GattFailure::Kind::System, 0, std::move(text)};
    }
    // Local errors have no remote name, so domain and code identify them, as in "Timeout was
    // reached (g-io-error-quark 24)".
    return ports::GattFailure{ports::GattFailure::Kind::System, 0,
                              std::string(error->message) + " (" + g_quark_to_string(error->domain) + " " +
                                  std::to_string(error->code) + ")"};
}

}  // namespace kc::platform::linux_desktop::bluez
