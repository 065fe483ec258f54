#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kc {

Result<std::string> readWholeFile(const std::filesystem::path& path);

// Creates missing folders, writes a temporary file beside `path` and renames
// it over `path`, so a failure part-way leaves the old content whole.
Status replaceFileContent(const std::filesystem::path& path, std::string_view content);

}  // namespace kc
