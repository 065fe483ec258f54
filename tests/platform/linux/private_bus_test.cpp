// A private bus in one test must not take the X server from the label
// window's tests that run after it in the same process.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/bluez/fake_bluez.h"

namespace kc::testing {
namespace {

TEST(PrivateBus, LeavesTheDisplayToTheTestsAfterIt) {
    const char* before = g_getenv("DISPLAY");
    std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    g_setenv("DISPLAY", ":kestrov-test", TRUE);
    { FakeBluez bluez; }
    const char* after = g_getenv("DISPLAY");
    EXPECT_STREQ(after, ":kestrov-test");
    if (kept)
        g_setenv("DISPLAY", kept->c_str(), TRUE);
    else
        g_unsetenv("DISPLAY");
}

}  // namespace
}  // namespace kc::testing
