/*
 * Checks that an output with a bounded queue and a writer thread of its own doesn't make the
 * logging thread wait for a reader that stopped. StalledReader plays that reader: it keeps each
 * line and then blocks the writer until resume(). Both tests get the writer stuck, check that the
 * other side goes on, and resume the reader to see what arrives.
 */
#include "log/queued_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spdlog/pattern_formatter.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"
#include "support/log_capture.h"

namespace kc::log {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Standard output whose reader stops reading until the test lets it go on.
class StalledReader {
public:
    void write(std::string_view line) {
        // The line is stored before the wait, so awaitLines() can see it while the writer is
        // stuck; the wait releases the mutex. notify_all is needed because writer and test wait on
        // the same condition variable.
        std::unique_lock lock(mutex_);
        lines_.emplace_back(line);
        changed_.notify_all();
        changed_.wait(lock, [&] { return reading_; });
    }
    void resume() {
        std::lock_guard lock(mutex_);
        reading_ = true;
        changed_.notify_all();
    }
    // Waits for the writer to be stuck in (or past) a first write.
    void awaitLines(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return lines_.size() >= count; });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool reading_ = false;
};

// Cuts the 22 characters of date and time in front and the newline at the end.
std::string textOf(const std::string& line) { return line.substr(22, line.size() - 23); }

TEST(QueuedOutput, StalledReaderNeverHoldsUpTheLoggerAndDropsAreCountedAfterTheKeptLines) {
    auto reader = std::make_shared<StalledReader>();
    auto output = std::make_shared<QueuedOutput>([reader](std::string_view line) { reader->write(line); }, 3);
    testing::LogCapture file;  // stands for the log file, written in the caller's thread
    addSink(output);
    info(target::app, "line 0");
    reader->awaitLines(1);  // the writer is now stuck in the reader
    for (int i = 1; i <= 10; ++i) info(target::app, "line " + std::to_string(i));
    removeSink(output);

    EXPECT_EQ(file.lines().size(), 11u) << "the file keeps every line";
    EXPECT_EQ(file.lines().back(), "[INFO][kestrov_companion_lib] line 10");
    reader->resume();
    reader->awaitLines(5);
    std::vector<std::string> shown;
    for (const std::string& line : reader->lines()) shown.push_back(textOf(line));
    EXPECT_THAT(shown, ElementsAre("[INFO][kestrov_companion_lib] line 0", "[INFO][kestrov_companion_lib] line 1",
                                   "[INFO][kestrov_companion_lib] line 2", "[INFO][kestrov_companion_lib] line 3",
                                   "[WARN][kestrov_companion_lib] log: 7 lines were not written to standard output "
                                   "(it was not being read)"));
}

TEST(QueuedOutput, ReaderThatNeverComesBackDoesNotHoldUpTheOutputsEnd) {
    auto reader = std::make_shared<StalledReader>();
    {
        // The callback shares ownership of the reader, as the writer thread still uses it after
        // the output is gone.
        QueuedOutput output([reader](std::string_view line) { reader->write(line); }, 8);
        output.set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\n"));
        spdlog::details::log_msg message(spdlog::string_view_t("t"), spdlog::level::info, "stuck");
        output.log(message);
        output.log(message);
        reader->awaitLines(1);
    }                  // ends while its writer is stuck
    reader->resume();  // lets the writer thread finish
    reader->awaitLines(2);
    EXPECT_THAT(reader->lines(), ElementsAre("stuck\n", "stuck\n"));
}

}  // namespace
}  // namespace kc::log
