// A log viewer on Windows may hold the log open without letting it be
// renamed: rotation fails then, and must cost neither lines nor old logs.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "log/log_file_fixture.h"

namespace kc::log {
namespace {

namespace fs = std::filesystem;
using testing::LogFileTest;
using testing::namesIn;

TEST_F(LogFileTest, ALogHeldOpenElsewhereKeepsEveryLineAndEveryOldLog) {
    fs::create_directories(folder);
    for (int day = 1; day <= 5; ++day)
        std::ofstream(folder / ("kestrov-companion_2020-01-0" + std::to_string(day) + "_00-00-00.log")) << "old";
    auto sink = open(120);
    HANDLE viewer = CreateFileW((folder / kLogFileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    for (int i = 0; i < 3; ++i) info(target::app, std::string(60, static_cast<char>('a' + i)));
    const auto namesWhileHeld = namesIn(folder);
    const std::string textWhileHeld = current();
    (void)CloseHandle(viewer);
    info(target::app, std::string(60, 'd'));  // rotates now
    removeSink(sink);

    EXPECT_EQ(namesWhileHeld.size(), 6u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(textWhileHeld.find(std::string(60, static_cast<char>('a' + i))), std::string::npos) << i;
    const auto after = namesIn(folder);
    EXPECT_EQ(after.size(), 6u);
    EXPECT_FALSE(after.count("kestrov-companion_2020-01-01_00-00-00.log"));
    EXPECT_NE(current().find(std::string(60, 'd')), std::string::npos);
}

}  // namespace
}  // namespace kc::log
