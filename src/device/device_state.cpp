/*
 * Converts the records the device sends from JSON into Info, Status and DeviceEvent, and writes
 * those records and the whole DeviceState snapshot as JSON. Each decode overload pairs keys with
 * members in a static table and hands it to json::decodeRecord; the matching toJson writes the
 * same keys, so a key renamed on one side must change on the other. The snapshot's toJson builds
 * on the record overloads through optionalJson.
 */
#include "device/device_state.h"

namespace kc::device {

// The switch has no default, so a compiler with switch warnings on can point out a newly added
// state that has no key.
std::string_view connectionKey(ConnectionState state) {
    switch (state) {
        case ConnectionState::Searching: return "searching";
        case ConnectionState::Connected: return "connected";
        case ConnectionState::NoService: return "noService";
        case ConnectionState::NeedsPairing: return "needsPairing";
        case ConnectionState::Incompatible: return "incompatible";
        case ConnectionState::Unsupported: return "unsupported";
        case ConnectionState::BluetoothOff: return "bluetoothOff";
        case ConnectionState::NoAdapter: return "noAdapter";
        case ConnectionState::BluetoothStopped: return "bluetoothStopped";
        case ConnectionState::NoSystemBus: return "noSystemBus";
    }
    // Reached only by a value outside the enumerators, such as 10 cast to the type; it reads as
    // the state a new snapshot starts in.
    return "searching";
}

kc::Status decode(const json::Value& value, Info& out) {
    // Static, so the table is built once, on the first call, and shared by later ones; the
    // language makes that first initialization thread-safe.
    static const json::Field<Info> fields[] = {
        json::field<&Info::protocol>("protocol"),
        json::field<&Info::firmware>("firmware"),
        json::field<&Info::id>("id"),
    };
    return json::decodeRecord(value, "struct Info", fields, out);
}

// Inside this namespace a bare Status means the device's record, so the success-or-error return
// type has to be spelled kc::Status.
kc::Status decode(const json::Value& value, device::Status& out) {
    static const json::Field<device::Status> fields[] = {
        json::field<&device::Status::battery>("battery"), json::field<&device::Status::charging>("charging"),
        json::field<&device::Status::state>("state"),     json::field<&device::Status::pointer>("pointer"),
        json::field<&device::Status::speech>("speech"),   json::field<&device::Status::scroll>("scroll"),
        json::field<&device::Status::drag>("drag"),
    };
    return json::decodeRecord(value, "struct Status", fields, out);
}

kc::Status decode(const json::Value& value, DeviceEvent& out) {
    static const json::Field<DeviceEvent> fields[] = {
        json::field<&DeviceEvent::n>("n"),
        json::field<&DeviceEvent::type>("type"),
        json::field<&DeviceEvent::text>("text"),
        json::field<&DeviceEvent::name>("name"),
    };
    return json::decodeRecord(value, "struct DeviceEvent", fields, out);
}

json::Ordered toJson(const Info& info) {
    json::Ordered out;
    out["protocol"] = info.protocol;
    out["firmware"] = info.firmware;
    out["id"] = info.id;
    return out;
}

json::Ordered toJson(const device::Status& status) {
    json::Ordered out;
    out["battery"] = status.battery;
    out["charging"] = status.charging;
    out["state"] = status.state;
    out["pointer"] = status.pointer;
    out["speech"] = status.speech;
    out["scroll"] = status.scroll;
    out["drag"] = status.drag;
    return out;
}

json::Ordered toJson(const DeviceEvent& event) {
    json::Ordered out;
    out["n"] = event.n;
    out["type"] = event.type;
    // An absent text or name leaves its key out, unlike the snapshot below, which writes null. An
    // event with neither has just the keys "n" and "type".
    if (event.text) out["text"] = *event.text;
    if (event.name) out["name"] = *event.name;
    return out;
}

namespace {
template <class T>
json::Ordered optionalJson(const std::optional<T>& value) {
    if (!value) return nullptr;
    // A string has no toJson overload here. The constexpr test discards the other branch for
    // strings, so it is not compiled for them. A present but empty string stays "", distinct from
    // null.
    if constexpr (std::is_same_v<T, std::string>)
        return *value;
    else
        return toJson(*value);
}
}  // namespace

// All eight keys are written whatever is known, so a reader finds null for an unknown part instead
// of a missing key.
json::Ordered toJson(const DeviceState& state) {
    json::Ordered out;
    out["connection"] = connectionKey(state.connection);
    out["name"] = optionalJson(state.name);
    out["info"] = optionalJson(state.info);
    out["status"] = optionalJson(state.status);
    out["lastEvent"] = optionalJson(state.lastEvent);
    out["commands"] = state.commands;
    out["updates"] = state.updates;
    out["slot"] = optionalJson(state.slot);
    return out;
}

}  // namespace kc::device
