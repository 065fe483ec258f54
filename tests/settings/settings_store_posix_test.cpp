// A FIFO and a full disk where the settings live.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "settings/settings_store_fixture.h"
#include "support/full_disk.h"
#include "support/log_capture.h"

namespace kc::settings {
namespace {

using testing::SettingsStoreTest;

// A FIFO would block the start-up.
TEST_F(SettingsStoreTest, AFifoIsDamaged) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    kc::testing::LogCapture log;
    EXPECT_EQ(store.load(), Settings{});
    EXPECT_EQ(log.lines().at(0), "[WARN][kestrov_companion_lib::settings] " + pathText(file) +
                                     " is damaged (not a regular file), using the defaults");
}

TEST_F(SettingsStoreTest, AFailedSaveOnAFullDiskIsReportedAndTheNextChangeSavesAll) {
    expectReportedAndSavedByTheNextChange(
        {"full disk", [] { return std::make_shared<kc::testing::FullDisk>(); }, [] {}, "File too large"});
}

}  // namespace
}  // namespace kc::settings
