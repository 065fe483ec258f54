#pragma once
// Collects the log's lines (without the time stamp) while it lives.
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"

namespace kc::testing {

class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t out;
        formatter_->format(msg, out);
        std::string line(out.data(), out.size());
        // "[date][time]" is 22 characters; tests compare what follows.
        lines_.push_back(line.substr(22, line.size() - 23));
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<LineSink>()) { log::addSink(sink_); }
    ~LogCapture() { log::removeSink(sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines as "[LEVEL][target] message".
    std::vector<std::string> lines() { return sink_->lines(); }

private:
    std::shared_ptr<LineSink> sink_;
};

}  // namespace kc::testing
