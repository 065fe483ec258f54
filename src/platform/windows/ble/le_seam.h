#pragma once
// The lowest seam under the Windows central: the Windows Runtime's Bluetooth
// LE objects as plain calls. What Windows answers is passed up as it is (a
// GATT status, an HRESULT with its message, nothing found); the central
// above words it, waits for it and hands its callbacks over.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "ports/gatt_central.h"

namespace kc::platform::windows_desktop::ble {

// What Windows said instead of an answer.
struct PlatformError {
    enum class Kind {
        Status,    // a GattCommunicationStatus other than Success
        Failure,   // the call failed with an HRESULT
        NotFound,  // the object asked for does not exist (a null result)
    };
    Kind kind = Kind::Failure;
    std::uint32_t status = 0;  // Status
    std::uint32_t code = 0;    // Failure: the HRESULT
    std::string message;       // Failure: the system's message, UTF-8

    static PlatformError withStatus(std::uint32_t status) { return {Kind::Status, status, 0, {}}; }
    static PlatformError failure(std::uint32_t code, std::string message) {
        return {Kind::Failure, 0, code, std::move(message)};
    }
    static PlatformError notFound() { return {Kind::NotFound, 0, 0, {}}; }
};

template <class T>
using Answer = Result<T, PlatformError>;

// One asynchronous operation under way.
template <class T>
class Pending {
public:
    virtual ~Pending() = default;
    // `done` runs once, on any thread (at once when the answer is in).
    virtual void whenDone(std::function<void(Answer<T>)> done) = 0;
    // Asks Windows to give up; `done` may still run, with a failure.
    virtual void cancel() = 0;
};

template <class T>
using Operation = std::shared_ptr<Pending<T>>;

using EventToken = std::int64_t;

class LeCharacteristic {
public:
    virtual ~LeCharacteristic() = default;
    virtual std::string uuid() const = 0;  // lower-case 8-4-4-4-12
    virtual Operation<ports::Bytes> read() = 0;
    virtual Operation<Ok> write(const ports::Bytes& value, ports::WriteKind kind) = 0;
    // Both uncached: first the descriptors, then the notify configuration.
    virtual Operation<Ok> fetchDescriptors() = 0;
    virtual Operation<Ok> writeNotifyConfiguration() = 0;
    // The handler runs on a Windows thread with the copied value.
    virtual Answer<EventToken> onValueChanged(std::function<void(ports::Bytes)> handler) = 0;
    virtual void removeValueChanged(EventToken token) = 0;
};

class LeService {
public:
    virtual ~LeService() = default;
    virtual std::string uuid() const = 0;
    // Tells a service apart from a later one with the same UUID.
    virtual std::uint16_t attributeHandle() const = 0;
    virtual Operation<std::vector<std::shared_ptr<LeCharacteristic>>> characteristics(const std::string& uuid) = 0;
    virtual void close() = 0;
};

class LeDevice {
public:
    virtual ~LeDevice() = default;
    virtual Answer<std::string> name() = 0;
    virtual Answer<bool> connected() = 0;
    // Uncached asks the device; cached gives what Windows knows now.
    virtual Operation<std::vector<std::shared_ptr<LeService>>> services(bool uncached) = 0;
    virtual Answer<EventToken> onConnectionChanged(std::function<void(bool connected)> handler) = 0;
    virtual void removeConnectionChanged(EventToken token) = 0;
    virtual Answer<EventToken> onServicesChanged(std::function<void()> handler) = 0;
    virtual void removeServicesChanged(EventToken token) = 0;
    virtual Operation<std::uint16_t> maxPduSize() = 0;
    virtual void close() = 0;
};

// The Bluetooth radio as Windows lists it.
enum class RadioState { On, Off, Absent };

struct LeEntry {
    std::string name;
    std::string id;
};

class LeSystem {
public:
    virtual ~LeSystem() = default;
    virtual Operation<std::vector<LeEntry>> pairedDevices() = 0;
    virtual Operation<std::shared_ptr<LeDevice>> device(const std::string& id) = 0;
    virtual Operation<RadioState> bluetoothRadio() = 0;
    // The handler runs on a Windows thread when the radio is switched on or
    // off, once bluetoothRadio has found it.
    virtual Answer<EventToken> onRadioChanged(std::function<void()> handler) = 0;
    virtual void removeRadioChanged(EventToken token) = 0;
};

}  // namespace kc::platform::windows_desktop::ble
