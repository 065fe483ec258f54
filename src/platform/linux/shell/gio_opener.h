#pragma once
#include "platform/opener.h"

namespace kc::platform::linux_desktop {

// The desktop's default handler for an address or a folder.
class GioOpener final : public Opener {
public:
    Status openUri(const std::string& uri) override;
    Status openFolder(const std::filesystem::path& folder) override;
};

}  // namespace kc::platform::linux_desktop
