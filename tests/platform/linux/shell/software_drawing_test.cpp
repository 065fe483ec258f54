/*
 * Checks the environment variables that turn GL drawing off: each is set only where the user left
 * it unset, and none of those set here reaches a program opened from here. The fixture saves and
 * clears the variables in kNames before each test and restores them afterwards. drawWithoutGl()
 * returns the names it set, and launchContextWithout() takes that list to know what to leave out.
 */
#include "platform/linux/shell/software_drawing.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kc::platform::linux_desktop {
namespace {

// NOLINTBEGIN(concurrency-mt-unsafe): each test runs alone in its process.
const std::vector<std::string> kNames = {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"};

// Puts the variables back as the test found them.
class SoftwareDrawing : public testing::Test {
protected:
    void SetUp() override {
        for (const std::string& name : kNames) {
            const char* value = std::getenv(name.c_str());
            // An empty optional means the variable wasn't set at all, so TearDown unsets it
            // instead of setting it to "".
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name.c_str());
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string valueOf(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

TEST_F(SoftwareDrawing, SetsEveryVariableTheUserLeftUnset) {
    EXPECT_EQ(drawWithoutGl(), kNames);
    EXPECT_EQ(valueOf("GDK_GL"), "disable");
    EXPECT_EQ(valueOf("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
}

TEST_F(SoftwareDrawing, KeepsTheUsersOwnValues) {
    struct Case {
        const char* name;
        const char* value;
    };
    for (Case own : {Case{"GDK_GL", "always"}, Case{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}, Case{"GDK_GL", ""}}) {
        SCOPED_TRACE(own.name);
        // The round before left both variables set; without this, its leftovers would pass for the
        // user's values and the returned list would be empty.
        for (const std::string& name : kNames) unsetenv(name.c_str());
        setenv(own.name, own.value, 1);
        std::vector<std::string> set = drawWithoutGl();
        EXPECT_EQ(valueOf(own.name), own.value);
        EXPECT_EQ(std::count(set.begin(), set.end(), own.name), 0);
        // One of the two names is the user's, so exactly the other one is set and reported: 2 - 1
        // = 1.
        EXPECT_EQ(set.size(), kNames.size() - 1);
    }
}

TEST_F(SoftwareDrawing, ProgramsWeOpenGoWithoutOurVariablesAndKeepTheRest) {
    std::vector<std::string> set = drawWithoutGl();
    // Set before the context is made, because a GAppLaunchContext copies the environment once a
    // variable is changed on it, and later additions would be missed.
    setenv("KESTROV_TEST_KEPT", "yes", 1);
    GAppLaunchContext* context = launchContextWithout(set);
    char** environment = g_app_launch_context_get_environment(context);
    for (const std::string& name : kNames) EXPECT_EQ(g_environ_getenv(environment, name.c_str()), nullptr) << name;
    EXPECT_STREQ(g_environ_getenv(environment, "KESTROV_TEST_KEPT"), "yes");
    g_strfreev(environment);
    g_object_unref(context);
    // The fixture restores only the names in kNames, so this one is removed here.
    unsetenv("KESTROV_TEST_KEPT");
}
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace
}  // namespace kc::platform::linux_desktop
