/*
 * Checks place() against tables of worked positions, with no window or thread involved. With the
 * pointer known, the window goes to its lower right and flips to the other side on an axis where
 * it would cross the right or bottom edge. With the pointer unknown, the window takes the
 * bottom-right corner of the work area.
 */
#include <gtest/gtest.h>

#include "feedback/placement.h"

namespace kc::feedback {
namespace {

using ports::Point;
using ports::Rect;

// Rows fill this by position, so the field order matters.
struct Case {
    const char* name = nullptr;
    Point pointer;
    int dpi = 0;
    Rect window;
    Placement expected;
};

// Work area: a 1920 x 1040 band starting at (1920, 0): a second monitor with
// a panel at the bottom.
const Rect kWorkArea{1920, 0, 1920, 1040};

TEST(PlacementTest, PutsTheWindowBesideThePointerAndFlipsAtTheFarEdges) {
    // At 96 DPI the offsets are 20 and 24. The right edge is 1920 + 1920 = 3840: from 3480, 3480 +
    // 20 + 340 lands exactly on it and still fits; from 3481 it would reach 3841, so x becomes
    // 3481 - 360 = 3121.
    const Case cases[] = {
        {"middle", {2500, 500}, 96, {0, 0, 340, 96}, {{2520, 524}, false, false}},
        {"right edge", {3700, 500}, 96, {0, 0, 340, 96}, {{3700 - 20 - 340, 524}, true, false}},
        {"just fits at the right", {3840 - 360, 500}, 96, {0, 0, 340, 96}, {{3500, 524}, false, false}},
        {"one pixel too far right", {3840 - 359, 500}, 96, {0, 0, 340, 96}, {{3481 - 360, 524}, true, false}},
        {"bottom edge", {2500, 1000}, 96, {0, 0, 340, 96}, {{2520, 1000 - 24 - 96}, false, true}},
        {"bottom-right corner", {3839, 1039}, 96, {0, 0, 340, 96}, {{3839 - 360, 1039 - 120}, true, true}},
        {"left and top edges are not tested", {1920, 0}, 96, {0, 0, 340, 96}, {{1940, 24}, false, false}},
        {"192 DPI doubles the offsets", {2500, 500}, 192, {0, 0, 680, 192}, {{2540, 548}, false, false}},
        {"192 DPI at the corner",
         {3800, 1000},
         192,
         {0, 0, 680, 192},
         {{3800 - 40 - 680, 1000 - 48 - 192}, true, true}},
        {"144 DPI rounds down", {2500, 500}, 144, {0, 0, 510, 144}, {{2530, 536}, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placement got = place({c.pointer, kWorkArea, c.dpi, c.window});
        EXPECT_EQ(got.topLeft, c.expected.topLeft) << got.topLeft.x << "," << got.topLeft.y;
        EXPECT_EQ(got.left, c.expected.left);
        EXPECT_EQ(got.up, c.expected.up);
    }
}

// Wherever the pointer was last seen, the labels hug the bottom-right corner
// of that monitor's work area, the offsets away from its edges.
TEST(PlacementTest, WithThePointerUnknownTakesTheCornerOfTheMonitorLastWorkedOn) {
    // The first two rows differ just in the pointer and share one answer, (3480, 920), so its
    // position must play no part.
    const Case cases[] = {
        {"last seen in the middle", {2500, 500}, 96, {0, 0, 340, 96}, {{3840 - 20 - 340, 1040 - 24 - 96}, true, true}},
        {"last seen at the top-left", {1920, 0}, 96, {0, 0, 340, 96}, {{3480, 920}, true, true}},
        {"192 DPI doubles the margins",
         {2500, 500},
         192,
         {0, 0, 680, 192},
         {{3840 - 40 - 680, 1040 - 48 - 192}, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports::ScreenReading reading{c.pointer, kWorkArea, c.dpi, c.window};
        // Set apart from the braces above, which leave it at its default as the first test does.
        reading.pointerKnown = false;
        EXPECT_EQ(place(reading), c.expected) << place(reading).topLeft.x << "," << place(reading).topLeft.y;
    }
}

}  // namespace
}  // namespace kc::feedback
