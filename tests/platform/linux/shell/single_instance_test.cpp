#include "platform/linux/shell/single_instance.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kc::platform::linux_desktop {
namespace {

// Without a session bus, the lock is what keeps a second copy from sharing
// the settings and the log with the first.
TEST(InstanceLock, OneHolderAtATime) {
    testing::TempDir dir;
    const auto file = dir / "run" / "com.kestrov.Companion" / "instance.lock";
    {
        auto first = InstanceLock::take(file);
        ASSERT_TRUE(first) << first.error().message;
        ASSERT_TRUE(first->has_value());
        auto second = InstanceLock::take(file);
        ASSERT_TRUE(second) << second.error().message;
        EXPECT_FALSE(second->has_value());
    }
    auto afterwards = InstanceLock::take(file);
    ASSERT_TRUE(afterwards);
    EXPECT_TRUE(afterwards->has_value());
}

TEST(InstanceLock, ALinkInPlaceOfTheFileIsRefused) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "run");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "run" / "instance.lock");
    auto lock = InstanceLock::take(dir / "run" / "instance.lock");
    EXPECT_FALSE(lock);
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace kc::platform::linux_desktop
