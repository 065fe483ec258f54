#include "log/log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/capped_text.h"
#include "log/line_format.h"

namespace kc::log {

namespace {

// The sink list is the log's only state. Writers share the lock while they
// write, so that closing the log waits for every record already on its way.
struct Outputs {
    std::shared_mutex mutex;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
};

Outputs& outputs() {
    static Outputs instance;
    return instance;
}

spdlog::level::level_enum toSpdlog(Level level) {
    switch (level) {
        case Level::Error: return spdlog::level::err;
        case Level::Warn: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
    }
    return spdlog::level::info;
}

void writeTo(const std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks, Level level, std::string_view target,
             std::string_view whole) {
    std::string capped;
    std::string_view message = whole;
    if (whole.size() > kMaxMessageBytes) {
        capped = cappedText(whole, kMaxMessageBytes);
        message = capped;
    }
    spdlog::details::log_msg record(spdlog::string_view_t(target.data(), target.size()), toSpdlog(level),
                                    spdlog::string_view_t(message.data(), message.size()));
    for (const auto& sink : sinks) {
        try {
            sink->log(record);
            sink->flush();
        } catch (...) {
            // A record that cannot be written is lost; the program goes on.
        }
    }
}

}  // namespace

void write(Level level, std::string_view target, std::string_view message) {
    std::shared_lock lock(outputs().mutex);
    writeTo(outputs().sinks, level, target, message);
}

void addSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    sink->set_formatter(std::make_unique<LineFormatter>());
    std::lock_guard lock(outputs().mutex);
    outputs().sinks.push_back(std::move(sink));
}

void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::lock_guard lock(outputs().mutex);
    auto& sinks = outputs().sinks;
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

void close() {
    std::lock_guard lock(outputs().mutex);
    outputs().sinks.clear();
}

void closeWith(Level level, std::string_view target, std::string_view message) {
    std::lock_guard lock(outputs().mutex);
    writeTo(outputs().sinks, level, target, message);
    outputs().sinks.clear();
}

}  // namespace kc::log
