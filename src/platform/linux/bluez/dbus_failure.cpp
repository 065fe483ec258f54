#include "platform/linux/bluez/dbus_failure.h"

#include <string>

#include "platform/linux/bluez/gvariant_ptr.h"

namespace kc::platform::bluez {

ports::GattFailure failureFrom(const GError* error) {
    if (!error) return ports::GattFailure{ports::GattFailure::Kind::System, 0, "unknown D-Bus failure"};
    if (g_dbus_error_is_remote_error(error)) {
        gchar* name = g_dbus_error_get_remote_error(error);
        std::string remote = name ? name : "";
        g_free(name);
        ErrorPtr copy(g_error_copy(error));
        g_dbus_error_strip_remote_error(copy.get());
        std::string text = std::string(copy->message) + " (" + remote + ")";
        if (remote == "org.freedesktop.DBus.Error.ServiceUnknown" ||
            remote == "org.freedesktop.DBus.Error.NameHasNoOwner")
            return ports::GattFailure::of(ports::GattFailure::Kind::ServiceStopped,
                                          "the Bluetooth service isn't running: " + text);
        return ports::GattFailure{ports::GattFailure::Kind::System, 0, std::move(text)};
    }
    return ports::GattFailure{ports::GattFailure::Kind::System, 0,
                              std::string(error->message) + " (" + g_quark_to_string(error->domain) + " " +
                                  std::to_string(error->code) + ")"};
}

}  // namespace kc::platform::bluez
