/*
 * A caller gets a characteristic from a service with getCharacteristic and then hands it to read,
 * write or enableNotifications. Each of them returns a Result with an error text, so callers never
 * handle the port's own failure type.
 */
#pragma once
// The Companion service's UUIDs and the generic GATT operations with the
// problem texts the link reports.
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "ports/gatt_central.h"

namespace kc::device {

namespace uuid {
// The eight UUIDs differ only in the last digit of the first group, 0 to 7. They are kept in lower
// case without braces; compare them with UUIDs from elsewhere through sameUuid, since a plain
// comparison would fail on case or braces.
inline constexpr std::string_view service = "cbc70000-2074-492e-94c3-22d668293a85";
inline constexpr std::string_view info = "cbc70001-2074-492e-94c3-22d668293a85";
inline constexpr std::string_view status = "cbc70002-2074-492e-94c3-22d668293a85";
inline constexpr std::string_view event = "cbc70003-2074-492e-94c3-22d668293a85";
inline constexpr std::string_view command = "cbc70004-2074-492e-94c3-22d668293a85";
inline constexpr std::string_view settings = "cbc70005-2074-492e-94c3-22d668293a85";
inline constexpr std::string_view descriptor = "cbc70006-2074-492e-94c3-22d668293a85";
inline constexpr std::string_view update = "cbc70007-2074-492e-94c3-22d668293a85";
}  // namespace uuid

inline constexpr std::uint32_t kProtocol = 1;

// Upper-case 8-4-4-4-12, as messages write UUIDs.
std::string displayUuid(std::string_view uuid);
// Case-insensitive, with or without braces.
bool sameUuid(std::string_view a, std::string_view b);

using Characteristic = std::shared_ptr<ports::GattCharacteristic>;

Result<Characteristic> getCharacteristic(ports::GattService& service, std::string_view uuid);
Result<ports::Bytes> read(ports::GattCharacteristic& characteristic);
// Sends the string's bytes as they are, with no terminator and no check that they form JSON.
kc::Status write(ports::GattCharacteristic& characteristic, const std::string& json, ports::WriteKind kind);
kc::Status enableNotifications(ports::GattCharacteristic& characteristic);

// The reverse of the conversion in write: bytes are copied unchanged, so invalid UTF-8 stays
// invalid.
std::string text(const ports::Bytes& bytes);

}  // namespace kc::device
