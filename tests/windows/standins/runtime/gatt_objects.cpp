/*
 * Puts the Windows GATT interfaces in front of the simulated device's ports. A service looks up
 * characteristics through its port and wraps each one; a characteristic passes reads, writes and
 * subscriptions to its own port. These calls go through answerLater, so the ports are used on pool
 * threads, and a port's failure comes back as a status inside the result instead of an exception.
 * Values travel the other way, from the port's handler through the world's event queue to the
 * subscribers. Services and characteristics remember the world's generation from their
 * construction, and once it has changed they answer Unreachable for good.
 */
#include "gatt_objects.h"

#include <winrt/Windows.Devices.Enumeration.h>
#include <winrt/Windows.Foundation.Collections.h>
#include <winrt/Windows.Storage.Streams.h>

#include <cstdio>

#include "answers.h"
#include "async_operation.h"
#include "buffer.h"
#include "ports/queued_writes.h"
#include "world.h"

namespace kc::standin {

namespace {

using namespace winrt::Windows::Foundation;
namespace bluetooth = winrt::Windows::Devices::Bluetooth;
namespace streams = winrt::Windows::Storage::Streams;
using bluetooth::BluetoothCacheMode;
using Comm = gatt::GattCommunicationStatus;
using winrt::hstring;

// Printable ASCII is written as it is, anything else wholly in hex: 4f 4b gives "OK", while 4f 00
// gives "4f00". One unprintable byte is enough to turn the whole value to hex. Empty input gives
// an empty string. The two forms can look alike: the byte 01 and the text "01" both come out as
// "01".
std::string journalled(const ports::Bytes& bytes) {
    bool text = !bytes.empty();
    for (std::uint8_t byte : bytes) text = text && byte >= 0x20 && byte < 0x7f;
    if (text) return {bytes.begin(), bytes.end()};
    std::string hex;
    // Room for two hex digits and the closing null.
    char two[4];
    for (std::uint8_t byte : bytes) {
        (void)std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// A finished answer that doesn't change after construction, so it can be read from any thread
// without a lock. The other result types here work the same way.
struct ServicesResult : winrt::implements<ServicesResult, gatt::IGattDeviceServicesResult> {
    ServicesResult(Comm status, std::vector<gatt::GattDeviceService> services)
        : status_(status), services_(std::move(services)) {}
    Comm Status() const { return status_; }
    // Null whatever the status is, so a caller learns the kind of failure from Status() alone.
    IReference<std::uint8_t> ProtocolError() const { return nullptr; }
    Collections::IVectorView<gatt::GattDeviceService> Services() const {
        // The view is made over a copy, so the result can be asked for its services repeatedly and
        // each caller gets a view of its own.
        return winrt::single_threaded_vector(std::vector(services_)).GetView();
    }

private:
    gatt::GattCommunicationStatus status_;
    std::vector<gatt::GattDeviceService> services_;
};

struct CharacteristicsResult : winrt::implements<CharacteristicsResult, gatt::IGattCharacteristicsResult> {
    CharacteristicsResult(gatt::GattCommunicationStatus status, std::vector<gatt::GattCharacteristic> found)
        : status_(status), found_(std::move(found)) {}
    gatt::GattCommunicationStatus Status() const { return status_; }
    IReference<std::uint8_t> ProtocolError() const { return nullptr; }
    Collections::IVectorView<gatt::GattCharacteristic> Characteristics() const {
        return winrt::single_threaded_vector(std::vector(found_)).GetView();
    }

private:
    gatt::GattCommunicationStatus status_;
    std::vector<gatt::GattCharacteristic> found_;
};

// The list is empty even on success: no characteristic here reports descriptors.
struct DescriptorsResult : winrt::implements<DescriptorsResult, gatt::IGattDescriptorsResult> {
    explicit DescriptorsResult(gatt::GattCommunicationStatus status) : status_(status) {}
    gatt::GattCommunicationStatus Status() const { return status_; }
    IReference<std::uint8_t> ProtocolError() const { return nullptr; }
    Collections::IVectorView<gatt::GattDescriptor> Descriptors() const {
        return winrt::single_threaded_vector<gatt::GattDescriptor>().GetView();
    }

private:
    gatt::GattCommunicationStatus status_;
};

// The value is null unless the read succeeded, so the status must be looked at first.
struct ReadResult : winrt::implements<ReadResult, gatt::IGattReadResult, gatt::IGattReadResult2> {
    ReadResult(gatt::GattCommunicationStatus status, streams::IBuffer value)
        : status_(status), value_(std::move(value)) {}
    gatt::GattCommunicationStatus Status() const { return status_; }
    streams::IBuffer Value() const { return value_; }
    IReference<std::uint8_t> ProtocolError() const { return nullptr; }

private:
    gatt::GattCommunicationStatus status_;
    streams::IBuffer value_;
};

struct ValueChangedArgs : winrt::implements<ValueChangedArgs, gatt::IGattValueChangedEventArgs> {
    explicit ValueChangedArgs(streams::IBuffer value) : value_(std::move(value)) {}
    streams::IBuffer CharacteristicValue() const { return value_; }
    DateTime Timestamp() const { return winrt::clock::now(); }

private:
    streams::IBuffer value_;
};

// What a restarted GATT server left behind: its attributes answer nothing.
bool gone(std::uint32_t generation) { return generation != World::get().generation(); }

// One lookup's view of a port characteristic. Each lookup makes new objects, so two of them for
// the same port have separate subscribers and separate counts of writes under way.
struct Characteristic : winrt::implements<Characteristic, gatt::IGattCharacteristic, gatt::IGattCharacteristic3> {
    using ValueHandler = TypedEventHandler<gatt::GattCharacteristic, gatt::GattValueChangedEventArgs>;

    // The generation is taken here and never renewed. After a restart the program has to look the
    // characteristic up again; this object won't recover.
    Characteristic(std::shared_ptr<ports::GattCharacteristic> port, std::uint16_t handle)
        : port_(std::move(port)), handle_(handle), generation_(World::get().generation()) {}
    // The port may outlive this object, so its handler has to be taken off here. There is one to
    // remove only if somebody subscribed.
    ~Characteristic() override {
        if (token_) port_->removeValueChangedHandler(*token_);
    }

    winrt::guid Uuid() const { return guidOf(port_->uuid()); }
    std::uint16_t AttributeHandle() const { return handle_; }

    IAsyncOperation<gatt::GattReadResult> ReadValueAsync(BluetoothCacheMode mode) {
        // The strong reference keeps this object and its port alive until the pool has answered,
        // even if the caller drops the characteristic at once.
        return answerLater<gatt::GattReadResult>("ReadValueAsync", [self = get_strong(), mode] {
            auto made = [](gatt::GattCommunicationStatus status, streams::IBuffer value) {
                return winrt::make<ReadResult>(status, std::move(value)).as<gatt::GattReadResult>();
            };
            // Only an uncached read reaches the port. One that accepts cached values is answered
            // as unreachable, since no cache is kept here.
            if (mode != BluetoothCacheMode::Uncached || gone(self->generation_))
                return made(Comm::Unreachable, nullptr);
            auto value = self->port_->read();
            // A failure carries a null buffer, whereas a successful read of an empty value carries
            // a real buffer of length 0.
            if (!value) return made(statusOf(value.error()), nullptr);
            return made(Comm::Success, bufferOf(*value));
        });
    }

    IAsyncOperation<gatt::GattCommunicationStatus> WriteValueAsync(const streams::IBuffer& buffer,
                                                                   gatt::GattWriteOption option) {
        // Copied before the call returns, so the caller may reuse or change its buffer while the
        // write is still waiting for the pool.
        ports::Bytes bytes = bytesOf(buffer);
        bool withResponse = option == gatt::GattWriteOption::WriteWithResponse;
        // Writes without response may overlap: the line tells how many are under way with this one.
        std::string overlap;
        // Counted on the caller's thread, before the work is queued. Two writes issued before the
        // first has landed are journalled as "(1 in flight)" and "(2 in flight)".
        if (!withResponse) overlap = " (" + std::to_string(++inFlight_) + " in flight)";
        // Journalled here and not in the work, so that writes made from one thread appear in the
        // order of the calls, whatever order the pool runs them in.
        World::get().journal("write " + port_->uuid() + (withResponse ? " with-response " : " without-response ") +
                             journalled(bytes) + overlap);
        return answerLater<gatt::GattCommunicationStatus>(
            "WriteValueAsync", [self = get_strong(), bytes, withResponse]() -> gatt::GattCommunicationStatus {
                // Lowers the count when the work ends, on every way out of it: an early return, a
                // refusal, an exception or a finished write. A write with response was never
                // counted, so it gets a null pointer. The captured strong reference keeps the
                // counter alive until then.
                struct Landed {
                    std::atomic<int>* count;
                    ~Landed() {
                        if (count) --*count;
                    }
                } landed{withResponse ? nullptr : &self->inFlight_};
                if (gone(self->generation_)) return Comm::Unreachable;
                // Asked after the generation check, so a write to a stale characteristic doesn't
                // take a refusal. A refused write never reaches the port.
                if (World::get().takeRefusal()) {
                    World::get().journal("refused the write");
                    return Comm::ProtocolError;
                }
                ports::GattStatus written = ports::GattStatus(Ok{});
                // Null when the port has no queue for writes; a write without response then takes
                // the ordinary path below.
                auto* queued = dynamic_cast<ports::QueuedWriter*>(self->port_.get());
                if (!withResponse && queued) {
                    // Two things can fail here: queuing the write, whose error is used directly,
                    // and the write itself, whose outcome comes from wait(). Since the work stays
                    // here until wait() returns, the write counts as in flight for that long.
                    auto pending = queued->writeQueued(bytes);
                    written = pending ? (*pending)->wait() : ports::GattStatus(pending.error());
                } else {
                    written = self->port_->write(
                        bytes, withResponse ? ports::WriteKind::WithResponse : ports::WriteKind::WithoutResponse);
                }
                return written ? Comm::Success : statusOf(written.error());
            });
    }

    IAsyncOperation<gatt::GattDescriptorsResult> GetDescriptorsAsync(BluetoothCacheMode) {
        return answerLater<gatt::GattDescriptorsResult>("GetDescriptorsAsync", [self = get_strong()] {
            // Doesn't ask the port: the status depends on the generation alone, and a successful
            // answer holds an empty list.
            return winrt::make<DescriptorsResult>(gone(self->generation_) ? Comm::Unreachable : Comm::Success)
                .as<gatt::GattDescriptorsResult>();
        });
    }

    IAsyncOperation<gatt::GattCommunicationStatus> WriteClientCharacteristicConfigurationDescriptorAsync(
        gatt::GattClientCharacteristicConfigurationDescriptorValue value) {
        return answerLater<gatt::GattCommunicationStatus>(
            "WriteClientCharacteristicConfigurationDescriptorAsync",
            [self = get_strong(), value]() -> gatt::GattCommunicationStatus {
                if (gone(self->generation_)) return Comm::Unreachable;
                // Notifications are the only setting accepted. Indicate and None both get
                // ProtocolError and leave the port as it was.
                if (value != gatt::GattClientCharacteristicConfigurationDescriptorValue::Notify)
                    return Comm::ProtocolError;
                auto enabled = self->port_->enableNotifications();
                return enabled ? Comm::Success : statusOf(enabled.error());
            });
    }

    // However many handlers are added, the port gets one handler per object, registered for the
    // first subscriber. The lock covers both the check and the registration, so two first
    // subscribers can't register twice and have each value delivered double.
    winrt::event_token ValueChanged(const ValueHandler& handler) {
        std::lock_guard lock(mutex_);
        if (!token_) {
            // Weak, because a port holding a strong reference would keep this object alive, and
            // the destructor that removes the handler would never run.
            auto token = port_->addValueChangedHandler([weak = get_weak()](ports::Bytes bytes) {
                World::get().events().post([weak, bytes = std::move(bytes)] {
                    auto self = weak.get();
                    // Checked at delivery, not on arrival: a value still queued when the server
                    // restarts, or when the last reference to the characteristic goes, is dropped.
                    if (!self || gone(self->generation_)) return;
                    auto args = winrt::make<ValueChangedArgs>(bufferOf(bytes)).as<gatt::GattValueChangedEventArgs>();
                    // All subscribers receive the same arguments object, and so the same buffer.
                    self->changed_(self.as<gatt::GattCharacteristic>(), args);
                });
            });
            // The token stays unset after a failure, so the next attempt to subscribe tries the
            // port again.
            if (!token) throw winrt::hresult_error(E_FAIL);
            token_ = *token;
        }
        return changed_.add(handler);
    }
    // Takes off this one subscriber. The port's handler stays until destruction, even with no
    // subscribers left, and a later subscription uses it again.
    void ValueChanged(const winrt::event_token& token) { changed_.remove(token); }

    // What the program never calls.
    Collections::IVectorView<gatt::GattDescriptor> GetDescriptors(const winrt::guid&) const { notHere(); }
    gatt::GattCharacteristicProperties CharacteristicProperties() const { notHere(); }
    gatt::GattProtectionLevel ProtectionLevel() const { notHere(); }
    void ProtectionLevel(gatt::GattProtectionLevel) { notHere(); }
    hstring UserDescription() const { notHere(); }
    Collections::IVectorView<gatt::GattPresentationFormat> PresentationFormats() const { notHere(); }
    IAsyncOperation<gatt::GattReadResult> ReadValueAsync() const { notHere(); }
    IAsyncOperation<gatt::GattCommunicationStatus> WriteValueAsync(const streams::IBuffer&) const { notHere(); }
    IAsyncOperation<gatt::GattReadClientCharacteristicConfigurationDescriptorResult>
    ReadClientCharacteristicConfigurationDescriptorAsync() const {
        notHere();
    }
    IAsyncOperation<gatt::GattDescriptorsResult> GetDescriptorsAsync() const { notHere(); }
    IAsyncOperation<gatt::GattDescriptorsResult> GetDescriptorsForUuidAsync(const winrt::guid&) const { notHere(); }
    IAsyncOperation<gatt::GattDescriptorsResult> GetDescriptorsForUuidAsync(const winrt::guid&,
                                                                            BluetoothCacheMode) const {
        notHere();
    }
    IAsyncOperation<gatt::GattWriteResult> WriteValueWithResultAsync(const streams::IBuffer&) const { notHere(); }
    IAsyncOperation<gatt::GattWriteResult> WriteValueWithResultAsync(const streams::IBuffer&,
                                                                     gatt::GattWriteOption) const {
        notHere();
    }
    IAsyncOperation<gatt::GattWriteResult> WriteClientCharacteristicConfigurationDescriptorWithResultAsync(
        gatt::GattClientCharacteristicConfigurationDescriptorValue) const {
        notHere();
    }

private:
    Counted counted_{World::get().census().characteristics};
    std::shared_ptr<ports::GattCharacteristic> port_;
    std::uint16_t handle_;
    std::uint32_t generation_;
    // Raised on callers' threads and lowered on pool threads, hence atomic.
    std::atomic<int> inFlight_{0};
    // Guards token_. The event below does its own locking.
    std::mutex mutex_;
    std::optional<ports::HandlerToken> token_;
    winrt::event<ValueHandler> changed_;
};

// Closing stops new lookups only. A lookup already started still completes, and characteristics
// handed out earlier go on working, because they hold their own port and never look at the service
// again.
struct Service : winrt::implements<Service, gatt::IGattDeviceService, gatt::IGattDeviceService3, IClosable> {
    using Found = gatt::GattCharacteristicsResult;

    Service(std::shared_ptr<ports::GattService> port, std::uint16_t handle, hstring deviceId)
        : port_(std::move(port)),
          handle_(handle),
          deviceId_(std::move(deviceId)),
          generation_(World::get().generation()) {}

    winrt::guid Uuid() const { return guidOf(port_->uuid()); }
    std::uint16_t AttributeHandle() const { return handle_; }
    hstring DeviceId() const { return deviceId_; }
    void Close() { closed_ = true; }

    IAsyncOperation<Found> GetCharacteristicsForUuidAsync(const winrt::guid& id, BluetoothCacheMode mode) {
        // Thrown at the call, unlike a stale generation, which is reported as a status in the
        // result.
        if (closed_) throw winrt::hresult_error(kClosed);
        return answerLater<Found>("GetCharacteristicsForUuidAsync", [self = get_strong(), id, mode] {
            auto made = [](gatt::GattCommunicationStatus status, std::vector<gatt::GattCharacteristic> found) {
                return winrt::make<CharacteristicsResult>(status, std::move(found)).as<Found>();
            };
            if (mode != BluetoothCacheMode::Uncached || gone(self->generation_)) return made(Comm::Unreachable, {});
            auto listed = self->port_->characteristics(uuidOf(id));
            // A failed lookup is different from one that finds nothing: the latter is a success
            // with an empty list.
            if (!listed) return made(statusOf(listed.error()), {});
            std::vector<gatt::GattCharacteristic> found;
            std::uint16_t handle = self->handle_;
            // Handles count up from the service's own, which is itself not given out again: with
            // the service at 16, three matches get 17, 18 and 19.
            for (auto& characteristic : *listed)
                found.push_back(winrt::make<Characteristic>(characteristic, ++handle).as<gatt::GattCharacteristic>());
            return made(Comm::Success, std::move(found));
        });
    }

    // What the program never calls.
    Collections::IVectorView<gatt::GattCharacteristic> GetCharacteristics(const winrt::guid&) const { notHere(); }
    Collections::IVectorView<gatt::GattDeviceService> GetIncludedServices(const winrt::guid&) const { notHere(); }
    winrt::Windows::Devices::Enumeration::DeviceAccessInformation DeviceAccessInformation() const { notHere(); }
    gatt::GattSession Session() const { notHere(); }
    gatt::GattSharingMode SharingMode() const { notHere(); }
    IAsyncOperation<winrt::Windows::Devices::Enumeration::DeviceAccessStatus> RequestAccessAsync() const { notHere(); }
    IAsyncOperation<gatt::GattOpenStatus> OpenAsync(gatt::GattSharingMode) const { notHere(); }
    IAsyncOperation<Found> GetCharacteristicsAsync() const { notHere(); }
    IAsyncOperation<Found> GetCharacteristicsAsync(BluetoothCacheMode) const { notHere(); }
    IAsyncOperation<Found> GetCharacteristicsForUuidAsync(const winrt::guid&) const { notHere(); }
    IAsyncOperation<gatt::GattDeviceServicesResult> GetIncludedServicesAsync() const { notHere(); }
    IAsyncOperation<gatt::GattDeviceServicesResult> GetIncludedServicesAsync(BluetoothCacheMode) const { notHere(); }
    IAsyncOperation<gatt::GattDeviceServicesResult> GetIncludedServicesForUuidAsync(const winrt::guid&) const {
        notHere();
    }
    IAsyncOperation<gatt::GattDeviceServicesResult> GetIncludedServicesForUuidAsync(const winrt::guid&,
                                                                                    BluetoothCacheMode) const {
        notHere();
    }

private:
    Counted counted_{World::get().census().services};
    std::shared_ptr<ports::GattService> port_;
    std::uint16_t handle_;
    hstring deviceId_;
    std::uint32_t generation_;
    std::atomic<bool> closed_{false};
};

}  // namespace

gatt::GattDeviceServicesResult servicesResult(gatt::GattCommunicationStatus status,
                                              std::vector<gatt::GattDeviceService> services) {
    return winrt::make<ServicesResult>(status, std::move(services)).as<gatt::GattDeviceServicesResult>();
}

// The service belongs to the generation current at this call, so wrap it anew after a restart
// instead of keeping the old object.
gatt::GattDeviceService serviceOf(std::shared_ptr<ports::GattService> service, std::uint16_t handle, hstring deviceId) {
    return winrt::make<Service>(std::move(service), handle, std::move(deviceId)).as<gatt::GattDeviceService>();
}

// Status values 0 to 3 are the ones Windows defines, so they pass through by number: 2 becomes
// ProtocolError and 3 AccessDenied. A larger number, or a failure of another kind, becomes
// Unreachable, which keeps the cast from making a value outside the enumeration.
gatt::GattCommunicationStatus statusOf(const ports::GattFailure& failure) {
    if (failure.kind == ports::GattFailure::Kind::Status && failure.status <= 3)
        return static_cast<gatt::GattCommunicationStatus>(failure.status);
    return Comm::Unreachable;
}

// Throws if the text isn't a well-formed GUID.
winrt::guid guidOf(const std::string& uuid) { return winrt::guid(uuid); }

// The reverse of guidOf, in lower case with leading zeros and no braces: a Data1 of 0x180f is
// written "0000180f". Keep this form, as it is what the port's lookup is given.
std::string uuidOf(const winrt::guid& id) {
    // The text takes 36 characters and the closing null, so 40 is enough.
    char text[40];
    (void)std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                        static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                        id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

}  // namespace kc::standin
