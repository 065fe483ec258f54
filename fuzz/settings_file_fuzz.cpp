// Any bytes as a settings file or as command arguments: the reader must
// answer with a record or an error, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/dispatcher.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto settings = kc::settings::fromFileText(text);
    if (settings) kc::settings::toFileText(kc::settings::clamped(*settings));

    static kc::platform::InlineTaskRunner runner;
    static kc::commands::Dispatcher dispatcher = [] {
        kc::commands::Dispatcher d(runner);
        d.add("probe", kc::commands::RunsOn::Main, [](const kc::commands::CommandArgs& args) -> kc::commands::CommandResult {
            auto number = args.get<std::uint32_t>("ms");
            auto name = args.get<std::string>("name");
            return kc::json::Ordered(number.ok() && name.ok());
        });
        return d;
    }();
    dispatcher.call("probe", text);
    return 0;
}
