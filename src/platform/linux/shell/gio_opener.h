#pragma once
#include <string>
#include <vector>

#include "ports/opener.h"

namespace kc::platform::linux_desktop {

// The desktop's default handler for an address or a folder.
class GioOpener final : public ports::Opener {
public:
    // ownVariables: set by the program for itself, not passed on to what it opens.
    explicit GioOpener(std::vector<std::string> ownVariables = {}) : ownVariables_(std::move(ownVariables)) {}
    Status openUri(const std::string& uri) override;
    Status openFolder(const std::filesystem::path& folder) override;

private:
    std::vector<std::string> ownVariables_;
};

}  // namespace kc::platform::linux_desktop
