// Another program holding the settings file open without letting it be
// replaced, as editors and backup tools on Windows do.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "settings/settings_store_fixture.h"

namespace kc::settings {
namespace {

using testing::SettingsStoreTest;

TEST_F(SettingsStoreTest, AFileHeldOpenElsewhereIsReportedAndTheNextChangeSavesAll) {
    expectReportedAndSavedByTheNextChange({"held open",
                                           [this]() -> std::shared_ptr<void> {
                                               HANDLE held = CreateFileW(file.c_str(), GENERIC_READ,
                                                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                                               EXPECT_NE(held, INVALID_HANDLE_VALUE);
                                               return {held, [](HANDLE h) { (void)CloseHandle(h); }};
                                           },
                                           [] {}, "Permission denied"});
}

}  // namespace
}  // namespace kc::settings
