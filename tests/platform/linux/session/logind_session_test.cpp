// The login session watcher against a fake logind on a private bus.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/linux/private_bus.h"
#include "platform/linux/session/logind_session.h"
#include "support/log_capture.h"

namespace kc::platform::linux_desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Active" type="b" access="read"/>
  </interface>
</node>)";

// logind as far as the watcher needs it: the session of any process, and
// that session's Active property with its change signal.
class FakeLogind {
public:
    FakeLogind(const std::string& address, bool knowsTheProcess) : knowsTheProcess_(knowsTheProcess) {
        bus_ =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeLogind::call, &FakeLogind::property, nullptr, {}};
        g_dbus_connection_register_object(bus_, "/org/freedesktop/login1", info_->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        g_dbus_connection_register_object(bus_, kSessionPath, info_->interfaces[1], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    ~FakeLogind() {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(info_);
    }

    void setActive(bool active) {
        active_ = active;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(active));
        g_dbus_connection_emit_signal(
            bus_, nullptr, kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}@as)", "org.freedesktop.login1.Session", &changed, g_variant_new_strv(nullptr, 0)),
            nullptr);
    }

private:
    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeLogind*>(data);
        if (g_strcmp0(method, "GetSessionByPID") == 0 && self->knowsTheProcess_) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSessionForPID",
                                                       "PID 4242 does not belong to any known session");
        }
    }
    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                              gpointer data) {
        return g_variant_new_boolean(static_cast<FakeLogind*>(data)->active_);
    }

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    bool knowsTheProcess_;
    bool active_ = true;
};

class LogindSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        kc::testing::keepingDisplay([this] { g_test_dbus_up(dbus_); });
        address_ = g_test_dbus_get_bus_address(dbus_);
        bus_ =
            g_dbus_connection_new_for_address_sync(address_.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        kc::testing::keepingDisplay([this] {
            g_test_dbus_down(dbus_);
            g_object_unref(dbus_);
        });
    }
    // Runs the main context until the condition holds (or a generous bound passes).
    template <class Condition>
    bool until(Condition condition) {
        for (int i = 0; i < 20000 && !condition(); ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(500);
        return condition();
    }

    GTestDBus* dbus_ = nullptr;
    std::string address_;
    GDBusConnection* bus_ = nullptr;
    std::vector<bool> reported;
};

TEST_F(LogindSessionTest, FollowsTheSessionsActiveStateAndLogsEachChange) {
    FakeLogind logind(address_, true);
    testing::LogCapture log;
    LogindSession session(bus_, [this](bool active) { reported.push_back(active); });
    ASSERT_TRUE(until([&] { return reported.size() == 1; }));
    logind.setActive(false);
    ASSERT_TRUE(until([&] { return reported.size() == 2; }));
    logind.setActive(false);  // no change
    logind.setActive(true);
    ASSERT_TRUE(until([&] { return reported.size() == 3; }));
    EXPECT_THAT(reported, ElementsAre(true, false, true));
    EXPECT_THAT(log.lines(),
                ElementsAre("[INFO][kestrov_companion_lib::keyclicks] key clicks: the login session is not active, the "
                            "keyboards are let go",
                            "[INFO][kestrov_companion_lib::keyclicks] key clicks: the login session is active again"));
}

TEST_F(LogindSessionTest, WithoutLogindOrASessionNothingChangesAndItIsLoggedOnce) {
    struct Case {
        const char* name;
        bool logindPresent;
        std::string reason;
    } cases[] = {
        {"no logind", false, "The name org.freedesktop.login1 was not provided by any .service files"},
        {"not in a session", true, "PID 4242 does not belong to any known session"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<FakeLogind> logind;
        if (c.logindPresent) logind = std::make_unique<FakeLogind>(address_, false);
        testing::LogCapture log;
        reported.clear();
        LogindSession session(bus_, [this](bool active) { reported.push_back(active); });
        ASSERT_TRUE(until([&] { return !log.lines().empty(); })) << c.name;
        for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
        EXPECT_THAT(reported, IsEmpty()) << c.name;
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("[WARN][kestrov_companion_lib::keyclicks] key clicks: can't "
                                                         "follow the login session"))
            << c.name;
        EXPECT_THAT(log.lines()[0], ::testing::HasSubstr(c.reason)) << c.name;
    }
}

}  // namespace
}  // namespace kc::platform::linux_desktop
