/*
 * Wraps the calls of the GATT port so that their failures become one-line problem texts. A failure
 * of kind Status is prefixed with the operation and the UUID in lookups, reads and subscriptions;
 * the other kinds give only their own description. The UUID helpers share one normal form, made by
 * bare.
 */
#include "device/companion_service.h"

#include <cctype>

namespace kc::device {

namespace {
// Drops braces and lowers the case but keeps the dashes, so a UUID written without dashes doesn't
// equal one written with them. Nothing checks that the text is a UUID.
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

bool sameUuid(std::string_view a, std::string_view b) { return bare(a) == bare(b); }

// Takes the first match when the service has several with this UUID. An empty list and a null
// first entry both count as missing, so a successful result holds a non-null pointer.
Result<Characteristic> getCharacteristic(ports::GattService& service, std::string_view uuid) {
    auto found = service.characteristics(std::string(uuid));
    if (!found) {
        const ports::GattFailure& failure = found.error();
        if (failure.kind == ports::GattFailure::Kind::Status)
            return Error{"characteristic " + displayUuid(uuid) + ": " + failure.describe()};
        return Error{failure.describe()};
    }
    if (found->empty() || !found->front()) return Error{"characteristic " + displayUuid(uuid) + " is missing"};
    return found->front();
}

Result<ports::Bytes> read(ports::GattCharacteristic& characteristic) {
    auto value = characteristic.read();
    // The bytes are moved out of the port's result, which isn't used again.
    if (value) return std::move(*value);
    if (value.error().kind == ports::GattFailure::Kind::Status)
        return Error{"read " + displayUuid(characteristic.uuid()) + ": " + value.error().describe()};
    return Error{value.error().describe()};
}

// Unlike the other operations, a failed write carries no operation name or UUID, whatever its
// kind.
kc::Status write(ports::GattCharacteristic& characteristic, const std::string& json, ports::WriteKind kind) {
    auto written = characteristic.write(ports::Bytes(json.begin(), json.end()), kind);
    if (written) return success();
    return Error{written.error().describe()};
}

kc::Status enableNotifications(ports::GattCharacteristic& characteristic) {
    auto enabled = characteristic.enableNotifications();
    if (enabled) return success();
    if (enabled.error().kind == ports::GattFailure::Kind::Status)
        return Error{"subscribe " + displayUuid(characteristic.uuid()) + ": " + enabled.error().describe()};
    return Error{enabled.error().describe()};
}

std::string text(const ports::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace kc::device
