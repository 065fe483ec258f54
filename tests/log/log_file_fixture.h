/*
 * Gives log tests a sink in a temporary folder, on a clock that stands still unless a test moves
 * it.
 */
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "common/files.h"
#include "log/log.h"
#include "log/rotating_file_sink.h"
#include "support/temp_dir.h"

namespace kc::log::testing {

inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(pathText(entry.path().filename()));
    return names;
}

class LogFileTest : public ::testing::Test {
protected:
    // Declared before folder, whose initializer calls dir.path().
    kc::testing::TempDir dir;
    std::filesystem::path folder = dir.path() / kc::testing::kNonAsciiFolder / "state" / "logs";
    // Fixed, so all rotations within a test get the same stamp.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1'700'000'000);

    // Also adds the sink to the logger; the caller pairs this with removeSink(), since the clock
    // callback reads the fixture's now.
    std::shared_ptr<RotatingFileSink> open(std::uintmax_t max = kMaxLogBytes) {
        auto sink = RotatingFileSink::open(
            folder, [this] { return now; }, max);
        EXPECT_TRUE(sink);
        addSink(*sink);
        return *sink;
    }
    std::string current() { return readWholeFile(folder / kLogFileName).value(); }
};

}  // namespace kc::log::testing
