/*
 * Loads the device's settings over an open link and publishes each stage through modifySettings.
 * loadSettings shows an empty Loading value, turns notifications on, then has readSettings fetch
 * the descriptions one index at a time and the current values last. The outcome replaces the
 * Loading value whole, as Ready or Failed, so a half-read list is never shown.
 */
#include "ble/link/device_link.h"
#include "ble/link/link_names.h"
#include "log/log.h"

namespace kc::ble::link {

void DeviceLink::loadSettings(Open& link) {
    parts_.kestrov.modifySettings([](DeviceSettings& settings) {
        settings = DeviceSettings{};
        settings.state = SettingsLoadState::Loading;
    });

    // Notifications go on before the first read, so a change made during the fetch can still be
    // notified. A failure here doesn't stop the load: settingsNotified keeps the outcome and the
    // reads go on.
    kc::Status enabled = enableNotifications(*link.settings);
    link.settingsNotified = static_cast<bool>(enabled);
    if (!enabled)
        log::warn(log::target::bleLink, "can't turn on Kestrov settings notifications (" + enabled.error().message +
                                            "): changes made on Kestrov show after a reconnect");

    Result<DeviceSettings> fetched = readSettings(link);
    if (!fetched) {
        log::warn(log::target::bleLink, "reading Kestrov's settings: " + fetched.error().message);
        parts_.kestrov.modifySettings([](DeviceSettings& settings) {
            settings = DeviceSettings{};
            settings.state = SettingsLoadState::Failed;
        });
        return;
    }
    DeviceSettings loaded = std::move(fetched).value();
    log::info(log::target::bleLink,
              "Kestrov has " + std::to_string(loaded.items.size()) + " settings: " + describeValues(loaded.values));
    loaded.state = SettingsLoadState::Ready;
    parts_.kestrov.modifySettings([&](DeviceSettings& settings) { settings = std::move(loaded); });
}

Result<DeviceSettings> DeviceLink::readSettings(Open& link) {
    DeviceSettings out;
    for (std::uint32_t index = 0;; ++index) {
        kc::Status asked = write(*link.descriptor, descriptorRequestMessage(index), ports::WriteKind::WithResponse);
        if (!asked) return asked.error();
        auto bytes = read(*link.descriptor);
        if (!bytes) return bytes.error();
        auto info = json::read<SettingInfo>(text(*bytes));
        if (!info) return failure("bad JSON from Kestrov: " + info.error().message);
        // Asking and reading are two separate steps, so the answer must repeat the index before it
        // is taken as the description of that setting.
        if (info->i != index)
            return failure("asked for setting " + std::to_string(index) + ", got " + std::to_string(info->i));
        // The device supplies n, so kMaxSettings caps the loop. With n = 3 below the cap, indexes
        // 0, 1 and 2 are asked for. The count must be read before info is moved from.
        std::uint32_t wanted = std::min<std::uint32_t>(info->n, kMaxSettings);
        out.items.push_back(std::move(*info));
        if (out.items.size() >= wanted) break;
    }
    auto bytes = read(*link.settings);
    if (!bytes) return bytes.error();
    auto values = readSettingValues(text(*bytes));
    if (!values) return failure("bad JSON from Kestrov: " + values.error().message);
    out.values = std::move(*values);
    return out;
}

}  // namespace kc::ble::link
