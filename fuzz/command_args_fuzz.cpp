// Any bytes as a command's arguments: every argument type the commands take
// either converts or gives the page an error, never a crash or an exception.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "settings/settings.h"

namespace {

kc::commands::Dispatcher& dispatcher() {
    static kc::ports::InlineTaskRunner runner;
    static kc::commands::Dispatcher instance = [] {
        kc::commands::Dispatcher d(runner);
        d.add(
            "probe", kc::commands::RunsOn::Main,
            [](const kc::commands::CommandArgs& args) -> kc::commands::CommandResult {
                auto enabled = args.get<bool>("enabled");
                auto ms = args.get<std::uint32_t>("ms");
                auto value = args.get<std::int32_t>("value");
                auto key = args.get<std::string>("key");
                auto theme = args.get<kc::settings::Theme>("theme");
                auto path = args.get<std::optional<std::string>>("path");
                return kc::json::Ordered(enabled.ok() && ms.ok() && value.ok() && key.ok() && theme.ok() && path.ok());
            });
        return d;
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = dispatcher().call("probe", text);
    if (!result) kc::json::compact(kc::json::Ordered(result.error()));
    return 0;
}
