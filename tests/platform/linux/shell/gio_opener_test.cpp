/*
 * Checks that GioOpener has the file manager pick out a file, by giving it a private bus on which
 * a fake file manager records the URIs it receives. The fake starts the bus, puts the process's
 * environment back at once and hands out the bus address, which the opener is given directly.
 * Requests reach the fake only while the main context turns, so the test first asks, then turns
 * the loop until something is recorded, then compares. Destroying the fake stops the bus and
 * restores the environment once more.
 */
#include "platform/linux/shell/gio_opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kc::platform::linux_desktop {
namespace {

constexpr const char* kFileManagerXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// A file manager on a private session bus that notes what it was asked to show.
class FakeFileManager {
public:
    // `saved_` is filled by its member initialiser, before this body runs, so it holds the
    // variables as they were before the bus came up.
    FakeFileManager() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        // g_test_dbus_up() sets the session bus and unsets DISPLAY for the
        // whole process; later tests in it need both as they were.
        restoreVariables();
        address = g_test_dbus_get_bus_address(bus_);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // ASSERT_NE can't be used in a constructor, as it returns from the function; a failed
        // connection is noted here and the body goes on.
        EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
        // With exit-on-close set, losing the bus would end the whole test process.
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }
    // The first two guards cover a fake on which answer() was never called. The variables come
    // last, because disposing of the GTestDBus can unset them again.
    ~FakeFileManager() {
        if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
        if (info_) g_dbus_node_info_unref(info_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_test_dbus_stop(bus_);
        g_object_unref(bus_);
        restoreVariables();
    }
    // GDBus holds a pointer to this object once answer() has run, and the destructor releases what
    // it owns, so a copy would release it twice.
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // Until this is called nothing on the bus owns the file manager's name. The object is exported
    // before the name is taken, so a request that finds the name also finds the method.
    void answer() {
        info_ = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer data) {
                GVariantIter* uris = nullptr;
                const char* startup = nullptr;
                // "as" allocates an iterator that must be freed below, while "&s" only borrows
                // text from `parameters`. That is why each URI is copied into a string before the
                // handler returns.
                g_variant_get(parameters, "(as&s)", &uris, &startup);
                const char* uri = nullptr;
                while (g_variant_iter_next(uris, "&s", &uri))
                    static_cast<FakeFileManager*>(data)->shown.emplace_back(uri);
                g_variant_iter_free(uris);
                // Null stands for an empty reply, which fits a method without out arguments. The
                // call takes over the invocation.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }

    std::string address;
    std::vector<std::string> shown;

private:
    // NOLINTBEGIN(concurrency-mt-unsafe): no thread of the test reads them meanwhile
    void restoreVariables() {
        // An unset variable is kept apart from an empty one: if DISPLAY wasn't set before, it is
        // removed again and not set to "".
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    static std::optional<std::string> variable(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    const std::vector<std::pair<std::string, std::optional<std::string>>> saved_ = {
        {"DISPLAY", variable("DISPLAY")}, {"DBUS_SESSION_BUS_ADDRESS", variable("DBUS_SESSION_BUS_ADDRESS")}};
    // NOLINTEND(concurrency-mt-unsafe)
    GTestDBus* bus_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
};

// Turns the loop until `done`, or gives up after a time no loaded machine takes.
template <typename Done>
bool turnUntil(Done done) {
    // The steady clock keeps the 30 seconds right when the system time is changed. The iteration
    // doesn't block, so the deadline is checked even if no event ever comes.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    return done();
}

TEST(GioOpener, ShowsAFilePickedOutInTheFileManager) {
    FakeFileManager fileManager;
    fileManager.answer();
    // The address is passed in because DBUS_SESSION_BUS_ADDRESS no longer points at the private
    // bus.
    GioOpener opener({}, fileManager.address);
    ASSERT_TRUE(opener.showFile(u8"/home/me/Documents/Zo\u00eb report.txt"));
    ASSERT_TRUE(turnUntil([&] { return !fileManager.shown.empty(); }));
    // The URI holds the path's UTF-8 bytes escaped: U+00EB is C3 AB and becomes %C3%AB, the space
    // becomes %20, and the slashes stay.
    EXPECT_EQ(fileManager.shown, std::vector<std::string>{"file:///home/me/Documents/Zo%C3%AB%20report.txt"});
}

}  // namespace
}  // namespace kc::platform::linux_desktop
