/*
 * Gives tests a log folder whose path has a non-ASCII part. The folder first exists after a file()
 * call, so a test that writes no file must create it itself.
 */
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace kc::diagnostics::testing {

class LogSectionsTest : public ::testing::Test {
protected:
    kc::testing::TempDir dir;
    std::filesystem::path folder = dir.path() / kc::testing::kNonAsciiFolder / "logs";

    void file(const std::string& name, const std::string& content, int ageSeconds) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << content;
        // Backdating gives the files a definite age order without waiting.
        std::filesystem::last_write_time(
            folder / name, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
};

}  // namespace kc::diagnostics::testing
