// The tray host watch against a fake StatusNotifierWatcher on a private bus.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/private_bus.h"
#include "platform/linux/shell/tray_host_watch.h"
#include "support/log_capture.h"

namespace kc::platform::linux_desktop {
namespace {

using ::testing::ElementsAre;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// GDBus checks incoming calls against this description, so the property has to be declared for a
// read of it to reach the fake watcher at all.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

// Opens a connection of its own instead of the shared one from g_bus_get_sync(), so that the fake
// watcher and the watch are two separate peers on the bus. The message bus flag makes GDBus
// introduce itself to the daemon, which is how the connection gets its unique name. The caller
// owns the result; errors aren't reported, and a failure gives null.
GDBusConnection* connect(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(address.c_str(),
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
}

// Waits for the daemon's reply, so a name request or release has been dealt with when this
// returns. The arguments come in as a floating variant, which the call takes over. A failed call
// gives no reply and is passed over; a test notices it by the report that doesn't come.
void busCall(GDBusConnection* bus, const char* method, GVariant* args) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

// The desktop's tray watcher: its host comes and goes, and so does the
// watcher itself (the desktop's shell restarting).
class FakeWatcher {
public:
    explicit FakeWatcher(const std::string& address) : bus_(connect(address)) {
        info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // Properties through method calls, so that an answer can be held back.
        static const GDBusInterfaceVTable vtable = {&FakeWatcher::call, nullptr, nullptr, {}};
        // Calls are delivered through the main context that is current here, so the watcher
        // answers only while until() turns it. The raw this pointer is handed over as data, which
        // is why the destructor closes the connection.
        g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
    }
    ~FakeWatcher() {
        // An invocation belongs to its handler until it is answered, so the reads still held are
        // answered before the connection closes.
        answerHeld();
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(info_);
    }
    void claim() { busCall(bus_, "RequestName", g_variant_new("(su)", kWatcher, 4u)); }
    // Gives up only the name. The object, the connection and host_ stay, so a later claim() brings
    // back a watcher with the same answer.
    void release() { busCall(bus_, "ReleaseName", g_variant_new("(s)", kWatcher)); }
    void setHost(bool registered) {
        // The answer changes before the signal goes out, so that a read set off by the signal
        // finds the new state.
        answers(registered);
        emit(registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered");
    }
    // The answer alone, without a signal.
    void answers(bool registered) { host_ = registered; }
    // The signal alone, from a watcher that keeps its answer: the watch asks again.
    void emit(const char* signal) {
        g_dbus_connection_emit_signal(bus_, nullptr, "/StatusNotifierWatcher", kWatcher, signal, nullptr, nullptr);
    }

    // Reads are answered only by answerHeld() from now on.
    void holdAnswers() { holding_ = true; }
    // Answers the held reads with host_ as it is now, not as it was when they came in. The "(v)"
    // form is the reply that a Properties.Get call expects: a variant around the boolean.
    void answerHeld() {
        for (GDBusMethodInvocation* read : held_)
            g_dbus_method_invocation_return_value(read, g_variant_new("(v)", g_variant_new_boolean(host_)));
        // Returning a value gives the invocation away, so the pointers are dropped here and no
        // read is answered twice.
        held_.clear();
    }
    std::size_t reads() const { return reads_; }
    std::size_t held() const { return held_.size(); }

private:
    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        ++self->reads_;
        // Both modes take the same path: the read is queued first and, unless answers are held
        // back, answered at once together with the rest of the queue.
        self->held_.push_back(invocation);
        if (!self->holding_) self->answerHeld();
    }

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    bool host_ = false;
    bool holding_ = false;
    std::size_t reads_ = 0;
    std::vector<GDBusMethodInvocation*> held_;
};

class TrayHostWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        // The fake watcher and the watch both connect to this daemon's address explicitly, so the
        // desktop's real tray watcher plays no part.
        kc::testing::keepingDisplay([this] { g_test_dbus_up(dbus_); });
        address_ = g_test_dbus_get_bus_address(dbus_);
        bus_ = connect(address_);
    }
    void TearDown() override {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        kc::testing::keepingDisplay([this] {
            g_test_dbus_down(dbus_);
            g_object_unref(dbus_);
        });
    }
    // Turns the main context without blocking until the condition holds, sleeping half a
    // millisecond a turn: 20000 turns make about ten seconds before it gives up. The condition is
    // tested before each turn, so one that already holds returns without dispatching anything.
    template <class Condition>
    bool until(Condition condition) {
        for (int i = 0; i < 20000 && !condition(); ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(500);
        return condition();
    }
    // Waits for at least count reports and then wants exactly that many. A surplus report that
    // arrives later isn't seen here, but it makes the next call or the final list comparison fail.
    bool reports(std::size_t count) {
        return until([&] { return reported.size() >= count; }) && reported.size() == count;
    }

    GTestDBus* dbus_ = nullptr;
    std::string address_;
    GDBusConnection* bus_ = nullptr;
    std::vector<bool> reported;
};

TEST_F(TrayHostWatchTest, WithoutAWatcherThereIsNoTray) {
    testing::LogCapture log;
    TrayHostWatch watch(bus_, [this](bool present) { reported.push_back(present); });
    ASSERT_TRUE(reports(1));
    EXPECT_THAT(reported, ElementsAre(false));
    // A desktop without a tray watcher is an ordinary case, so nothing may be logged about it.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TrayHostWatchTest, FollowsTheHostAndTheWatcherBothWays) {
    FakeWatcher watcher(address_);
    // Set before the name is claimed and the watch exists, so the watch can learn of this host
    // only by reading the property, not from the signal.
    watcher.setHost(true);
    watcher.claim();
    TrayHostWatch watch(bus_, [this](bool present) { reported.push_back(present); });
    ASSERT_TRUE(reports(1));

    watcher.setHost(false);
    ASSERT_TRUE(reports(2));
    watcher.emit("StatusNotifierHostRegistered");  // the answer stays no: nothing to report
    watcher.setHost(true);
    // Two signals went out since the last check, but the state changed only once, so there is just
    // one report more.
    ASSERT_TRUE(reports(3));
    // host_ stays true from here on: losing the name alone has to report no tray, and the claim
    // below has to bring a fresh read, as no host signal follows it.
    watcher.release();
    ASSERT_TRUE(reports(4));
    watcher.claim();
    ASSERT_TRUE(reports(5));
    EXPECT_THAT(reported, ElementsAre(true, false, true, false, true));
}

TEST_F(TrayHostWatchTest, AWatcherWithoutAHostShowsNoTrayUntilOneRegisters) {
    FakeWatcher watcher(address_);
    watcher.claim();
    TrayHostWatch watch(bus_, [this](bool present) { reported.push_back(present); });
    // The watcher is there but host_ is still false, so a name owner on the bus isn't enough for a
    // tray.
    ASSERT_TRUE(reports(1));
    watcher.setHost(true);
    ASSERT_TRUE(reports(2));
    EXPECT_THAT(reported, ElementsAre(false, true));
}

// A desktop that sends host signals by the thousand costs one read in flight
// and one more after it, not one read each.
TEST_F(TrayHostWatchTest, AFloodOfHostSignalsCostsTwoReads) {
    FakeWatcher watcher(address_);
    watcher.claim();
    watcher.holdAnswers();
    TrayHostWatch watch(bus_, [this](bool present) { reported.push_back(present); });
    // The first read is now in flight and stays unanswered, so the signals below all arrive while
    // the watch is waiting.
    ASSERT_TRUE(until([&] { return watcher.held() == 1; }));

    // Seen by this connection in order, so once the last has come here the
    // watch has had every one.
    constexpr int kSignals = 2000;
    int seen = 0;
    // A second subscription on the watch's own connection, used only to count. It is removed again
    // below, because its data points at a local variable.
    guint counting = g_dbus_connection_signal_subscribe(
        bus_, nullptr, kWatcher, "StatusNotifierHostRegistered", "/StatusNotifierWatcher", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer count) {
            ++*static_cast<int*>(count);
        },
        &seen, nullptr);
    for (int i = 0; i < kSignals; ++i) watcher.emit("StatusNotifierHostRegistered");
    ASSERT_TRUE(until([&] { return seen == kSignals; }));
    g_dbus_connection_signal_unsubscribe(bus_, counting);
    // After 2000 signals there is still only the first read: the watch has to remember that it
    // must ask again, not how often.
    EXPECT_EQ(watcher.reads(), 1u);

    watcher.answerHeld();  // the read from before the signals: no host yet
    // The first answer lets the one owed read go out. It is held as well, so the new answer can be
    // put in place before it is given.
    ASSERT_TRUE(until([&] { return watcher.held() == 1; }));
    watcher.answers(true);
    watcher.answerHeld();
    ASSERT_TRUE(reports(2));
    EXPECT_THAT(reported, ElementsAre(false, true));
    // One read before the signals and one after them. The count is taken after the last report, so
    // a third read already received by then would show.
    EXPECT_EQ(watcher.reads(), 2u);
}

}  // namespace
}  // namespace kc::platform::linux_desktop
