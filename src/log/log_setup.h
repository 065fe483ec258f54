#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace kc::log {

struct LogOutputs {
    // Why there is no folder, in the system's own terms, for when there is none.
    std::string_view noFolder;
    // False where standard output goes nowhere (a program without a console).
    bool standardOutput = true;
};

// The rotating file in `folder`, and standard output beside it. An error
// here means the program cannot start.
Status start(const std::optional<std::filesystem::path>& folder, const LogOutputs& outputs);

}  // namespace kc::log
