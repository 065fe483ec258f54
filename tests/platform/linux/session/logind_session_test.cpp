// The login session watcher against a fake logind on a private bus.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/linux/private_bus.h"
#include "platform/linux/session/logind_session.h"
#include "support/log_capture.h"

namespace kc::platform::linux_desktop {

// Googletest finds this printer through argument-dependent lookup, which doesn't look into the
// unnamed namespace below, so it has to stay outside that. Without it a failed match would show
// raw bytes instead of words such as "not active, unknown: logind left the system bus".
void PrintTo(const SessionState& state, std::ostream* out) {
    *out << (state.active ? "active" : "not active") << (state.unknown.empty() ? "" : ", unknown: " + state.unknown);
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kOwnSession = "/org/freedesktop/login1/session/_31";
constexpr const char* kGraphicalSession = "/org/freedesktop/login1/session/_32";
constexpr const char* kUserPath = "/org/freedesktop/login1/user/_1000";
// Sent as the message of the D-Bus error for GetSession; the tests then expect the same text
// inside `SessionState::unknown`, so it must stay one shared constant.
constexpr const char* kNoSession = "PID 4242 does not belong to any known session";
// FakeLogind picks these interfaces by position: 0 is the manager, 1 a session, 2 the user.
// Putting one in between or reordering them exports the wrong interface at a path.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetUser"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Active" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.login1.User">
    <property name="Display" type="(so)" access="read"/>
  </interface>
</node>)xml";

// Each call opens a connection of its own, unlike g_bus_get(), which shares one. So the fake and
// the watcher are separate peers on the bus, and the fake can drop off it without taking the
// watcher's connection along. The caller owns the reference; a failure gives null, with the error
// discarded.
GDBusConnection* connect(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(address.c_str(),
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
}

// logind as far as the watcher needs it. `ownSession` is what GetSession("auto")
// names (empty: the program is in no session, as apps started by the user's
// service manager aren't); `display` is the user's graphical session ("/": none).
class FakeLogind {
public:
    // The objects are exported before the name is requested, so whoever sees the name appear can
    // already ask them. GDBus runs the callbacks in the main context of the registering thread:
    // the fake answers only while the test turns that context, and a blocking call to it from the
    // test's thread would get no answer.
    FakeLogind(const std::string& address, std::string ownSession, std::string display)
        : bus_(connect(address)), ownSession_(std::move(ownSession)), display_(std::move(display)) {
        info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeLogind::call, &FakeLogind::property, nullptr, {}};
        g_dbus_connection_register_object(bus_, "/org/freedesktop/login1", info_->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        // Both sessions exist and are active from the start, whatever the arguments name. So
        // graphicalSessionBegins() has no object to add, and a watcher's first report on either
        // session is an active one unless setActive() came before.
        for (const char* path : {kOwnSession, kGraphicalSession}) {
            active_[path] = true;
            g_dbus_connection_register_object(bus_, path, info_->interfaces[1], &vtable, this, nullptr, nullptr);
        }
        g_dbus_connection_register_object(bus_, kUserPath, info_->interfaces[2], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    // logind ends (or restarts): its name leaves the bus.
    ~FakeLogind() {
        // An explicit close, not just the unref, takes the name off the bus at this point, even if
        // something else still holds a reference to the connection.
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(info_);
    }

    // The signal goes out even when the value stays the same, which lets a test check that a
    // repeat isn't reported. The stored value changes first, so reading the property after the
    // signal gives what the signal said. g_variant_new() consumes the builder, so it needs no
    // clearing.
    void setActive(const char* session, bool active) {
        active_[session] = active;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(active));
        g_dbus_connection_emit_signal(
            bus_, nullptr, session, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}@as)", "org.freedesktop.login1.Session", &changed, g_variant_new_strv(nullptr, 0)),
            nullptr);
    }
    // The user logs in graphically: a new session, now the user's display.
    void graphicalSessionBegins() {
        // Changed before the signal is sent, so a watcher that reads Display in answer to it finds
        // the new session and not "/".
        display_ = kGraphicalSession;
        emitManager("SessionNew", kGraphicalSession);
    }
    // Clears the session wherever it is named, then signals, so a fresh lookup already misses it.
    // After the graphical session ends, Display is "/"; after the own session ends, GetSession
    // answers with the error.
    void sessionEnds(const char* session) {
        if (ownSession_ == session) ownSession_.clear();
        if (display_ == session) display_ = "/";
        emitManager("SessionRemoved", session);
    }

private:
    void emitManager(const char* signal, const char* session) {
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      signal, g_variant_new("(so)", "32", session), nullptr);
    }
    // Both return functions take over the invocation, so each path must answer exactly once and
    // then leave. Whatever isn't GetUser is treated as GetSession, which is enough because the
    // introspection data declares just these two.
    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeLogind*>(data);
        // GetUser succeeds even when the user has no graphical session; that shows only later, as
        // "/" in the Display property.
        if (g_strcmp0(method, "GetUser") == 0)
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kUserPath));
        if (self->ownSession_.empty())
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSessionForPID",
                                                              kNoSession);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", self->ownSession_.c_str()));
    }
    // Serves the user's Display and the sessions' Active. Session properties are exported only at
    // the two paths the constructor put into `active_`, so the lookup doesn't add entries. GDBus
    // takes over the returned floating value.
    static GVariant* property(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name,
                              GError**, gpointer data) {
        auto* self = static_cast<FakeLogind*>(data);
        if (g_strcmp0(name, "Display") == 0) return g_variant_new("(so)", "32", self->display_.c_str());
        return g_variant_new_boolean(self->active_[path]);
    }

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::string ownSession_;
    std::string display_;
    std::map<std::string, bool> active_;
};

const SessionState kActive{true, ""};
const SessionState kInactive{false, ""};

// Each test gets a bus of its own, so no name or signal carries over. A test's locals are
// destroyed before TearDown() runs, so the watcher is gone before its connection closes and before
// `reported`, which its callback fills, goes away.
class LogindSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        kc::testing::keepingDisplay([this] { g_test_dbus_up(dbus_); });
        address_ = g_test_dbus_get_bus_address(dbus_);
        bus_ = connect(address_);
    }
    void TearDown() override {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        // Both calls belong inside, as letting go of the GTestDBus can unset DISPLAY just as
        // stopping it can.
        kc::testing::keepingDisplay([this] {
            g_test_dbus_down(dbus_);
            g_object_unref(dbus_);
        });
    }
    // Runs the main context until the condition holds (or a generous bound passes).
    template <class Condition>
    bool until(Condition condition) {
        // The iteration doesn't block, so the condition is checked again even when no event comes.
        // 20000 rounds of 500 microseconds make the bound at least 10 seconds.
        for (int i = 0; i < 20000 && !condition(); ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(500);
        return condition();
    }
    // Waits for at least `count` reports, then demands exactly that many: with three already in,
    // reports(2) fails. It doesn't wait for a surplus one that comes later; the next check has to
    // catch that.
    bool reports(std::size_t count) {
        return until([&] { return reported.size() >= count; }) && reported.size() == count;
    }
    std::unique_ptr<LogindSession> watch() {
        return std::make_unique<LogindSession>(bus_, [this](const SessionState& state) { reported.push_back(state); });
    }

    GTestDBus* dbus_ = nullptr;
    std::string address_;
    GDBusConnection* bus_ = nullptr;
    std::vector<SessionState> reported;
};

TEST_F(LogindSessionTest, FollowsTheProgramsOwnSessionAndLogsEachChange) {
    FakeLogind logind(address_, kOwnSession, kGraphicalSession);
    testing::LogCapture log;
    auto session = watch();
    ASSERT_TRUE(reports(1));
    logind.setActive(kGraphicalSession, false);  // not ours
    logind.setActive(kOwnSession, false);
    ASSERT_TRUE(reports(2));
    // Signals of one sender arrive in the order sent. A report for this repeat would come before
    // the active one, and the list would start with active, not active, not active, which the
    // match below refuses.
    logind.setActive(kOwnSession, false);  // no change
    logind.setActive(kOwnSession, true);
    ASSERT_TRUE(reports(3));
    EXPECT_THAT(reported, ElementsAre(kActive, kInactive, kActive));
    // Three reports but two lines: the first, active state is not logged, only the changes after
    // it.
    EXPECT_THAT(log.lines(),
                ElementsAre("[INFO][kestrov_companion_lib::keyclicks] key clicks: the login session is not active, the "
                            "keyboards are let go",
                            "[INFO][kestrov_companion_lib::keyclicks] key clicks: the login session is active again"));
}

// Desktops start apps and autostart entries under the user's service
// manager, where logind names no session for the process.
TEST_F(LogindSessionTest, OutsideASessionTheUsersGraphicalSessionIsFollowed) {
    // The empty own session makes GetSession fail, so the only way to a session is the user's
    // Display.
    FakeLogind logind(address_, "", kGraphicalSession);
    auto session = watch();
    ASSERT_TRUE(reports(1));
    logind.setActive(kGraphicalSession, false);
    ASSERT_TRUE(reports(2));
    EXPECT_THAT(reported, ElementsAre(kActive, kInactive));
}

TEST_F(LogindSessionTest, WithNoSessionToFollowTheKeyboardsAreLetGoUntilOneBegins) {
    FakeLogind logind(address_, "", "/");
    testing::LogCapture log;
    auto session = watch();
    ASSERT_TRUE(reports(1));
    // The reason joins both failed lookups: logind's own message for GetSession, then the
    // watcher's words for a Display of "/".
    const std::string why = std::string(kNoSession) + "; the user has no graphical session either";
    EXPECT_EQ(reported[0], (SessionState{false, why}));
    EXPECT_THAT(log.lines(), ElementsAre("[WARN][kestrov_companion_lib::keyclicks] key clicks: can't follow the login "
                                         "session, the keyboards are let go: " +
                                         why));
    logind.graphicalSessionBegins();
    ASSERT_TRUE(reports(2));
    EXPECT_EQ(reported[1], kActive);
}

TEST_F(LogindSessionTest, ASessionThatEndsIsLetGoAndAnotherIsLookedFor) {
    FakeLogind logind(address_, "", "/");
    // Sent before anyone watches, so the signal goes unheard; what counts is that Display now
    // names the session.
    logind.graphicalSessionBegins();
    auto session = watch();
    ASSERT_TRUE(reports(1));
    logind.sessionEnds(kGraphicalSession);
    // Not reports(2): the result of the new lookup may arrive in the same turn as the end of the
    // session, and an exact count of two would then fail. The exact count follows with the third
    // report.
    ASSERT_TRUE(until([&] { return reported.size() >= 2; }));
    EXPECT_EQ(reported[1], (SessionState{false, "the login session ended"}));
    ASSERT_TRUE(reports(3));
    EXPECT_EQ(reported[2].unknown, std::string(kNoSession) + "; the user has no graphical session either");
    EXPECT_FALSE(reported[2].active);
}

// While logind is away the seat may change hands unseen; it is followed
// again once it is back.
TEST_F(LogindSessionTest, LogindRestartingLetsTheKeyboardsGoUntilItAnswersAgain) {
    // Held by pointer so that the fake can go and a second one take the same name while the
    // watcher lives on.
    auto logind = std::make_unique<FakeLogind>(address_, kOwnSession, "/");
    auto session = watch();
    ASSERT_TRUE(reports(1));
    logind.reset();
    ASSERT_TRUE(reports(2));
    EXPECT_EQ(reported[1], (SessionState{false, "logind left the system bus"}));
    logind = std::make_unique<FakeLogind>(address_, kOwnSession, "/");
    ASSERT_TRUE(reports(3));
    EXPECT_THAT(reported, ElementsAre(kActive, reported[1], kActive));
}

// Without logind nothing gives the seat to another user; one that appears
// later is followed.
TEST_F(LogindSessionTest, WithoutLogindTheKeyboardsMayBeHeldUntilItAppears) {
    testing::LogCapture log;
    auto session = watch();
    ASSERT_TRUE(reports(1));
    EXPECT_EQ(reported[0], kActive);
    // The logged line ends in a cause that isn't pinned here, so only its beginning is compared.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("[INFO][kestrov_companion_lib::keyclicks] key clicks: no logind to ask about "
                                          "the login session, the keyboards are held as on a seat of one user: "));
    // This logind knows no session for the program or the user, so its arrival turns the report
    // from active to not active.
    FakeLogind logind(address_, "", "/");
    ASSERT_TRUE(reports(2));
    EXPECT_FALSE(reported[1].active);
    EXPECT_THAT(reported[1].unknown, HasSubstr(kNoSession));
}

}  // namespace
}  // namespace kc::platform::linux_desktop
