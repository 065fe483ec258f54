#pragma once
// Standard output behind a bounded queue and a writer thread of its own: a
// reader that stops reading (a paused terminal, a pager, a pipe nobody
// drains) must never stall a thread that logs. While the queue is full, lines
// for this output are dropped and counted, and the count is written once the
// reader catches up. Other outputs (the log file) are not affected.
#include <spdlog/sinks/sink.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace kc::log {

class QueuedOutput final : public spdlog::sinks::sink {
public:
    // `write` gets whole lines, in order, on the writer thread.
    explicit QueuedOutput(std::function<void(std::string_view line)> write, std::size_t capacity = 4096);
    ~QueuedOutput() override;
    QueuedOutput(const QueuedOutput&) = delete;
    QueuedOutput& operator=(const QueuedOutput&) = delete;

    // Writes to the process's standard output.
    static std::shared_ptr<QueuedOutput> standardOutput();

    void log(const spdlog::details::log_msg& msg) override;
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace kc::log
