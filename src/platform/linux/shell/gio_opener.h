#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ports/opener.h"

namespace kc::platform::linux_desktop {

// The desktop's default handler for an address or a folder; a file is shown
// picked out in the file manager where one answers on the session bus.
class GioOpener final : public ports::Opener {
public:
    // ownVariables: set by the program for itself, not passed on to what it opens.
    // sessionBus: the bus's address where it isn't the user's session bus.
    explicit GioOpener(std::vector<std::string> ownVariables = {}, std::optional<std::string> sessionBus = {})
        : ownVariables_(std::move(ownVariables)), sessionBus_(std::move(sessionBus)) {}
    Status openUri(const std::string& uri) override;
    Status openFolder(const std::filesystem::path& folder) override;
    // On the main thread: the file manager's answer comes back through its loop.
    Status showFile(const std::filesystem::path& file) override;

private:
    std::vector<std::string> ownVariables_;
    std::optional<std::string> sessionBus_;
};

}  // namespace kc::platform::linux_desktop
