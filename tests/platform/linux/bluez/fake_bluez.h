#pragma once
// A small org.bluez on a private bus: adapters, devices, services and
// characteristics as BlueZ shows them, answering like BlueZ does (a read's
// Value change goes out just before its answer), with switchable failures,
// held answers and a pluggable device behind the characteristics.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ports/gatt_central.h"

namespace kc::testing {

struct FakeWrite {
    std::string path;
    ports::Bytes bytes;
    std::string type;
};

struct DBusError {
    std::string name;
    std::string message;
};

// What answers the characteristics' methods; the default keeps values per path.
struct FakeGattBackend {
    std::function<std::optional<DBusError>(const std::string& path, ports::Bytes& out)> read;
    std::function<std::optional<DBusError>(const std::string& path, const ports::Bytes&, const std::string& type)>
        write;
    std::function<std::optional<DBusError>(const std::string& path)> startNotify;
};

class FakeBluez {
public:
    FakeBluez();
    ~FakeBluez();

    std::string address() const { return address_; }
    void claimName();    // bluetoothd runs
    void releaseName();  // bluetoothd stops

    void addAdapter(const std::string& path, bool powered);
    void addDevice(const std::string& path, const std::string& name, bool paired, bool connected,
                   bool lowEnergy = true);
    void addService(const std::string& path, const std::string& device, const std::string& uuid, bool primary = true);
    void addCharacteristic(const std::string& path, const std::string& service, const std::string& uuid,
                           std::optional<std::uint16_t> mtu = 247);
    // Changes a property and announces it.
    void set(const std::string& path, const std::string& interface, const std::string& name, GVariant* value);
    void remove(const std::string& path);
    void notify(const std::string& path, const ports::Bytes& bytes);
    // The same signal from a program that is not org.bluez.
    void notifyAsImpostor(const std::string& path, const ports::Bytes& bytes);

    void setValue(const std::string& path, ports::Bytes bytes);
    void failMethod(const std::string& path, const std::string& method, DBusError error);
    void setBackend(FakeGattBackend backend);
    // Connect() answers only when released; without holding it connects and resolves at once.
    void holdConnects(bool hold) {
        std::lock_guard lock(mutex_);
        holdConnects_ = hold;
    }
    void holdReads(bool hold) {
        std::lock_guard lock(mutex_);
        holdReads_ = hold;
    }
    int heldReads();
    void releaseReads();

    std::vector<FakeWrite> writes();
    int calls(const std::string& path, const std::string& method);

private:
    using Props = std::map<std::string, GVariant*>;
    struct Object {
        std::map<std::string, Props> interfaces;
    };
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data);
    GDBusMessage* answer(GDBusMessage* call);
    GDBusMessage* readValue(GDBusMessage* call, const std::string& path, bool& held);
    void emitChanged(const std::string& path, const std::string& interface, const std::string& name, GVariant* value);
    void add(const std::string& path, const std::string& interface, Props props);
    GVariant* tree();

    GTestDBus* bus_ = nullptr;
    std::string address_;
    GDBusConnection* connection_ = nullptr;
    GDBusConnection* impostor_ = nullptr;
    guint filterId_ = 0;

    std::mutex mutex_;
    std::map<std::string, Object> objects_;
    std::map<std::string, ports::Bytes> values_;
    std::map<std::pair<std::string, std::string>, DBusError> failures_;
    std::map<std::pair<std::string, std::string>, int> calls_;
    std::vector<FakeWrite> writes_;
    std::vector<GDBusMessage*> heldReads_;
    bool holdConnects_ = false;
    bool holdReads_ = false;
    FakeGattBackend backend_;
};

}  // namespace kc::testing
