#include "platform/linux/shell/script_engine.h"

#include <cstdlib>

namespace kc::platform::linux_desktop {

namespace {
constexpr const char* kNoJit = "JSC_useJIT";
}  // namespace

std::vector<std::string> runScriptsWithoutJit() {
    // Called before any thread exists.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    if (std::getenv(kNoJit) || setenv(kNoJit, "false", 0) != 0) return {};
    // NOLINTEND(concurrency-mt-unsafe)
    return {kNoJit};
}

}  // namespace kc::platform::linux_desktop
