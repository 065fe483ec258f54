/*
 * Builds one log line in the caller's buffer: a bracketed head of local time and level, the logger
 * name, then the message passed through oneLineText, and a newline.
 */
#include "log/line_format.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>

#include <cstdio>
#include <string_view>

#include "common/one_line_text.h"

namespace kc::log {

namespace {
const char* levelName(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err: return "ERROR";
        case spdlog::level::warn: return "WARN";
        case spdlog::level::info: return "INFO";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::trace: return "TRACE";
        // The remaining spdlog levels, critical and off, also read as ERROR.
        default: return "ERROR";
    }
}
}  // namespace

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    std::tm local = spdlog::details::os::localtime(spdlog::log_clock::to_time_t(msg.time));
    char head[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 print as 2024-05. With a four-digit
    // year and "ERROR", n is 30, well within head.
    int n =
        std::snprintf(head, sizeof head, "[%04d-%02d-%02d][%02d:%02d:%02d][%s][", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, levelName(msg.level));
    dest.append(head, head + n);
    dest.append(msg.logger_name.data(), msg.logger_name.data() + msg.logger_name.size());
    dest.push_back(']');
    dest.push_back(' ');
    // Messages carry texts from the device, the pages and files: none may forge a record.
    std::string message = oneLineText(std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(message.data(), message.data() + message.size());
    dest.push_back('\n');
}

// The formatter has no fields, so a new one formats identically.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const { return std::make_unique<LineFormatter>(); }

}  // namespace kc::log
