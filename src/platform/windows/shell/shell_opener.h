#pragma once
#include <functional>

#include "ports/opener.h"

namespace kc::platform::windows_desktop {

// ShellExecuteW runs whatever it is given: only web, mail and telephone
// addresses and existing folders reach it, whatever the caller checked.
class ShellOpener final : public ports::Opener {
public:
    using Execute = std::function<Status(const std::wstring& target)>;
    ShellOpener();
    explicit ShellOpener(Execute execute) : execute_(std::move(execute)) {}

    Status openUri(const std::string& uri) override;
    Status openFolder(const std::filesystem::path& folder) override;

private:
    Execute execute_;
};

}  // namespace kc::platform::windows_desktop
