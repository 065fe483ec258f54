#pragma once
// "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message", in local time.
#include <spdlog/formatter.h>

namespace kc::log {

class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;
};

}  // namespace kc::log
