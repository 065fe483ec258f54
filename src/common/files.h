#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kc {

Result<std::string> readWholeFile(const std::filesystem::path& path);

// A small file of the app's own, such as its settings.
struct SmallFileRead {
    enum class Outcome {
        Read,        // content holds the bytes
        Unreadable,  // missing, or no access
        Unsuitable,  // not a regular file, or larger than the limit; content says which
    };
    Outcome outcome;
    std::string content;
};
// Looks before it opens, so a FIFO or a device under the name never blocks
// the caller, and reads at most `limit` bytes.
SmallFileRead readSmallRegularFile(const std::filesystem::path& path, std::uintmax_t limit);

// Replaces the content of `path`, or of the file it links to, through a
// temporary file beside it, so a failure part-way leaves the old content
// whole. The file keeps its permissions; a new one is readable by its owner
// only, and so are the folders made for it. A file without write permission
// is left alone.
Status replaceFileContent(const std::filesystem::path& path, std::string_view content);

// Creates `folder` and its missing parents, each open to its owner only.
Status createPrivateFolders(const std::filesystem::path& folder);

// std::fopen for a path of either platform's kind (wide on Windows).
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

// A path as UTF-8 text, for messages and the pages.
std::string pathText(const std::filesystem::path& path);

}  // namespace kc
