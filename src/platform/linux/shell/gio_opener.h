#pragma once
#include "ports/opener.h"

namespace kc::platform::linux_desktop {

// The desktop's default handler for an address or a folder.
class GioOpener final : public ports::Opener {
public:
    Status openUri(const std::string& uri) override;
    Status openFolder(const std::filesystem::path& folder) override;
};

}  // namespace kc::platform::linux_desktop
