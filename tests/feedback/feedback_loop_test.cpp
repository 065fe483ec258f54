/*
 * Checks how feedback labels are timed, ordered, placed and published, without a real thread or
 * screen. Tests change the shared FeedbackState or the fake window, advance the manual clock, and
 * call pass to let the loop take up the change. The results are read from the recorded events, the
 * fake window's moves and the state's last view. The window has to be created and feedback applied
 * before the first pass, which SetUp does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feedback/fake_overlay_window.h"
#include "feedback/feedback.h"
#include "feedback/feedback_loop.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::feedback {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the loop's passes by hand on virtual time; every pass here is one
// the feedback thread would run.
class FeedbackLoopTest : public ::testing::Test {
protected:
    // Order matters: the state is built on the clock, and the loop on the state, the window and
    // the events.
    ManualClock clock;
    testing::RecordingEvents events;
    testing::FakeOverlayWindow window;
    FeedbackState state{clock};
    FeedbackLoop loop{state, window, events};

    void SetUp() override {
        loop.createWindow();
        // Feedback on, with transient labels lasting 1000 ms unless a test applies another
        // duration.
        state.apply(true, 1000);
    }
    std::vector<std::string> payloads() {
        std::vector<std::string> out;
        for (const auto& e : events.events()) out.push_back(e.payload);
        return out;
    }
};

TEST_F(FeedbackLoopTest, PublishesOnlyToTheOverlayWindowAndOnlyChangedViews) {
    state.show(FeedbackKind::KeyClick, "Left click");
    EXPECT_TRUE(loop.pass(false));
    // Still true though nothing is sent: the label is up, so the loop has a deadline to watch.
    EXPECT_TRUE(loop.pass(false));  // same pointer, same labels
    auto sent = events.events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "feedback:view");
    EXPECT_EQ(sent[0].window, "overlay");
    EXPECT_EQ(sent[0].payload,
              R"({"labels":[{"id":100,"kind":"keyClick","text":"Left click"}],"left":false,"up":false})");
    // The pointer starts at 100, 100 and the window goes 20 to the right and 24 below it.
    EXPECT_THAT(window.moves, ElementsAre(ports::Point{120, 124}));  // moved once, not on the second pass
    EXPECT_EQ(toJson(state.lastView()), nlohmann::ordered_json::parse(sent[0].payload));
}

TEST_F(FeedbackLoopTest, ASecondLabelReplacesTheFirstWithANewIdAndDeadline) {
    state.show(FeedbackKind::KeyClick, "Left click");
    loop.pass(false);
    clock.advance(Milliseconds(900));
    state.show(FeedbackKind::KeyClick, "Right click");
    loop.pass(false);
    // Now at 1800 ms: the first label would have ended at 1000, while the second, shown at 900,
    // lasts until 1900. This pass publishes nothing new.
    clock.advance(Milliseconds(900));  // past the first label's deadline, not the second's
    loop.pass(false);
    clock.advance(Milliseconds(100));  // the second's deadline
    loop.pass(false);
    EXPECT_FALSE(loop.pass(false));  // idle: the empty view is out
    EXPECT_THAT(payloads(),
                ElementsAre(R"({"labels":[{"id":100,"kind":"keyClick","text":"Left click"}],"left":false,"up":false})",
                            R"({"labels":[{"id":101,"kind":"keyClick","text":"Right click"}],"left":false,"up":false})",
                            R"({"labels":[],"left":false,"up":false})"));
}

TEST_F(FeedbackLoopTest, WindowIsToldWhenLabelsComeAndGoNotOnEveryPass) {
    state.show(FeedbackKind::KeyClick, "Left click");
    loop.pass(false);
    state.show(FeedbackKind::KeyClick, "Right click");
    loop.pass(false);
    clock.advance(Milliseconds(1000));
    loop.pass(false);
    // The second true comes from the replacing label, although one was already up; the false comes
    // with the pass that empties the view.
    EXPECT_THAT(window.showing, ElementsAre(true, true, false));
}

TEST_F(FeedbackLoopTest, DurationIsClampedToHalfASecondToThreeSeconds) {
    struct Case {
        std::uint32_t ms;
        int expected;
    };
    for (Case c : {Case{100, 500}, Case{500, 500}, Case{1500, 1500}, Case{3000, 3000}, Case{10000, 3000}}) {
        SCOPED_TRACE(c.ms);
        state.apply(true, c.ms);
        state.show(FeedbackKind::Voice, "\u201Cscroll down\u201D");
        // One millisecond before the clamped end the label must still be there, and at the end it
        // must be gone. For 100 ms, clamped to 500, that means present at 499 and absent at 500.
        clock.advance(Milliseconds(c.expected - 1));
        loop.pass(false);
        EXPECT_EQ(state.lastView().labels.size(), 1u);
        clock.advance(Milliseconds(1));
        loop.pass(false);
        EXPECT_THAT(state.lastView().labels, IsEmpty());
    }
}

TEST_F(FeedbackLoopTest, TurningFeedbackOffWhileDraggingPublishesOneEmptyViewOnTheSameSide) {
    // With a 340 x 96 window, 1900 + 20 + 340 passes 1920 and 1070 + 24 + 96 passes 1080, so the
    // view flips both left and up.
    window.movePointer({1900, 1070});  // bottom-right corner
    state.setModes(true, false);
    loop.pass(false);
    state.apply(false, 1000);
    EXPECT_EQ(window.moves.size(), 1u);
    window.movePointer({500, 500});  // would put the window below and to the right
    // This pass sends the empty view and still returns true; the next one finds nothing left to
    // do.
    EXPECT_TRUE(loop.pass(false));
    EXPECT_FALSE(loop.pass(false));
    EXPECT_THAT(payloads(),
                ElementsAre(R"({"labels":[{"id":1,"kind":"mode","text":"Dragging"}],"left":true,"up":true})",
                            R"({"labels":[],"left":true,"up":true})"));
    EXPECT_EQ(window.moves.size(), 1u);  // emptying the view does not move the window

    state.show(FeedbackKind::KeyClick, "Left click");  // dropped while off
    EXPECT_FALSE(loop.pass(false));
}

TEST_F(FeedbackLoopTest, LabelsComeInModeOrderBeforeTheTransientOne) {
    // The gesture is shown before the modes are set, so the expected order can't come from the
    // order of the calls. Modes have the fixed ids 1 and 2, while transient labels count from 100.
    state.show(FeedbackKind::Gesture, "Nod: center");
    state.setModes(true, true);
    loop.pass(false);
    EXPECT_EQ(payloads().back(),
              R"({"labels":[{"id":1,"kind":"mode","text":"Dragging"},{"id":2,"kind":"mode","text":"Scrolling"},)"
              R"({"id":100,"kind":"gesture","text":"Nod: center"}],"left":false,"up":false})");
}

TEST_F(FeedbackLoopTest, WithoutScreenReadingsTheViewSitsBelowRightAndTheWindowStays) {
    window.readFails = true;
    // This corner would flip the view left and up if it could be read, so the two false values
    // show that the failed reading decides.
    window.movePointer({1900, 1070});
    state.show(FeedbackKind::KeyClick, "Left click");
    loop.pass(false);
    EXPECT_THAT(window.moves, IsEmpty());
    EXPECT_FALSE(state.lastView().left);
    EXPECT_FALSE(state.lastView().up);
}

// The pointer goes where the desktop can't see it and comes back: the labels
// take the corner, then follow it again.
TEST_F(FeedbackLoopTest, LabelsTakeTheCornerWhileThePointerIsUnknownAndFollowItOnceSeen) {
    state.show(FeedbackKind::Gesture, "Nod: center");
    loop.pass(false);
    window.losePointer();
    loop.pass(false);
    window.movePointer({400, 300});
    loop.pass(false);
    // While the pointer is unknown the window sits at 1560, 960, the same margins of 20 and 24 in
    // from the bottom-right corner of the work area.
    EXPECT_THAT(window.moves, ElementsAre(ports::Point{120, 124}, ports::Point{1920 - 20 - 340, 1080 - 24 - 96},
                                          ports::Point{420, 324}));
    std::vector<std::pair<bool, bool>> sides;
    for (const std::string& p : payloads()) {
        auto view = nlohmann::ordered_json::parse(p);
        sides.emplace_back(view["left"], view["up"]);
    }
    // The label stays the same throughout; each change of side alone is enough to publish the view
    // again.
    EXPECT_THAT(sides, ElementsAre(std::pair{false, false}, std::pair{true, true}, std::pair{false, false}));
}

}  // namespace
}  // namespace kc::feedback
