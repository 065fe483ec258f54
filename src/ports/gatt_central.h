#pragma once
// The Bluetooth LE central as the device link needs it. Every call blocks
// until the platform answers and every read bypasses the platform's caches.
// Handlers run on the platform's threads and must only copy and hand over.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/system_words.h"

namespace kc::ports {

using Bytes = std::vector<std::uint8_t>;

// Why a call failed. The link words its problem texts from this.
struct GattFailure {
    enum class Kind {
        Status,          // the device or stack answered with a GATT status other than success
        System,          // the platform call itself failed
        Unsupported,     // no Bluetooth LE on this system
        BluetoothOff,    // the user can turn it on
        NoAdapter,       // no adapter plugged in
        ServiceStopped,  // the system's Bluetooth service isn't running
        NoSystemBus,     // the system bus, through which Bluetooth is reached, can't be reached
    };
    Kind kind = Kind::System;
    std::uint32_t status = 0;  // for Kind::Status
    std::string text;          // the system's message and code; for Status, the word the status is written after

    static GattFailure withStatus(std::uint32_t status, std::string word = SystemWords{}.gattStatus) {
        return {Kind::Status, status, std::move(word)};
    }
    // "The system's message (0x80070490)": the code in hex, zero-padded to eight digits.
    static GattFailure system(const std::string& message, std::uint32_t code) {
        char hex[16];
        (void)std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
        return {Kind::System, 0, message + " (" + hex + ")"};
    }
    static GattFailure unsupported(std::string text) { return {Kind::Unsupported, 0, std::move(text)}; }
    static GattFailure of(Kind kind, std::string text) { return {kind, 0, std::move(text)}; }

    // The failure on its own: "GattCommunicationStatus(3)" or the system text.
    std::string describe() const {
        if (kind == Kind::Status)
            return (text.empty() ? SystemWords{}.gattStatus : text) + "(" + std::to_string(status) + ")";
        return text;
    }
};

template <class T>
using GattResult = Result<T, GattFailure>;
using GattStatus = Result<Ok, GattFailure>;

// Well-known GATT status numbers, as both stacks report them.
namespace gatt_status {
inline constexpr std::uint32_t unreachable = 1;
inline constexpr std::uint32_t protocolError = 2;
inline constexpr std::uint32_t accessDenied = 3;
}  // namespace gatt_status

// Identifies a registered handler so it can be removed again.
using HandlerToken = std::uint64_t;

enum class WriteKind { WithResponse, WithoutResponse };

class GattCharacteristic {
public:
    virtual ~GattCharacteristic() = default;
    virtual std::string uuid() const = 0;  // lower-case 8-4-4-4-12
    virtual GattResult<Bytes> read() = 0;
    virtual GattStatus write(const Bytes& value, WriteKind kind) = 0;
    // Writes the client characteristic configuration for notifications,
    // after fetching the descriptors uncached.
    virtual GattStatus enableNotifications() = 0;
    virtual GattResult<HandlerToken> addValueChangedHandler(std::function<void(Bytes)> handler) = 0;
    virtual void removeValueChangedHandler(HandlerToken token) = 0;
};

class GattService {
public:
    virtual ~GattService() = default;
    virtual std::string uuid() const = 0;
    // All characteristics with this UUID (usually one); uncached.
    virtual GattResult<std::vector<std::shared_ptr<GattCharacteristic>>> characteristics(const std::string& uuid) = 0;
    // The handler runs when the platform drops this service while the device
    // may stay connected: its GATT server restarted, its services changed.
    virtual GattResult<HandlerToken> addRemovedHandler(std::function<void()> handler) = 0;
    virtual void removeRemovedHandler(HandlerToken token) = 0;
    virtual void close() = 0;
};

class GattDevice {
public:
    virtual ~GattDevice() = default;
    virtual GattResult<std::string> name() = 0;
    virtual GattResult<bool> connected() = 0;
    // Primary services, with the platform's service cache bypassed.
    virtual GattResult<std::vector<std::shared_ptr<GattService>>> discoverServices() = 0;
    // The handler gets whether the device is connected now.
    virtual GattResult<HandlerToken> addConnectionHandler(std::function<void(bool connected)> handler) = 0;
    virtual void removeConnectionHandler(HandlerToken token) = 0;
    // Largest value one write or notification carries.
    virtual GattResult<std::uint16_t> mtu() = 0;
    virtual void close() = 0;
};

struct PairedDevice {
    std::string name;
    std::string id;
};

class GattCentral {
public:
    virtual ~GattCentral() = default;
    // Bluetooth LE devices paired with this computer, in the platform's order.
    virtual GattResult<std::vector<PairedDevice>> pairedDevices() = 0;
    virtual GattResult<std::shared_ptr<GattDevice>> device(const std::string& id) = 0;
    // The handler runs on a platform thread when Bluetooth may have become
    // usable or unusable: turned on or off, an adapter plugged in or out, the
    // Bluetooth service started or stopped. A platform that can't tell never
    // calls it. By value, so the platforms that keep it can move it in.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual HandlerToken addAvailabilityHandler(std::function<void()> /*handler*/) { return 0; }
    virtual void removeAvailabilityHandler(HandlerToken /*token*/) {}
};

// A system without a usable Bluetooth LE stack.
class NoGattCentral final : public GattCentral {
public:
    explicit NoGattCentral(std::string why) : why_(std::move(why)) {}
    GattResult<std::vector<PairedDevice>> pairedDevices() override { return GattFailure::unsupported(why_); }
    GattResult<std::shared_ptr<GattDevice>> device(const std::string&) override {
        return GattFailure::unsupported(why_);
    }

private:
    std::string why_;
};

}  // namespace kc::ports
