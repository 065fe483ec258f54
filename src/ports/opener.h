#pragma once
// Opens addresses and folders with the desktop's default handler.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace kc::ports {

class Opener {
public:
    virtual ~Opener() = default;
    virtual Status openUri(const std::string& uri) = 0;
    virtual Status openFolder(const std::filesystem::path& folder) = 0;
    // The file in its folder, picked out where the desktop can.
    virtual Status showFile(const std::filesystem::path& file) { return openFolder(file.parent_path()); }
};

}  // namespace kc::ports
