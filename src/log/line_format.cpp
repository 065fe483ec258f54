#include "log/line_format.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>

#include <cstdio>
#include <string_view>

namespace kc::log {

namespace {
const char* levelName(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err: return "ERROR";
        case spdlog::level::warn: return "WARN";
        case spdlog::level::info: return "INFO";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::trace: return "TRACE";
        default: return "ERROR";
    }
}

// Messages carry texts from the device, the pages and files: a line break in
// one must not start what looks like a record of its own. Control characters,
// and the Unicode line and paragraph separators, are written as escapes.
void appendOneLine(std::string_view text, spdlog::memory_buf_t& dest) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        char escape[8];
        int n = 0;
        if (c == '\n')
            n = std::snprintf(escape, sizeof escape, "\\n");
        else if (c == '\r')
            n = std::snprintf(escape, sizeof escape, "\\r");
        else if (c == '\t')
            n = std::snprintf(escape, sizeof escape, "\\t");
        else if (c < 0x20 || c == 0x7f)
            n = std::snprintf(escape, sizeof escape, "\\x%02x", c);
        else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            n = std::snprintf(escape, sizeof escape, "\\u0085");
            i += 1;
        } else if (c == 0xe2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            n = std::snprintf(escape, sizeof escape, "\\u%04x", text[i + 2] == '\xa8' ? 0x2028 : 0x2029);
            i += 2;
        }
        if (n > 0)
            dest.append(escape, escape + n);
        else
            dest.push_back(text[i]);
    }
}
}  // namespace

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    std::tm local = spdlog::details::os::localtime(spdlog::log_clock::to_time_t(msg.time));
    char head[64];
    int n =
        std::snprintf(head, sizeof head, "[%04d-%02d-%02d][%02d:%02d:%02d][%s][", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, levelName(msg.level));
    dest.append(head, head + n);
    dest.append(msg.logger_name.data(), msg.logger_name.data() + msg.logger_name.size());
    dest.push_back(']');
    dest.push_back(' ');
    appendOneLine(std::string_view(msg.payload.data(), msg.payload.size()), dest);
    dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LineFormatter::clone() const { return std::make_unique<LineFormatter>(); }

}  // namespace kc::log
