#include "log/queued_output.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kc::log {

struct QueuedOutput::Shared {
    std::function<void(std::string_view)> write;
    std::size_t capacity = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<spdlog::formatter> formatter;
    std::deque<std::string> lines;
    std::uint64_t dropped = 0;
    bool writing = false;
    bool stop = false;

    std::string format(const spdlog::details::log_msg& msg) {
        spdlog::memory_buf_t buffer;
        formatter->format(msg, buffer);
        return std::string(buffer.data(), buffer.size());
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || !lines.empty() || dropped > 0; });
            if (stop && lines.empty()) return;
            std::deque<std::string> batch;
            batch.swap(lines);
            if (const std::uint64_t lost = std::exchange(dropped, 0); lost > 0 && formatter) {
                const std::string text = "log: " + std::to_string(lost) +
                                         " lines were not written to standard output (it was not being read)";
                spdlog::details::log_msg note(spdlog::string_view_t("kestrov_companion_lib"), spdlog::level::warn,
                                              text);
                // Lines are dropped only once the queue is full, so after every kept one.
                batch.push_back(format(note));
            }
            writing = true;
            lock.unlock();
            for (const std::string& line : batch) write(line);
            lock.lock();
            writing = false;
            changed.notify_all();
        }
    }
};

QueuedOutput::QueuedOutput(std::function<void(std::string_view)> write, std::size_t capacity)
    : shared_(std::make_shared<Shared>()) {
    shared_->write = std::move(write);
    shared_->capacity = capacity;
    // The thread shares the queue, so it may outlive this object while a
    // reader keeps it stuck in a write.
    std::thread([shared = shared_] { shared->run(); }).detach();
}

QueuedOutput::~QueuedOutput() {
    std::unique_lock lock(shared_->mutex);
    // Lines already queued get a short moment to go out; a stuck reader does
    // not hold up the program's exit.
    shared_->changed.wait_for(lock, std::chrono::milliseconds(200),
                              [&] { return shared_->lines.empty() && !shared_->writing; });
    shared_->stop = true;
    shared_->changed.notify_all();
}

std::shared_ptr<QueuedOutput> QueuedOutput::standardOutput() {
    return std::make_shared<QueuedOutput>([](std::string_view line) {
        // A terminal that went away is not the log's failure to report.
        (void)std::fwrite(line.data(), 1, line.size(), stdout);
        (void)std::fflush(stdout);
    });
}

void QueuedOutput::log(const spdlog::details::log_msg& msg) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->formatter) return;
    if (shared_->lines.size() >= shared_->capacity) {
        ++shared_->dropped;
        return;
    }
    shared_->lines.push_back(shared_->format(msg));
    shared_->changed.notify_all();
}

void QueuedOutput::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    std::lock_guard lock(shared_->mutex);
    shared_->formatter = std::move(formatter);
}

}  // namespace kc::log
