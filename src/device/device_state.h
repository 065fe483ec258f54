#pragma once
// The snapshot of what the program knows about the Kestrov, and the records
// the device sends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/decode.h"
#include "json/write.h"

namespace kc::device {

enum class ConnectionState : std::uint8_t {
    Searching = 0,
    Connected = 1,
    NoService = 2,
    NeedsPairing = 3,
    Incompatible = 4,
    Unsupported = 5,
    // Bluetooth can't be used now, for a reason the user can fix.
    BluetoothOff = 6,
    NoAdapter = 7,
    BluetoothStopped = 8,
    NoSystemBus = 9,
};

std::string_view connectionKey(ConnectionState state);  // "searching", "noService", ...

struct Info {
    std::uint32_t protocol = 0;
    std::string firmware;
    std::string id;
    bool operator==(const Info&) const = default;
};

struct Status {
    std::int32_t battery = -1;  // -1: no reading yet, also when the field is missing
    bool charging = false;
    std::string state;
    std::string pointer;
    std::string speech;
    bool scroll = false;
    bool drag = false;
    bool operator==(const Status&) const = default;
};

struct DeviceEvent {
    std::uint32_t n = 0;
    std::string type;
    std::optional<std::string> text;
    std::optional<std::string> name;
    bool operator==(const DeviceEvent&) const = default;
};

struct DeviceState {
    std::optional<std::string> name;
    std::optional<Info> info;
    std::optional<Status> status;
    std::optional<DeviceEvent> lastEvent;
    std::optional<std::string> slot;
    bool commands = false;
    bool updates = false;
    ConnectionState connection = ConnectionState::Searching;
    bool operator==(const DeviceState&) const = default;

    // Ready for key clicks: connected, with commands, a status and state "ready".
    bool ready() const {
        return connection == ConnectionState::Connected && commands && status && status->state == "ready";
    }
};

kc::Status decode(const json::Value& value, Info& out);
kc::Status decode(const json::Value& value, device::Status& out);
kc::Status decode(const json::Value& value, DeviceEvent& out);

json::Ordered toJson(const Info& info);
json::Ordered toJson(const device::Status& status);
json::Ordered toJson(const DeviceEvent& event);
json::Ordered toJson(const DeviceState& state);

// Told of every announced change of the device state, in registration order.
class DeviceStateListener {
public:
    virtual ~DeviceStateListener() = default;
    virtual void deviceStateChanged(const DeviceState& state) = 0;
};

}  // namespace kc::device
