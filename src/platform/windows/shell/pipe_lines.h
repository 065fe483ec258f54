#pragma once
// Whole lines over a pipe handle, bounded in length.
#include <windows.h>

#include <optional>
#include <string>

namespace kc::platform::windows_desktop {

class PipeLines {
public:
    explicit PipeLines(HANDLE pipe) : pipe_(pipe) {}
    // The next line without its line break; nothing once the far end closes,
    // fails or sends a line past the limit.
    std::optional<std::string> read();
    bool write(const std::string& line);

private:
    HANDLE pipe_;
    std::string buffered_;
};

}  // namespace kc::platform::windows_desktop
