#pragma once
// Hands BlueZ's signals to the registered handlers on the central's own
// GMainContext, in the order they came. It sees every incoming message on
// the GDBus worker thread, which lets it tell a notification from the Value
// change BlueZ emits just before answering a ReadValue: that echo is dropped.
// Only signals from the current owner of org.bluez count.
#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "platform/linux/bluez/gvariant_ptr.h"
#include "ports/gatt_central.h"

namespace kc::platform::linux_desktop::bluez {

class SignalRouter {
public:
    explicit SignalRouter(GMainContext* context);
    ~SignalRouter();
    SignalRouter(const SignalRouter&) = delete;
    SignalRouter& operator=(const SignalRouter&) = delete;

    // The unique name that owns org.bluez now; empty when nobody does.
    void setOwner(std::string owner);
    // Every incoming message, on the GDBus worker thread.
    void inspect(GDBusMessage* message);
    // The connection to the bus is gone: every device counts as disconnected.
    void connectionLost();

    ports::HandlerToken addValueHandler(const std::string& path, std::function<void(ports::Bytes)> handler);
    ports::HandlerToken addConnectionHandler(const std::string& path, std::function<void(bool)> handler);
    // Runs when the GATT service at `path` is removed.
    ports::HandlerToken addRemovedHandler(const std::string& path, std::function<void()> handler);
    // Runs when org.bluez or the connection to its bus comes or goes, or an
    // adapter is added, removed, powered on or off.
    ports::HandlerToken addAvailabilityHandler(std::function<void()> handler);
    void removeHandler(ports::HandlerToken token);

    // ReadValue on a characteristic, answered through inspect().
    ports::GattResult<ports::Bytes> read(GDBusConnection* connection, const std::string& path, Clock& clock,
                                         Duration timeout);

    // Device and object changes, counted; waiters wake on each.
    std::uint64_t changes() const;
    void waitForChange(std::uint64_t seen, Clock& clock, TimePoint deadline);

private:
    struct PendingRead {
        std::string path;
        bool done = false;
        MessagePtr reply;
    };
    struct Handler {
        std::string path;
        std::function<void(ports::Bytes)> value;
        std::function<void(bool)> connection;
        std::function<void()> removed;
        std::function<void()> availability;
    };

    void onPropertiesChanged(const std::string& path, GVariant* body);
    void onInterfacesRemoved(GVariant* body);
    void onInterfacesAdded(GVariant* body);
    void onReply(GDBusMessage* message, std::uint32_t serial);
    // Locked: queues a delivery to the handlers of `path`.
    void deliverValue(const std::string& path, ports::Bytes bytes);
    void deliverConnection(const std::string& path, bool connected);
    void deliverAllDisconnected();
    void deliverRemoved(const std::string& path);
    void deliverAvailability();
    void changed();
    void post(std::function<void()> job);

    GMainContext* context_;
    mutable std::mutex mutex_;
    std::condition_variable changedCv_;
    std::uint64_t changes_ = 0;
    std::string owner_;
    std::map<ports::HandlerToken, Handler> handlers_;
    ports::HandlerToken nextToken_ = 1;
    std::map<std::uint32_t, std::shared_ptr<PendingRead>> reads_;
    std::map<std::string, int> readsOnPath_;
    std::map<std::string, std::vector<ports::Bytes>> heldValues_;
    std::condition_variable readCv_;
};

}  // namespace kc::platform::linux_desktop::bluez
