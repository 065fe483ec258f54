// D-Bus errors as the link's failures: which ones mean bluetoothd isn't there.
#include <gtest/gtest.h>

#include "platform/linux/bluez/dbus_failure.h"

namespace kc::testing {
namespace {

using ports::GattFailure;

TEST(DbusFailure, AMissingOrUnstartableBluetoothdIsAStoppedServiceAndOtherErrorsStaySystemFailures) {
    struct Case {
        const char* name;
        GattFailure::Kind kind;
    };
    const Case cases[] = {
        {"org.freedesktop.DBus.Error.ServiceUnknown", GattFailure::Kind::ServiceStopped},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", GattFailure::Kind::ServiceStopped},
        // Activation without systemd runs the service file's Exec, /bin/false for bluez.
        {"org.freedesktop.DBus.Error.Spawn.ChildExited", GattFailure::Kind::ServiceStopped},
        // Activation through systemd with bluetooth.service disabled or masked.
        {"org.freedesktop.systemd1.NoSuchUnit", GattFailure::Kind::ServiceStopped},
        {"org.freedesktop.systemd1.UnitMasked", GattFailure::Kind::ServiceStopped},
        {"org.freedesktop.DBus.Error.UnknownObject", GattFailure::Kind::System},
        {"org.bluez.Error.Failed", GattFailure::Kind::System},
    };
    for (const Case& c : cases) {
        GError* error = g_dbus_error_new_for_dbus_error(c.name, "it went wrong");
        GattFailure failure = platform::linux_desktop::bluez::failureFrom(error);
        g_error_free(error);
        EXPECT_EQ(failure.kind, c.kind) << c.name;
        EXPECT_NE(failure.text.find(std::string("it went wrong (") + c.name + ")"), std::string::npos) << failure.text;
    }
}

}  // namespace
}  // namespace kc::testing
