// Any text a page posts to the bridge: a call or nothing, and what goes back
// to the page is always one script call with JSON literals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/bridge_protocol.h"
#include "json/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kc;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = bridge::parseCall(text);
    if (!call) return 0;
    if (!kc::json::parse(call->argsJson)) std::abort();
    std::string script = bridge::settleScript(call->id, true, kc::json::Ordered(call->command));
    std::string prefix = "window.__KESTROV__&&window.__KESTROV__.settle(";
    if (script.compare(0, prefix.size(), prefix) != 0 || script.substr(script.size() - 2) != ");") std::abort();
    return 0;
}
