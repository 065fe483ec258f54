/*
 * Exercises the lock file that keeps two copies apart, first alone and then through
 * claimInstance(), which takes it together with a name on the session bus. The tests tell three
 * outcomes of take() apart: an error, a result without a lock because someone else holds it, and a
 * held lock. The claim tests run on a private bus daemon, so a copy running on the desktop's own
 * bus can't sway them.
 */
#include "platform/linux/shell/single_instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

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
    // Nothing releases the lock by hand: the end of the block above destroyed its holder, and that
    // has to be enough.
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
    // Opening through the link would have created its target, so the missing file shows that the
    // link wasn't followed.
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

// A copy with the session bus and one without share no bus to meet on: the
// lock is taken whatever the bus says.
class ClaimInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        // This points the session bus address of the process at the private daemon, so it has to
        // come before anything connects.
        g_test_dbus_up(dbus_);
        app_ = g_application_new("com.kestrov.CompanionClaimTest", G_APPLICATION_HANDLES_COMMAND_LINE);
    }
    void TearDown() override {
        // g_test_dbus_down() waits for the shared bus connection to go away, so the application,
        // which may hold it, is let go first.
        g_object_unref(app_);
        g_test_dbus_down(dbus_);
        g_object_unref(dbus_);
    }
    GTestDBus* dbus_ = nullptr;
    GApplication* app_ = nullptr;
    testing::TempDir dir;
    std::filesystem::path lockFile = dir / "run" / "instance.lock";
};

TEST_F(ClaimInstanceTest, AFirstCopyWithTheBusHoldsTheLockToo) {
    auto claim = claimInstance(app_, lockFile, std::chrono::seconds(5));
    ASSERT_TRUE(claim) << claim.error().message;
    EXPECT_EQ(claim->copy, Copy::First);
    EXPECT_TRUE(claim->lock.has_value());
    auto another = InstanceLock::take(lockFile);
    ASSERT_TRUE(another);
    EXPECT_FALSE(another->has_value()) << "a copy without the bus would run beside this one";
}

TEST_F(ClaimInstanceTest, ACopyWithTheBusEndsQuietlyWhileOneWithoutItRuns) {
    // Taken without claimInstance(), the lock stands for a copy that never reached the bus.
    auto firstWithoutBus = InstanceLock::take(lockFile);
    ASSERT_TRUE(firstWithoutBus && firstWithoutBus->has_value());
    auto claim = claimInstance(app_, lockFile, std::chrono::seconds(5));
    ASSERT_TRUE(claim) << claim.error().message;
    // The name is free on this bus, so only the busy lock can lead to this answer, which is a
    // result and not an error.
    EXPECT_EQ(claim->copy, Copy::Unreachable);
    EXPECT_FALSE(claim->lock.has_value());
}

}  // namespace
}  // namespace kc::platform::linux_desktop
