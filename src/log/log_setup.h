#pragma once
#include <filesystem>
#include <optional>

#include "common/result.h"

namespace kc::log {

// Standard output and the rotating file in `folder`. An error here means the
// program cannot start.
Status start(const std::optional<std::filesystem::path>& folder);

}  // namespace kc::log
