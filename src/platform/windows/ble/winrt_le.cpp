#include "platform/windows/ble/winrt_le.h"

#include <winrt/Windows.Devices.Bluetooth.GenericAttributeProfile.h>
#include <winrt/Windows.Devices.Bluetooth.h>
#include <winrt/Windows.Devices.Enumeration.h>
#include <winrt/Windows.Devices.Radios.h>
#include <winrt/Windows.Foundation.Collections.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Storage.Streams.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

namespace kc::platform::windows_desktop::ble {

namespace {

namespace foundation = winrt::Windows::Foundation;
namespace bluetooth = winrt::Windows::Devices::Bluetooth;
namespace gatt = winrt::Windows::Devices::Bluetooth::GenericAttributeProfile;
namespace enumeration = winrt::Windows::Devices::Enumeration;
namespace streams = winrt::Windows::Storage::Streams;
namespace radios = winrt::Windows::Devices::Radios;

constexpr std::uint32_t kUnexpected = 0x8000FFFF;  // E_UNEXPECTED

// The Bluetooth thread and the test threads come here without an apartment.
void joinApartment() {
    thread_local const bool joined = [] {
        try {
            winrt::init_apartment(winrt::apartment_type::multi_threaded);
        } catch (const winrt::hresult_error&) {
            // Already in an apartment of its own: calls work from there too.
        }
        return true;
    }();
    (void)joined;
}

PlatformError errorOf(const winrt::hresult_error& error) {
    return PlatformError::failure(static_cast<std::uint32_t>(error.code().value), winrt::to_string(error.message()));
}

PlatformError currentError() {
    try {
        throw;
    } catch (const winrt::hresult_error& error) {
        return errorOf(error);
    } catch (const std::exception& error) {
        return PlatformError::failure(kUnexpected, error.what());
    } catch (...) {
        return PlatformError::failure(kUnexpected, "Catastrophic failure");
    }
}

Answer<Ok> statusAnswer(gatt::GattCommunicationStatus status) {
    if (status == gatt::GattCommunicationStatus::Success) return Ok{};
    return PlatformError::withStatus(static_cast<std::uint32_t>(status));
}

std::string uuidText(const winrt::guid& id) {
    char text[40];
    (void)std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                        static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                        id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

Answer<winrt::guid> guidOf(const std::string& uuid) {
    std::string digits;
    for (char c : uuid)
        if (c != '-' && c != '{' && c != '}') digits += c;
    auto hex = [&](std::size_t at, std::size_t count) {
        return static_cast<std::uint32_t>(std::stoul(digits.substr(at, count), nullptr, 16));
    };
    try {
        if (digits.size() != 32) throw std::invalid_argument(uuid);
        winrt::guid id{};
        id.Data1 = hex(0, 8);
        id.Data2 = static_cast<std::uint16_t>(hex(8, 4));
        id.Data3 = static_cast<std::uint16_t>(hex(12, 4));
        for (std::size_t i = 0; i < 8; ++i) id.Data4[i] = static_cast<std::uint8_t>(hex(16 + 2 * i, 2));
        return id;
    } catch (const std::exception&) {
        return PlatformError::failure(0x80070057, "The parameter is incorrect.");  // E_INVALIDARG
    }
}

// Straight through the buffer's bytes: a reader or writer per value would be
// two more objects for every notification and packet.
ports::Bytes bytesOf(const streams::IBuffer& buffer) {
    if (!buffer || buffer.Length() == 0) return {};
    const std::uint8_t* data = buffer.data();
    return ports::Bytes(data, data + buffer.Length());
}

streams::IBuffer bufferOf(const ports::Bytes& bytes) {
    auto size = static_cast<std::uint32_t>(bytes.size());
    streams::Buffer buffer(size);
    if (size > 0) std::memcpy(buffer.data(), bytes.data(), size);
    buffer.Length(size);
    return buffer;
}

template <class T>
class Settled final : public Pending<T> {
public:
    explicit Settled(PlatformError error) : error_(std::move(error)) {}
    void whenDone(std::function<void(Answer<T>)> done) override { done(error_); }
    void cancel() override {}

private:
    PlatformError error_;
};

template <class T, class Async, class Convert>
class Running final : public Pending<T> {
public:
    Running(Async async, Convert convert) : async_(std::move(async)), convert_(std::move(convert)) {}

    void whenDone(std::function<void(Answer<T>)> done) override {
        try {
            async_.Completed([done, convert = convert_](const Async& finished, foundation::AsyncStatus) {
                std::optional<Answer<T>> answer;
                try {
                    answer.emplace(convert(finished.GetResults()));
                } catch (...) {
                    answer.emplace(currentError());
                }
                done(std::move(*answer));
            });
        } catch (...) {
            done(currentError());
        }
    }
    void cancel() override {
        try {
            async_.Cancel();
        } catch (...) {
            // Finished meanwhile: nothing to give up.
        }
    }

private:
    Async async_;
    Convert convert_;
};

template <class T, class Start, class Convert>
Operation<T> launch(Start start, Convert convert) {
    joinApartment();
    try {
        auto async = start();
        return std::make_shared<Running<T, decltype(async), Convert>>(std::move(async), std::move(convert));
    } catch (...) {
        return std::make_shared<Settled<T>>(currentError());
    }
}

template <class T, class Get>
Answer<T> property(Get get) {
    joinApartment();
    try {
        return get();
    } catch (...) {
        return currentError();
    }
}

// Revoking after the object went away only finds it gone.
template <class Revoke>
void quietly(Revoke revoke) {
    try {
        revoke();
    } catch (...) {}
}

class WinrtCharacteristic final : public LeCharacteristic {
public:
    explicit WinrtCharacteristic(gatt::GattCharacteristic characteristic)
        : characteristic_(std::move(characteristic)), uuid_(uuidText(characteristic_.Uuid())) {}

    std::string uuid() const override { return uuid_; }

    Operation<ports::Bytes> read() override {
        return launch<ports::Bytes>(
            [&] { return characteristic_.ReadValueAsync(bluetooth::BluetoothCacheMode::Uncached); },
            [](const gatt::GattReadResult& result) -> Answer<ports::Bytes> {
                if (result.Status() != gatt::GattCommunicationStatus::Success)
                    return statusAnswer(result.Status()).error();
                return bytesOf(result.Value());
            });
    }

    Operation<Ok> write(const ports::Bytes& value, ports::WriteKind kind) override {
        auto option = kind == ports::WriteKind::WithResponse ? gatt::GattWriteOption::WriteWithResponse
                                                             : gatt::GattWriteOption::WriteWithoutResponse;
        return launch<Ok>([&] { return characteristic_.WriteValueAsync(bufferOf(value), option); }, statusAnswer);
    }

    Operation<Ok> fetchDescriptors() override {
        return launch<Ok>([&] { return characteristic_.GetDescriptorsAsync(bluetooth::BluetoothCacheMode::Uncached); },
                          [](const gatt::GattDescriptorsResult& result) { return statusAnswer(result.Status()); });
    }

    Operation<Ok> writeNotifyConfiguration() override {
        return launch<Ok>(
            [&] {
                return characteristic_.WriteClientCharacteristicConfigurationDescriptorAsync(
                    gatt::GattClientCharacteristicConfigurationDescriptorValue::Notify);
            },
            statusAnswer);
    }

    Answer<EventToken> onValueChanged(std::function<void(ports::Bytes)> handler) override {
        return property<EventToken>([&] {
            return characteristic_
                .ValueChanged([handler](const gatt::GattCharacteristic&, const gatt::GattValueChangedEventArgs& args) {
                    ports::Bytes bytes;
                    try {
                        bytes = bytesOf(args.CharacteristicValue());
                    } catch (...) {
                        return;  // a value that can't be copied is dropped
                    }
                    handler(std::move(bytes));
                })
                .value;
        });
    }
    void removeValueChanged(EventToken token) override {
        quietly([&] { characteristic_.ValueChanged(winrt::event_token{token}); });
    }

private:
    gatt::GattCharacteristic characteristic_;
    std::string uuid_;
};

class WinrtService final : public LeService {
public:
    explicit WinrtService(gatt::GattDeviceService service)
        : service_(std::move(service)), uuid_(uuidText(service_.Uuid())), handle_(service_.AttributeHandle()) {}

    std::string uuid() const override { return uuid_; }
    std::uint16_t attributeHandle() const override { return handle_; }

    Operation<std::vector<std::shared_ptr<LeCharacteristic>>> characteristics(const std::string& uuid) override {
        using List = std::vector<std::shared_ptr<LeCharacteristic>>;
        Answer<winrt::guid> id = guidOf(uuid);
        if (!id) return std::make_shared<Settled<List>>(id.error());
        return launch<List>(
            [&] { return service_.GetCharacteristicsForUuidAsync(*id, bluetooth::BluetoothCacheMode::Uncached); },
            [](const gatt::GattCharacteristicsResult& result) -> Answer<List> {
                if (result.Status() != gatt::GattCommunicationStatus::Success)
                    return statusAnswer(result.Status()).error();
                List found;
                for (const gatt::GattCharacteristic& characteristic : result.Characteristics())
                    found.push_back(std::make_shared<WinrtCharacteristic>(characteristic));
                return found;
            });
    }

    void close() override {
        quietly([&] { service_.Close(); });
    }

private:
    gatt::GattDeviceService service_;
    std::string uuid_;
    std::uint16_t handle_;
};

class WinrtDevice final : public LeDevice {
public:
    explicit WinrtDevice(bluetooth::BluetoothLEDevice device) : device_(std::move(device)) {}

    Answer<std::string> name() override {
        return property<std::string>([&] { return winrt::to_string(device_.Name()); });
    }
    Answer<bool> connected() override {
        return property<bool>(
            [&] { return device_.ConnectionStatus() == bluetooth::BluetoothConnectionStatus::Connected; });
    }

    Operation<std::vector<std::shared_ptr<LeService>>> services(bool uncached) override {
        using List = std::vector<std::shared_ptr<LeService>>;
        auto mode = uncached ? bluetooth::BluetoothCacheMode::Uncached : bluetooth::BluetoothCacheMode::Cached;
        return launch<List>([&] { return device_.GetGattServicesAsync(mode); },
                            [](const gatt::GattDeviceServicesResult& result) -> Answer<List> {
                                if (result.Status() != gatt::GattCommunicationStatus::Success)
                                    return statusAnswer(result.Status()).error();
                                List found;
                                for (const gatt::GattDeviceService& service : result.Services())
                                    found.push_back(std::make_shared<WinrtService>(service));
                                return found;
                            });
    }

    Answer<EventToken> onConnectionChanged(std::function<void(bool)> handler) override {
        return property<EventToken>([&] {
            return device_
                .ConnectionStatusChanged(
                    [handler](const bluetooth::BluetoothLEDevice& device, const foundation::IInspectable&) {
                        bool connected = false;
                        try {
                            connected = device.ConnectionStatus() == bluetooth::BluetoothConnectionStatus::Connected;
                        } catch (...) {
                            // A device that can't say is not connected.
                        }
                        handler(connected);
                    })
                .value;
        });
    }
    void removeConnectionChanged(EventToken token) override {
        quietly([&] { device_.ConnectionStatusChanged(winrt::event_token{token}); });
    }

    Answer<EventToken> onServicesChanged(std::function<void()> handler) override {
        return property<EventToken>([&] {
            return device_
                .GattServicesChanged(
                    [handler](const bluetooth::BluetoothLEDevice&, const foundation::IInspectable&) { handler(); })
                .value;
        });
    }
    void removeServicesChanged(EventToken token) override {
        quietly([&] { device_.GattServicesChanged(winrt::event_token{token}); });
    }

    Operation<std::uint16_t> maxPduSize() override {
        return launch<std::uint16_t>([&] { return gatt::GattSession::FromDeviceIdAsync(device_.BluetoothDeviceId()); },
                                     [](const gatt::GattSession& session) -> Answer<std::uint16_t> {
                                         if (!session) return PlatformError::notFound();
                                         return session.MaxPduSize();
                                     });
    }

    void close() override {
        quietly([&] { device_.Close(); });
    }

private:
    bluetooth::BluetoothLEDevice device_;
};

// The Bluetooth radio, watched from the first time it is found: handlers
// hear each switch on a Windows thread.
class RadioWatch {
public:
    ~RadioWatch() {
        std::lock_guard lock(mutex_);
        if (radio_) quietly([&] { radio_.StateChanged(stateToken_); });
    }

    static RadioState stateOf(const std::shared_ptr<RadioWatch>& watch,
                              const foundation::Collections::IVectorView<radios::Radio>& listed) {
        for (const radios::Radio& radio : listed) {
            if (!radio || radio.Kind() != radios::RadioKind::Bluetooth) continue;
            watch->adopt(watch, radio);
            return radio.State() == radios::RadioState::Off ? RadioState::Off : RadioState::On;
        }
        return RadioState::Absent;
    }

    EventToken add(std::function<void()> handler) {
        std::lock_guard lock(mutex_);
        handlers_[++last_] = std::move(handler);
        return last_;
    }
    void remove(EventToken token) {
        std::lock_guard lock(mutex_);
        handlers_.erase(token);
    }

private:
    void adopt(const std::shared_ptr<RadioWatch>& self, const radios::Radio& radio) {
        std::lock_guard lock(mutex_);
        if (radio_) return;
        std::weak_ptr<RadioWatch> weak = self;
        stateToken_ = radio.StateChanged([weak](const radios::Radio&, const foundation::IInspectable&) {
            if (auto watch = weak.lock()) watch->tell();
        });
        radio_ = radio;
    }
    void tell() {
        std::map<EventToken, std::function<void()>> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        for (auto& [token, handler] : handlers) handler();
    }

    std::mutex mutex_;
    radios::Radio radio_{nullptr};
    winrt::event_token stateToken_{};
    EventToken last_ = 0;
    std::map<EventToken, std::function<void()>> handlers_;
};

class WinrtSystem final : public LeSystem {
public:
    Operation<RadioState> bluetoothRadio() override {
        return launch<RadioState>(
            [] { return radios::Radio::GetRadiosAsync(); },
            [watch = std::weak_ptr<RadioWatch>(radio_)](
                const foundation::Collections::IVectorView<radios::Radio>& listed) -> Answer<RadioState> {
                auto held = watch.lock();
                if (!held) return PlatformError::notFound();
                return RadioWatch::stateOf(held, listed);
            });
    }
    Answer<EventToken> onRadioChanged(std::function<void()> handler) override {
        return radio_->add(std::move(handler));
    }
    void removeRadioChanged(EventToken token) override { radio_->remove(token); }

    Operation<std::vector<LeEntry>> pairedDevices() override {
        using List = std::vector<LeEntry>;
        return launch<List>(
            [] {
                return enumeration::DeviceInformation::FindAllAsync(
                    bluetooth::BluetoothLEDevice::GetDeviceSelectorFromPairingState(true));
            },
            [](const enumeration::DeviceInformationCollection& found) -> Answer<List> {
                List entries;
                for (const enumeration::DeviceInformation& entry : found)
                    entries.push_back({winrt::to_string(entry.Name()), winrt::to_string(entry.Id())});
                return entries;
            });
    }

    Operation<std::shared_ptr<LeDevice>> device(const std::string& id) override {
        using Device = std::shared_ptr<LeDevice>;
        return launch<Device>([&] { return bluetooth::BluetoothLEDevice::FromIdAsync(winrt::to_hstring(id)); },
                              [](const bluetooth::BluetoothLEDevice& device) -> Answer<Device> {
                                  if (!device) return PlatformError::notFound();
                                  return Device(std::make_shared<WinrtDevice>(device));
                              });
    }

private:
    std::shared_ptr<RadioWatch> radio_ = std::make_shared<RadioWatch>();
};

}  // namespace

std::shared_ptr<LeSystem> winrtLeSystem() { return std::make_shared<WinrtSystem>(); }

}  // namespace kc::platform::windows_desktop::ble
