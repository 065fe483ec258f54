/*
 * Checks that the environment switch that turns the script engine's JIT off gives way to a value
 * the user set, and that programs opened from here don't inherit it. The fixture clears the
 * variable before each test and puts it back afterwards, so what the shell exported can't sway the
 * result. The list runScriptsWithoutJit() returns, the names it set itself, goes straight into
 * launchContextWithout().
 */
#include "platform/linux/shell/script_engine.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/shell/software_drawing.h"

namespace kc::platform::linux_desktop {
namespace {

// NOLINTBEGIN(concurrency-mt-unsafe): each test runs alone in its process.
constexpr const char* kName = "JSC_useJIT";

// Puts the variable back as the test found it.
class ScriptEngine : public testing::Test {
protected:
    void SetUp() override {
        const char* value = std::getenv(kName);
        // Unset and empty stay apart: no value leaves saved_ without one, while "" is saved as an
        // empty string and set again in TearDown.
        if (value) saved_ = value;
        unsetenv(kName);
    }
    void TearDown() override {
        if (saved_)
            setenv(kName, saved_->c_str(), 1);
        else
            unsetenv(kName);
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(ScriptEngine, TurnsTheJitOffUnlessTheUserChoseAValue) {
    struct Case {
        std::optional<std::string> own;
        std::string after;
        std::vector<std::string> set;
    };
    // An empty value counts as the user's choice: it stays "" and the returned list is empty, just
    // as for "true".
    for (const Case& c : {Case{std::nullopt, "false", {kName}}, Case{"true", "true", {}}, Case{"", "", {}}}) {
        SCOPED_TRACE(c.own.value_or("(unset)"));
        unsetenv(kName);
        if (c.own) setenv(kName, c.own->c_str(), 1);
        EXPECT_EQ(runScriptsWithoutJit(), c.set);
        const char* value = std::getenv(kName);
        EXPECT_EQ(value ? std::string(value) : "(unset)", c.after);
    }
}

TEST_F(ScriptEngine, ProgramsWeOpenKeepTheirJit) {
    GAppLaunchContext* context = launchContextWithout(runScriptsWithoutJit());
    char** environment = g_app_launch_context_get_environment(context);
    EXPECT_EQ(g_environ_getenv(environment, kName), nullptr);
    g_strfreev(environment);
    g_object_unref(context);
}
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace
}  // namespace kc::platform::linux_desktop
