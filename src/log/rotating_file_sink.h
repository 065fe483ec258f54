#pragma once
// The log file: rotated before a write that would take it past the size
// limit, keeping the five newest rotated files beside it; made again, in a
// private folder, when it was deleted or moved while the app ran.
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "common/result.h"

namespace kc::log {

inline constexpr std::string_view kLogFileName = "kestrov-companion.log";
inline constexpr std::uintmax_t kMaxLogBytes = 1'000'000;
inline constexpr std::size_t kRotatedKept = 5;

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    // Creates the folder and opens the file for appending; a file already at
    // the limit is rotated before the first record.
    static Result<std::shared_ptr<RotatingFileSink>> open(const std::filesystem::path& folder,
                                                          Now now = std::chrono::system_clock::now,
                                                          std::uintmax_t maxBytes = kMaxLogBytes);
    ~RotatingFileSink() override;

    const std::filesystem::path& folder() const { return folder_; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    RotatingFileSink(std::filesystem::path folder, Now now, std::uintmax_t maxBytes);
    Status openCurrent();
    // False when there is no file to write to.
    bool reopenIfGone();
    void rotate();
    // Deletes the oldest rotated files but `newest`, so that five remain.
    void pruneRotated(const std::filesystem::path& newest);
    std::filesystem::path rotatedName() const;

    std::filesystem::path folder_;
    std::filesystem::path current_;
    Now now_;
    std::uintmax_t maxBytes_;
    std::FILE* file_ = nullptr;
    std::uintmax_t size_ = 0;
    bool lostFile_ = false;  // deleted or moved, and not yet made again
};

}  // namespace kc::log
