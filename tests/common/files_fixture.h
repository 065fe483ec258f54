/*
 * Gives the file tests a temporary folder, small helpers and two table-driven checks. A test lists
 * paths with the outcome it expects, and the check goes through them and names the path on a
 * mismatch, so tests for different platforms can share the same loops.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "support/temp_dir.h"

namespace kc::testing {

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    // ofstream doesn't create missing folders, so they are made first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::ptrdiff_t entriesIn(const std::filesystem::path& folder) {
    // Counts files and folders directly inside, not deeper, so a leftover temporary file raises
    // the number.
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

class FilesTest : public ::testing::Test {
protected:
    TempDir dir;
    // Uses dir, so it must be declared after it. This only builds the path; nothing is created on
    // disk.
    std::filesystem::path file = dir / "config" / "app" / "settings.json";
};

struct SmallFileCase {
    std::filesystem::path path;
    SmallFileRead::Outcome outcome;
    std::string content;
};

inline void expectSmallFileReads(std::initializer_list<SmallFileCase> cases, std::uintmax_t limit) {
    for (const SmallFileCase& c : cases) {
        SmallFileRead read = readSmallRegularFile(c.path, limit);
        EXPECT_EQ(read.outcome, c.outcome) << pathText(c.path);
        EXPECT_EQ(read.content, c.content) << pathText(c.path);
    }
}

struct OpenCase {
    std::filesystem::path path;
    FileUse use;
    std::string error;  // empty: opened
};

inline void expectOpens(const std::vector<OpenCase>& cases) {
    for (const OpenCase& c : cases) {
        Result<std::FILE*> opened = openRegularFile(c.path, c.use);
        if (opened) (void)std::fclose(*opened);
        EXPECT_EQ(opened ? std::string() : opened.error().message, c.error)
            << pathText(c.path) << " " << static_cast<int>(c.use);
    }
}

}  // namespace kc::testing
