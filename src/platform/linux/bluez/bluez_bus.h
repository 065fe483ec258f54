#pragma once
// One private connection to the bus that carries org.bluez, with a thread of
// its own running a GMainContext for signals and for calls answered later.
// Connects on first use and again after the bus went away.
#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "common/clock.h"
#include "platform/linux/bluez/bluez_objects.h"
#include "platform/linux/bluez/gvariant_ptr.h"
#include "platform/linux/bluez/signal_router.h"
#include "ports/gatt_central.h"

namespace kc::platform::linux_desktop::bluez {

struct BusOptions {
    // The bus address; the system bus when empty.
    std::string address;
    Duration callTimeout = std::chrono::seconds(30);
    // How long a connection attempt of a paired device may take.
    Duration connectTimeout = std::chrono::seconds(30);
};

class BluezBus {
public:
    BluezBus(Clock& clock, BusOptions options);
    ~BluezBus();
    BluezBus(const BluezBus&) = delete;
    BluezBus& operator=(const BluezBus&) = delete;

    // A method call on org.bluez; the reply's body.
    ports::GattResult<VariantPtr> call(const std::string& path, const char* interface, const char* method,
                                       GVariant* args, const char* replyType);
    ports::GattResult<BluezObjects> objects();
    ports::GattResult<VariantPtr> properties(const std::string& path, const char* interface);
    ports::GattResult<ports::Bytes> readValue(const std::string& path);
    // Starts Device1.Connect unless one is already under way; does not wait.
    void connectInBackground(const std::string& path);

    SignalRouter& router() { return *router_; }
    Clock& clock() { return clock_; }

private:
    ports::GattResult<GDBusConnection*> connection();
    GDBusConnection* open(ports::GattFailure& failure);
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data);

    Clock& clock_;
    BusOptions options_;
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
    std::shared_ptr<SignalRouter> router_;

    std::mutex mutex_;
    GDBusConnection* connection_ = nullptr;
    guint filterId_ = 0;
    std::set<std::string> connecting_;
};

}  // namespace kc::platform::linux_desktop::bluez
