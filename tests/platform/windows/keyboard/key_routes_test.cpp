/*
 * Checks how KeyRoutes splits key events between the loop and Windows. It keeps state between
 * events: who has each key that is down decides where its repeats and release go, and a key
 * Windows holds draws new presses to Windows too. Each test begins with start() and then feeds a
 * sequence in which every expected result depends on the steps before it.
 */
#include "platform/windows/keyboard/key_routes.h"

#include <gtest/gtest.h>

#include <vector>

namespace kc::platform::windows_desktop {
namespace {

constexpr std::uint16_t kA = 30, kS = 31, kH = 35, kShift = 42;
constexpr bool kDown = true, kUp = false;

struct Step {
    std::uint16_t code;
    bool down;
    bool late;
    Routed expected;
};

// The steps share one KeyRoutes, so after a first failure the later ones may fail as a
// consequence; the index in the message counts from 0.
void run(KeyRoutes& routes, const std::vector<Step>& steps) {
    int index = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(routes.route(step.code, step.down, step.late), step.expected) << "step " << index;
        ++index;
    }
}

// The second field is true for a press of a key that is already down.
const Routed kLoop{Route::Loop, false};
const Routed kLoopRepeat{Route::Loop, true};
const Routed kWindows{Route::Windows, false};
const Routed kWindowsRepeat{Route::Windows, true};

TEST(KeyRoutesTest, TypedKeysGoToTheLoopWithTheirRepeatsAndReleases) {
    KeyRoutes routes;
    routes.start({});
    run(routes, {{kA, kDown, false, kLoop},
                 {kA, kDown, false, kLoopRepeat},
                 {kS, kDown, false, kLoop},
                 {kA, kUp, false, kLoop},
                 {kS, kUp, false, kLoop},
                 {kA, kDown, false, kLoop}});
}

TEST(KeyRoutesTest, KeysHeldWhenTheHookGoesInKeepEverythingWithWindowsUntilTheyAreUp) {
    KeyRoutes routes;
    std::bitset<KeyRoutes::kCodes> held;
    held[kShift] = true;
    routes.start(held);
    // Windows starts with Shift, so A's press goes there as well. A then keeps S with Windows
    // although Shift is up by that time. Only when A and S are both released does a new press of A
    // reach the loop.
    run(routes, {{kA, kDown, false, kWindows},  // Shift+A types as usual, never half a chord
                 {kShift, kDown, false, kWindowsRepeat},
                 {kShift, kUp, false, kWindows},
                 {kS, kDown, false, kWindows},  // A is still down for Windows
                 {kA, kUp, false, kWindows},
                 {kS, kUp, false, kWindows},
                 {kA, kDown, false, kLoop}});
}

TEST(KeyRoutesTest, AKeyTheLoopHasGoesBackToTheLoopWhateverWindowsHolds) {
    KeyRoutes routes;
    routes.start({});
    // A stays with the loop through its repeat and its late release, even while Windows has H. S
    // is a new press, so H draws it to Windows; once both are up, S goes to the loop.
    run(routes, {{kA, kDown, false, kLoop},
                 {kH, kDown, true, kWindows},  // late: Windows may have it already
                 {kA, kDown, false, kLoopRepeat},
                 {kA, kUp, true, kLoop},  // the loop may hold A back: it must see A go up
                 {kS, kDown, false, kWindows},
                 {kH, kUp, false, kWindows},
                 {kS, kUp, false, kWindows},
                 {kS, kDown, false, kLoop}});
}

TEST(KeyRoutesTest, KeysWhoseReleaseWasMissedAreForgottenOnceTheSystemHasThemUp) {
    KeyRoutes routes;
    std::bitset<KeyRoutes::kCodes> held;
    held[kShift] = true;
    held[kH] = true;
    routes.start(held);
    // The callback tells whether the system still has a key down. Shift is dropped here and H
    // stays, so Windows still holds one key until the next call.
    routes.forgetReleased([](std::uint16_t code) { return code == kH; });
    EXPECT_TRUE(routes.windowsHoldsKeys());
    routes.forgetReleased([](std::uint16_t) { return false; });
    EXPECT_FALSE(routes.windowsHoldsKeys());
    run(routes, {{kA, kDown, false, kLoop}});
}

TEST(KeyRoutesTest, StartingAgainForgetsTheLoopsKeys) {
    KeyRoutes routes;
    routes.start({});
    run(routes, {{kA, kDown, false, kLoop}});
    routes.start({});
    // The second start() dropped A from the loop's keys, so its release is treated as one the loop
    // never had and goes to Windows.
    run(routes, {{kA, kUp, false, kWindows}});
}

}  // namespace
}  // namespace kc::platform::windows_desktop
