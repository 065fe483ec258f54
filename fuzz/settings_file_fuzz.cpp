// Any bytes as the settings file: a record or an error, never a crash, and a
// record written back out reads in as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto settings = kc::settings::fromFileText(text);
    if (!settings) return 0;
    kc::settings::Settings kept = kc::settings::clamped(*settings);
    auto again = kc::settings::fromFileText(kc::settings::toFileText(kept));
    if (!again || *again != kept) std::abort();
    return 0;
}
