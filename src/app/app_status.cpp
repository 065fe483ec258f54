/*
 * Boils the device's state and the settings down to one flat status record, then words that record
 * in three ways: as JSON, as several lines, and as a single line. The writers look only at the
 * record, so a fact has to be copied into it before it can be shown. A missing battery stays an
 * empty optional and missing texts stay empty strings; the JSON turns both into null, while the
 * text forms leave the part out.
 */
#include "app/app_status.h"

namespace kc::app {

namespace {

json::Ordered textOrNull(const std::string& text) { return text.empty() ? json::Ordered() : json::Ordered(text); }

// Any key without a line here reads as "not connected", so a new connection key needs its own line
// if that would mislead.
std::string connectionWords(const std::string& connection) {
    if (connection == "connected") return "connected";
    if (connection == "noService" || connection == "incompatible") return "connected, needs an update";
    if (connection == "needsPairing") return "connected, needs pairing again";
    if (connection == "bluetoothOff") return "Bluetooth is off";
    if (connection == "noAdapter") return "no Bluetooth adapter";
    if (connection == "bluetoothStopped") return "Bluetooth isn't running";
    if (connection == "unsupported") return "not available";
    return "not connected";
}

std::string batteryWords(const ports::AppStatus& status) {
    if (!status.battery) return "";
    return std::to_string(*status.battery) + " %" + (status.charging ? ", charging" : "");
}

std::string onOff(bool on) { return on ? "on" : "off"; }

}  // namespace

ports::AppStatus appStatus(const device::DeviceState& device, const settings::Settings& settings) {
    ports::AppStatus status;
    status.connection = std::string(device::connectionKey(device.connection));
    // A negative battery level counts as no reading. The charging flag is copied only together
    // with a level, so it keeps its default otherwise.
    if (device.status && device.status->battery >= 0) {
        status.battery = device.status->battery;
        status.charging = device.status->charging;
    }
    if (device.status) status.state = device.status->state;
    if (device.info) status.firmware = device.info->firmware;
    status.keyClicks = settings.keyClicks;
    status.feedback = settings.feedback;
    if (const auto& event = device.lastEvent) {
        // Both branches yield a temporary string, which the const reference keeps alive. A voice
        // event with the text "stop" becomes "voice: stop"; without a text it is just "voice".
        const std::string& what = event->type == "voice" ? event->text.value_or("") : event->name.value_or("");
        status.lastEvent = what.empty() ? event->type : event->type + ": " + what;
    }
    return status;
}

json::Ordered toJson(const ports::AppStatus& status) {
    json::Ordered out;
    out["connection"] = status.connection;
    out["battery"] = status.battery ? json::Ordered(*status.battery) : json::Ordered();
    out["state"] = textOrNull(status.state);
    out["firmware"] = textOrNull(status.firmware);
    out["keyClicks"] = status.keyClicks;
    out["feedback"] = status.feedback;
    out["lastEvent"] = textOrNull(status.lastEvent);
    return out;
}

std::string statusLines(const ports::AppStatus& status) {
    std::string lines = "Kestrov: " + connectionWords(status.connection) + "\n";
    if (status.battery) lines += "Battery: " + batteryWords(status) + "\n";
    if (!status.state.empty()) lines += "State: " + status.state + "\n";
    if (!status.firmware.empty()) lines += "Firmware: " + status.firmware + "\n";
    lines += "Key clicks: " + onOff(status.keyClicks) + "\n";
    lines += "On-screen feedback: " + onOff(status.feedback) + "\n";
    if (!status.lastEvent.empty()) lines += "Last command: " + status.lastEvent + "\n";
    return lines;
}

// At 80 percent on the charger with no state text this gives "Kestrov connected, 80 %, charging;
// key clicks on".
std::string statusLine(const ports::AppStatus& status) {
    std::string line = "Kestrov " + connectionWords(status.connection);
    if (status.battery) line += ", " + batteryWords(status);
    if (!status.state.empty()) line += ", " + status.state;
    return line + "; key clicks " + onOff(status.keyClicks);
}

}  // namespace kc::app
