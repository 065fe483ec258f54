/*
 * Wraps the platform's GATT calls so that failures become one-line texts for the log. A failure of
 * kind Status gets the step and the characteristic's UUID in front, while other kinds keep their
 * own description; write() adds neither and leaves the context to its caller. UUIDs are compared
 * and printed through one normal form, made by bare().
 */
#include "ble/link/companion_service.h"

#include <cctype>

namespace kc::ble::link {

namespace {
std::string bare(std::string_view uuid) {
    std::string out;
    for (char c : uuid)
        if (c != '{' && c != '}') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

std::string displayUuid(std::string_view uuid) {
    std::string out = bare(uuid);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Ignores case and braces: "{AB-1}" and "ab-1" are the same.
bool sameUuid(std::string_view a, std::string_view b) { return bare(a) == bare(b); }

Result<Characteristic> getCharacteristic(platform::GattService& service, std::string_view uuid) {
    auto found = service.characteristics(std::string(uuid));
    if (!found) {
        const platform::GattFailure& failure = found.error();
        if (failure.kind == platform::GattFailure::Kind::Status)
            return Error{"characteristic " + displayUuid(uuid) + ": " + failure.describe()};
        return Error{failure.describe()};
    }
    // A successful lookup can still find nothing. Treating an empty list and a null first entry as
    // errors means a successful result is never null.
    if (found->empty() || !found->front()) return Error{"characteristic " + displayUuid(uuid) + " is missing"};
    return found->front();
}

Result<platform::Bytes> read(platform::GattCharacteristic& characteristic) {
    auto value = characteristic.read();
    if (value) return std::move(*value);
    if (value.error().kind == platform::GattFailure::Kind::Status)
        return Error{"read " + displayUuid(characteristic.uuid()) + ": " + value.error().describe()};
    return Error{value.error().describe()};
}

kc::Status write(platform::GattCharacteristic& characteristic, const std::string& json, platform::WriteKind kind) {
    // The text goes out byte for byte, without a terminating zero.
    auto written = characteristic.write(platform::Bytes(json.begin(), json.end()), kind);
    if (written) return success();
    return Error{written.error().describe()};
}

kc::Status enableNotifications(platform::GattCharacteristic& characteristic) {
    auto enabled = characteristic.enableNotifications();
    if (enabled) return success();
    if (enabled.error().kind == platform::GattFailure::Kind::Status)
        return Error{"subscribe " + displayUuid(characteristic.uuid()) + ": " + enabled.error().describe()};
    return Error{enabled.error().describe()};
}

std::string text(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace kc::ble::link
