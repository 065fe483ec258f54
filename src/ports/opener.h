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
};

}  // namespace kc::ports
