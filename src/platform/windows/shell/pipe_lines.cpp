#include "platform/windows/shell/pipe_lines.h"

#include "platform/windows/shell/remote_pipe.h"

namespace kc::platform::windows_desktop {

std::optional<std::string> PipeLines::read() {
    for (;;) {
        if (std::size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        if (buffered_.size() > kPipeLineLimit) return std::nullopt;
        char chunk[1024];
        DWORD got = 0;
        if (!ReadFile(pipe_, chunk, sizeof chunk, &got, nullptr) || got == 0) return std::nullopt;
        buffered_.append(chunk, got);
    }
}

bool PipeLines::write(const std::string& line) {
    std::string text = line + "\n";
    DWORD written = 0;
    return WriteFile(pipe_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

}  // namespace kc::platform::windows_desktop
