#pragma once
// The device's own settings: how far loading got, the descriptors the device
// gives for them, and their current values.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/decode.h"
#include "json/write.h"

namespace kc::ble {

enum class SettingsLoadState : std::uint8_t { Unavailable = 0, Loading = 1, Ready = 2, Failed = 3 };

std::string_view loadStateKey(SettingsLoadState state);

struct ShownIf {
    std::string k;
    std::int32_t v = 0;
    bool operator==(const ShownIf&) const = default;
};

struct SettingInfo {
    std::uint32_t n = 0;
    std::uint32_t i = 0;
    std::string key;
    std::string group;
    std::string title;
    std::string kind;
    std::int32_t defaultValue = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t step = 0;
    std::uint32_t decimals = 0;
    std::string unit;
    std::string zero;
    std::string format;
    std::vector<std::string> choices;
    std::optional<ShownIf> shownIf;
    std::string detail;
    bool operator==(const SettingInfo&) const = default;
};

using SettingValues = std::map<std::string, std::int32_t>;

struct DeviceSettings {
    SettingsLoadState state = SettingsLoadState::Unavailable;
    std::vector<SettingInfo> items;
    SettingValues values;
    bool operator==(const DeviceSettings&) const = default;
};

inline constexpr std::size_t kMaxSettings = 100;

kc::Status decode(const json::Value& value, ShownIf& out);
kc::Status decode(const json::Value& value, SettingInfo& out);
// The values map and change notifications: an object of key to i32, where a
// repeated key takes its later value.
Result<SettingValues> readSettingValues(std::string_view text);

json::Ordered toJson(const SettingInfo& info);
json::Ordered toJson(const DeviceSettings& settings);

// "a=1, b=2", in key order.
std::string describeValues(const SettingValues& values);

// Messages to the device: compact, keys in ascending order.
std::string setSettingMessage(const std::string& key, std::int32_t value);
std::string descriptorRequestMessage(std::uint32_t index);
std::string commandMessage(const std::string& command);

}  // namespace kc::ble
