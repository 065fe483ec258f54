/*
 * Registers three commands with the dispatcher, all on RunsOn::Main: two answer with JSON of
 * Kestrov's state and settings, the third hands a changed setting to the running link.
 */
#include "ble/device_commands.h"

#include <algorithm>

#include "common/capped_text.h"
#include "log/log.h"

namespace kc::ble {

// The handlers keep a reference to `kestrov`, so it must outlive the dispatcher's use of them.
void addDeviceCommands(commands::Dispatcher& dispatcher, Kestrov& kestrov) {
    using commands::CommandArgs;
    using commands::CommandResult;
    using commands::RunsOn;

    dispatcher.add("kestrov_state", RunsOn::Main,
                   [&kestrov](const CommandArgs&) -> CommandResult { return toJson(kestrov.state()); });

    dispatcher.add("kestrov_settings", RunsOn::Main,
                   [&kestrov](const CommandArgs&) -> CommandResult { return toJson(kestrov.settings()); });

    dispatcher.add("kestrov_set_setting", RunsOn::Main, [&kestrov](const CommandArgs& args) -> CommandResult {
        auto key = args.get<std::string>("key");
        if (!key) return key.error();
        auto value = args.get<std::int32_t>("value");
        if (!value) return value.error();

        // One copy for both iterators: settings() returns by value. With no descriptors loaded,
        // every key is unknown.
        std::vector<SettingInfo> items = kestrov.settings().items;
        bool known = std::any_of(items.begin(), items.end(), [&](const SettingInfo& item) { return item.key == *key; });
        if (!known) return "Kestrov has no setting " + cappedText(*key, kEchoedValueBytes);

        log::info(log::target::ble, "Kestrov setting " + *key + " = " + std::to_string(*value));
        // Success means handed to the link, not taken by the device; a failed write is only logged
        // there.
        if (!kestrov.settingsChanges().send(*key, *value)) return std::string("Kestrov isn't connected");
        return json::Ordered(nullptr);
    });
}

}  // namespace kc::ble
