/*
 * Stands in for the Windows Bluetooth LE device and GATT session classes, answering from the
 * simulated central that World holds. The statics look a device id up in the central and wrap what
 * they find in a WinRT object; a failed lookup gives a null object, not an error. An LeDevice
 * registers with its port and with World only when the first handler of that kind is added, and
 * takes both registrations back on Close or destruction. Service discovery goes through the port
 * and can be answered from a list kept per device object.
 */
#include <winrt/Windows.Devices.Bluetooth.GenericAttributeProfile.h>
#include <winrt/Windows.Devices.Bluetooth.h>
#include <winrt/Windows.Devices.Enumeration.h>
#include <winrt/Windows.Foundation.Collections.h>

#include "answers.h"
#include "async_operation.h"
#include "classes.h"
#include "gatt_objects.h"
#include "world.h"

namespace kc::standin {

namespace {

using namespace winrt::Windows::Foundation;
namespace bluetooth = winrt::Windows::Devices::Bluetooth;
namespace enumeration = winrt::Windows::Devices::Enumeration;
using bluetooth::BluetoothCacheMode;
using Comm = gatt::GattCommunicationStatus;
using winrt::hstring;

struct DeviceId : winrt::implements<DeviceId, bluetooth::IBluetoothDeviceId> {
    explicit DeviceId(hstring id) : id_(std::move(id)) {}
    hstring Id() const { return id_; }
    bool IsClassicDevice() const { return false; }
    bool IsLowEnergyDevice() const { return true; }

private:
    hstring id_;
};

struct Session : winrt::implements<Session, gatt::IGattSession, IClosable> {
    Session(bluetooth::BluetoothDeviceId id, std::uint16_t pdu) : id_(std::move(id)), pdu_(pdu) {}
    bluetooth::BluetoothDeviceId DeviceId() const { return id_; }
    bool CanMaintainConnection() const { return true; }
    // Only remembered: the simulated link is neither held open nor dropped by it.
    void MaintainConnection(bool value) { maintain_ = value; }
    bool MaintainConnection() const { return maintain_; }
    std::uint16_t MaxPduSize() const { return pdu_; }
    gatt::GattSessionStatus SessionStatus() const { return gatt::GattSessionStatus::Active; }
    // The handler is dropped and an empty token returned, because pdu_ is fixed at construction
    // and has no change to report.
    winrt::event_token MaxPduSizeChanged(const TypedEventHandler<gatt::GattSession, IInspectable>&) { return {}; }
    void MaxPduSizeChanged(const winrt::event_token&) {}
    winrt::event_token SessionStatusChanged(
        const TypedEventHandler<gatt::GattSession, gatt::GattSessionStatusChangedEventArgs>&) {
        return {};
    }
    void SessionStatusChanged(const winrt::event_token&) {}
    void Close() {}

private:
    bluetooth::BluetoothDeviceId id_;
    std::uint16_t pdu_;
    bool maintain_ = false;
};

struct SessionStatics : winrt::implements<SessionStatics, IActivationFactory, gatt::IGattSessionStatics> {
    IInspectable ActivateInstance() const { notHere(); }
    IAsyncOperation<gatt::GattSession> FromDeviceIdAsync(const bluetooth::BluetoothDeviceId& id) const {
        // A null id is refused at the call itself, before there is an operation; an id the central
        // cannot resolve gives a null session through the operation instead.
        if (!id) throw winrt::hresult_invalid_argument();
        return answerLater<gatt::GattSession>("FromDeviceIdAsync", [id]() -> gatt::GattSession {
            auto device = World::get().central().device(winrt::to_string(id.Id()));
            if (!device) return nullptr;
            // Read once and copied into the session, so a later change of the MTU does not show in
            // MaxPduSize.
            auto mtu = (*device)->mtu();
            if (!mtu) throw winrt::hresult_error(static_cast<HRESULT>(0x8000000E));  // E_ILLEGAL_METHOD_CALL
            return winrt::make<Session>(id, *mtu).as<gatt::GattSession>();
        });
    }
};

// Each device object Windows hands out keeps its own handlers.
struct LeDevice : winrt::implements<LeDevice, bluetooth::IBluetoothLEDevice, bluetooth::IBluetoothLEDevice3,
                                    bluetooth::IBluetoothLEDevice4, IClosable> {
    using Changed = TypedEventHandler<bluetooth::BluetoothLEDevice, IInspectable>;

    LeDevice(hstring id, std::shared_ptr<ports::GattDevice> port) : id_(std::move(id)), port_(std::move(port)) {}
    // Without this the port and World would keep callbacks for an object that is gone. Those
    // callbacks hold weak references, so one that is already under way does nothing.
    ~LeDevice() override { forgetAll(); }

    hstring DeviceId() const { return id_; }
    hstring Name() const {
        // A name the port cannot give becomes an empty string, not an error.
        auto name = port_->name();
        return name ? winrt::to_hstring(*name) : hstring();
    }
    bluetooth::BluetoothConnectionStatus ConnectionStatus() const {
        // An error from the port counts as disconnected, the same as a plain false.
        auto connected = port_->connected();
        return connected && *connected ? bluetooth::BluetoothConnectionStatus::Connected
                                       : bluetooth::BluetoothConnectionStatus::Disconnected;
    }
    bluetooth::BluetoothDeviceId BluetoothDeviceId() const {
        // Qualified because the member DeviceId() hides the struct of that name inside this class.
        return winrt::make<standin::DeviceId>(id_).as<bluetooth::BluetoothDeviceId>();
    }

    IAsyncOperation<gatt::GattDeviceServicesResult> GetGattServicesAsync(BluetoothCacheMode mode) {
        if (closed_) throw winrt::hresult_error(kClosed);
        // closed_ is tested only when the call is made. The strong reference keeps the device
        // alive until the answer is built, even if the program lets go of it meanwhile.
        return answerLater<gatt::GattDeviceServicesResult>("GetGattServicesAsync", [self = get_strong(), mode] {
            auto connected = self->port_->connected();
            // Checked before the cache is looked at, so a cached list is not handed out while the
            // link is down.
            if (!connected || !*connected) return servicesResult(Comm::Unreachable, {});
            // The cache holds what the last uncached discovery found.
            std::vector<std::shared_ptr<ports::GattService>> found;
            // A cached request with nothing stored yet also asks the port, but its result is not
            // kept: only an uncached request fills cached_ below.
            if (mode == BluetoothCacheMode::Uncached || !self->cached_) {
                auto discovered = self->port_->discoverServices();
                if (!discovered) return servicesResult(statusOf(discovered.error()), {});
                found = *discovered;
            } else {
                found = *self->cached_;
            }
            if (mode == BluetoothCacheMode::Uncached) self->cached_ = found;
            std::vector<gatt::GattDeviceService> services;
            // Handles are derived from the generation: in generation 1 the services start at
            // 0x100, 0x120, 0x140, and after one restart the first starts at 0x200. A step of 0x20
            // leaves room for eight services before the next generation's range begins.
            auto handle = static_cast<std::uint16_t>(World::get().generation() * 0x100);
            for (auto& service : found) {
                services.push_back(serviceOf(service, handle, self->id_));
                handle = static_cast<std::uint16_t>(handle + 0x20);
            }
            return servicesResult(Comm::Success, std::move(services));
        });
    }

    winrt::event_token ConnectionStatusChanged(const Changed& handler) {
        std::lock_guard lock(mutex_);
        // The port is asked once, for the first handler; later handlers only join connection_. The
        // lock keeps two first handlers from registering twice.
        if (!connectionToken_) {
            // A strong reference here would let the port keep the device alive, and the destructor
            // that unregisters would not run. The new state is not passed on: the handler gets
            // null arguments and has to ask ConnectionStatus, which may have moved on by then.
            auto token = port_->addConnectionHandler([weak = get_weak()](bool) {
                World::get().events().post([weak] {
                    if (auto self = weak.get()) self->connection_(self.as<bluetooth::BluetoothLEDevice>(), nullptr);
                });
            });
            // Thrown before the handler is added, so a failure leaves nothing behind and the next
            // call tries again.
            if (!token) throw winrt::hresult_error(E_FAIL);
            connectionToken_ = *token;
        }
        return connection_.add(handler);
    }
    // Removing the last handler leaves the port registration in place until forgetAll.
    void ConnectionStatusChanged(const winrt::event_token& token) { connection_.remove(token); }

    winrt::event_token GattServicesChanged(const Changed& handler) {
        std::lock_guard lock(mutex_);
        // Zero means not registered, as World counts its ids from 1. The listener raises the event
        // directly, since World already calls it from the event queue.
        if (!servicesListener_)
            servicesListener_ = World::get().listenServices([weak = get_weak()] {
                if (auto self = weak.get()) self->services_(self.as<bluetooth::BluetoothLEDevice>(), nullptr);
            });
        return services_.add(handler);
    }
    void GattServicesChanged(const winrt::event_token& token) { services_.remove(token); }

    void Close() {
        // Later discovery calls now throw. Handlers stay in the event lists but lose their source,
        // though an event already queued can still reach them. A second Close finds nothing left
        // to take back.
        closed_ = true;
        forgetAll();
    }

    // What the program never calls.
    Collections::IVectorView<gatt::GattDeviceService> GattServices() const { notHere(); }
    // The same bytes that end World::kDeviceId, as one number, so the two must change together.
    std::uint64_t BluetoothAddress() const { return 0xc45ae10b7724; }
    gatt::GattDeviceService GetGattService(const winrt::guid&) const { notHere(); }
    winrt::event_token NameChanged(const Changed&) { return {}; }
    void NameChanged(const winrt::event_token&) {}
    enumeration::DeviceAccessInformation DeviceAccessInformation() const { notHere(); }
    IAsyncOperation<enumeration::DeviceAccessStatus> RequestAccessAsync() const { notHere(); }
    IAsyncOperation<gatt::GattDeviceServicesResult> GetGattServicesAsync() const { notHere(); }
    IAsyncOperation<gatt::GattDeviceServicesResult> GetGattServicesForUuidAsync(const winrt::guid&) const { notHere(); }
    IAsyncOperation<gatt::GattDeviceServicesResult> GetGattServicesForUuidAsync(const winrt::guid&,
                                                                                BluetoothCacheMode) const {
        notHere();
    }

private:
    void forgetAll() {
        // World's own lock is taken inside forget while mutex_ is held, so World must not call
        // into a device while holding its lock. World::tell keeps to this by copying the listeners
        // and posting them unlocked.
        std::lock_guard lock(mutex_);
        if (connectionToken_) port_->removeConnectionHandler(*connectionToken_);
        connectionToken_.reset();
        if (servicesListener_) World::get().forget(servicesListener_);
        servicesListener_ = 0;
    }

    Counted counted_{World::get().census().devices};
    hstring id_;
    std::shared_ptr<ports::GattDevice> port_;
    std::atomic<bool> closed_{false};
    // No value means no uncached discovery has succeeded yet; an empty list means one found no
    // services, and that answer is reused too.
    std::optional<std::vector<std::shared_ptr<ports::GattService>>> cached_;
    std::mutex mutex_;
    std::optional<ports::HandlerToken> connectionToken_;
    std::uint64_t servicesListener_ = 0;
    winrt::event<Changed> connection_, services_;
};

struct LeDeviceStatics : winrt::implements<LeDeviceStatics, IActivationFactory, bluetooth::IBluetoothLEDeviceStatics,
                                           bluetooth::IBluetoothLEDeviceStatics2> {
    IInspectable ActivateInstance() const { notHere(); }

    IAsyncOperation<bluetooth::BluetoothLEDevice> FromIdAsync(const hstring& id) const {
        return answerLater<bluetooth::BluetoothLEDevice>("FromIdAsync", [id]() -> bluetooth::BluetoothLEDevice {
            auto device = World::get().central().device(winrt::to_string(id));
            if (!device) return nullptr;
            // Two calls with the same id give two objects, so closing one leaves the other's cache
            // and registrations alone.
            return winrt::make<LeDevice>(id, *device).as<bluetooth::BluetoothLEDevice>();
        });
    }
    // Unlike the paired selector, the unpaired one carries only the pairing flag and no protocol
    // id.
    hstring GetDeviceSelectorFromPairingState(bool paired) const {
        return paired ? hstring(winrt::to_hstring(World::kPairedSelector))
                      : hstring(L"System.Devices.Aep.IsPaired:=System.StructuredQueryType.Boolean#False");
    }

    // What the program never calls.
    IAsyncOperation<bluetooth::BluetoothLEDevice> FromBluetoothAddressAsync(std::uint64_t) const { notHere(); }
    hstring GetDeviceSelector() const { notHere(); }
    hstring GetDeviceSelectorFromConnectionStatus(bluetooth::BluetoothConnectionStatus) const { notHere(); }
    hstring GetDeviceSelectorFromDeviceName(const hstring&) const { notHere(); }
    hstring GetDeviceSelectorFromBluetoothAddress(std::uint64_t) const { notHere(); }
    hstring GetDeviceSelectorFromBluetoothAddress(std::uint64_t, bluetooth::BluetoothAddressType) const { notHere(); }
    hstring GetDeviceSelectorFromAppearance(const bluetooth::BluetoothLEAppearance&) const { notHere(); }
    IAsyncOperation<bluetooth::BluetoothLEDevice> FromBluetoothAddressAsync(std::uint64_t,
                                                                            bluetooth::BluetoothAddressType) const {
        notHere();
    }
};

}  // namespace

// Each call makes a new factory; the statics have no fields, so one is as good as another.
IActivationFactory leDeviceStatics() { return winrt::make<LeDeviceStatics>(); }
IActivationFactory gattSessionStatics() { return winrt::make<SessionStatics>(); }

}  // namespace kc::standin
