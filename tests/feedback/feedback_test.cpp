/*
 * Runs Feedback on its real thread against a fake window, a recorder of sent events and a clock
 * moved by hand. The thread publishes a JSON view of the labels as an event and moves the window
 * beside the pointer. A test calls in from its own thread and waits with eventually() for the
 * result. Tests that step through passes first make sure the thread is pausing, then advance the
 * clock to end that pause. The rest cover window setup that fails, a thread that can't start and
 * the commands.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "feedback/fake_overlay_window.h"
#include "feedback/feedback.h"
#include "feedback/feedback_commands.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace kc::feedback {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Waits for the feedback thread to catch up; real time only bounds a failure.
bool eventually(const std::function<bool()>& done) {
    // 5000 tries with a 1 ms sleep after each give at least five seconds of real time before
    // giving up; a condition that already holds returns without sleeping.
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, for a condition met during the final sleep.
    return done();
}

// The status always reads "ready", so a test varies just the connection and the two modes.
device::DeviceState withStatus(device::ConnectionState connection, bool drag, bool scroll) {
    device::DeviceState state;
    state.connection = connection;
    device::Status status;
    status.state = "ready";
    status.scroll = scroll;
    status.drag = drag;
    state.status = status;
    return state;
}

// Drops the function it is handed without running it; its error text must turn up in the log line.
class FailingThreads final : public ports::ThreadStarter {
public:
    Result<std::thread> start(const std::string&, std::function<void()>) override {
        return failure("Resource temporarily unavailable");
    }
};

class FeedbackTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so feedback, declared last, goes first, while the
    // clock, events, window and thread starter it was given still exist. Being optional, it can
    // also be ended early inside a test.
    ManualClock clock;
    testing::RecordingEvents events;
    testing::FakeOverlayWindow window;
    ports::PlainThreadStarter threads;
    std::optional<Feedback> feedback;

    void SetUp() override {
        feedback.emplace(events, clock);
        feedback->attach(window, threads);
    }
    std::size_t sent() { return events.events().size(); }
    // back() needs at least one event, so wait for sent() to reach the expected count first.
    std::string lastPayload() { return events.events().back().payload; }

    // True once the thread pauses between passes until `deadline`: time moved
    // before that would be read as the start of the pause, not its end.
    bool asleepUntil(TimePoint deadline) { return clock.sleeperDeadline() == deadline; }
    // Ends the pause once the thread is in it; false when it never pauses.
    [[nodiscard]] bool nextPass() {
        if (!asleepUntil(clock.now() + kPassInterval)) return false;
        // Lands exactly on the deadline just checked.
        clock.advance(kPassInterval);
        return true;
    }
};

TEST_F(FeedbackTest, TheThreadStartsOnceOnTheFirstApplicationWithFeedbackOn) {
    feedback->applyFeedback(false, 1000);
    feedback->showFeedback(FeedbackKind::KeyClick, "Left click");  // off: dropped
    feedback->applyFeedback(true, 1000);
    feedback->applyFeedback(true, 2000);
    feedback->applyFeedback(false, 2000);
    feedback->applyFeedback(true, 2000);
    feedback.reset();  // joins the thread
    // With the thread joined, the plain field can be read; the next test, whose thread is running,
    // asks createCount() instead. One creation for three applications with feedback on shows that
    // switching off and on again keeps the first window.
    EXPECT_EQ(window.creates, 1);
    EXPECT_EQ(sent(), 0u);
}

TEST_F(FeedbackTest, ShowsALabelForItsDurationThenSleepsUntilTheNextChange) {
    testing::LogCapture log;
    feedback->applyFeedback(true, 500);
    ASSERT_TRUE(eventually([&] { return window.createCount() == 1; }));
    feedback->showFeedback(FeedbackKind::KeyClick, "Left click");
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    EXPECT_EQ(lastPayload(),
              R"({"labels":[{"id":100,"kind":"keyClick","text":"Left click"}],"left":false,"up":false})");

    // The pointer moves while the label shows: the window follows on the next pass.
    window.movePointer({1000, 200});
    ASSERT_TRUE(nextPass());
    // The first move placed the window when the label appeared, so following the pointer makes the
    // second. The target is the pointer plus the offsets: 1000 + 20 and 200 + 24.
    ASSERT_TRUE(eventually([&] { return window.moveList().size() == 2; }));
    EXPECT_EQ(window.moveList().back(), (ports::Point{1020, 224}));

    ASSERT_TRUE(asleepUntil(clock.now() + kPassInterval));
    // One pass interval has already gone by, so this carries the clock past the label's full
    // duration.
    clock.advance(Milliseconds(500));
    ASSERT_TRUE(eventually([&] { return sent() == 2; }));
    EXPECT_EQ(lastPayload(), R"({"labels":[],"left":false,"up":false})");

    // Idle: however far time runs, the thread reads nothing and sends nothing.
    ASSERT_TRUE(nextPass());
    int reads = window.readCount();
    for (int i = 0; i < 20; ++i) clock.advance(kPassInterval);
    // There is no event to wait for when nothing should happen, so real time gives the thread a
    // chance to make a wrong read before the counts are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(window.readCount(), reads);
    EXPECT_EQ(sent(), 2u);

    feedback->showFeedback(FeedbackKind::Voice, "\u201Cnext tab\u201D");
    ASSERT_TRUE(eventually([&] { return sent() == 3; }));
    // Ids keep counting after a label expires: the first was 100, this one is 101.
    EXPECT_EQ(feedback->view().labels.at(0).id, 101u);
    EXPECT_THAT(log.lines(), Contains("[INFO][kestrov_companion_lib::feedback] on-screen feedback: window ready"));
}

TEST_F(FeedbackTest, ModesFollowTheDeviceOnlyWhileConnectedWithAStatus) {
    using device::ConnectionState;
    feedback->applyFeedback(true, 1000);
    feedback->updateModes(withStatus(ConnectionState::Connected, true, false));
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    // The mode label has id 1, apart from the labels given to showFeedback, which start at 100.
    EXPECT_EQ(lastPayload(), R"({"labels":[{"id":1,"kind":"mode","text":"Dragging"}],"left":false,"up":false})");

    // The link drops in Drag mode: the reset state has no status.
    feedback->deviceStateChanged(device::DeviceState{});
    ASSERT_TRUE(nextPass());
    ASSERT_TRUE(eventually([&] { return sent() == 2; }));
    EXPECT_EQ(lastPayload(), R"({"labels":[],"left":false,"up":false})");

    // A status kept past a change of connection does not count either.
    feedback->updateModes(withStatus(ConnectionState::Incompatible, true, true));
    // Both modes are set in that status, yet the count must stay at 2 because the connection is
    // Incompatible.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sent(), 2u);
}

TEST_F(FeedbackTest, EachFailedStepLogsItsLineAndTheLabelsStillPublish) {
    testing::LogCapture log;
    window.setup = {.ownerError = "no owner", .windowError = "display gone"};
    feedback->applyFeedback(true, 1000);
    feedback->showFeedback(FeedbackKind::KeyClick, "Left click");
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    EXPECT_EQ(window.readCount(), 0);  // no window: nothing to place
    // ElementsAre fixes the order and rules out other lines: the owner warning, then the error,
    // and no "window ready" after a failed creation.
    EXPECT_THAT(
        log.lines(),
        ElementsAre(
            "[WARN][kestrov_companion_lib::feedback::windows] feedback: no owner window (no owner), the "
            "labels may show in Alt+Tab",
            "[ERROR][kestrov_companion_lib::feedback] can't create the On-screen feedback window: display gone"));
}

TEST_F(FeedbackTest, AWindowThatCatchesClicksIsStillUsed) {
    testing::LogCapture log;
    window.setup = {.clickThroughError = "no input shapes"};
    feedback->applyFeedback(true, 1000);
    feedback->showFeedback(FeedbackKind::KeyClick, "Left click");
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    // The move shows that the window was placed for the label in spite of the warning.
    EXPECT_EQ(window.moveList().size(), 1u);
    EXPECT_THAT(
        log.lines(),
        ElementsAre(
            "[WARN][kestrov_companion_lib::feedback] feedback window doesn't let clicks through: no input shapes",
            "[INFO][kestrov_companion_lib::feedback] on-screen feedback: window ready"));
}

TEST_F(FeedbackTest, AThreadThatCannotStartIsLoggedAndNotRetried) {
    testing::LogCapture log;
    FailingThreads failing;
    // Replaces the starter given in SetUp. It has to happen before feedback is first turned on, as
    // that is when the thread is started.
    feedback->attach(window, failing);
    feedback->applyFeedback(true, 1000);
    feedback->applyFeedback(true, 1000);
    // Two applications, one line. The log is read without waiting because the start fails inside
    // the call to applyFeedback.
    EXPECT_THAT(log.lines(), ElementsAre("[ERROR][kestrov_companion_lib::feedback] can't start On-screen feedback: "
                                         "Resource temporarily unavailable"));
}

TEST_F(FeedbackTest, CommandsShowTheExampleAndReturnTheLastPublishedView) {
    ports::InlineTaskRunner runner;
    commands::Dispatcher commands(runner);
    addFeedbackCommands(commands, *feedback);

    // Nothing has been published yet, so the answer is an empty view with both flags false, not an
    // error.
    auto empty = commands.call("feedback_view");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(json::compact(*empty), R"({"labels":[],"left":false,"up":false})");

    feedback->applyFeedback(true, 1000);
    auto example = commands.call("feedback_example");
    ASSERT_TRUE(example.ok());
    EXPECT_TRUE(example->is_null());
    // The command answers null and the label arrives from the thread, so the view is asked for
    // after the publish.
    ASSERT_TRUE(eventually([&] { return sent() == 1; }));
    auto view = commands.call("feedback_view");
    EXPECT_EQ(json::compact(*view),
              R"({"labels":[{"id":100,"kind":"keyClick","text":"Left click"}],"left":false,"up":false})");
}

TEST_F(FeedbackTest, PlacementCommandSaysWhetherLabelsFollowThePointerEverywhere) {
    ports::InlineTaskRunner runner;
    commands::Dispatcher commands(runner);
    addFeedbackCommands(commands, *feedback);
    for (auto [tracking, json] :
         {std::pair{ports::PointerTracking::Everywhere, R"({"followsPointer":"everywhere"})"},
          std::pair{ports::PointerTracking::X11WindowsOnly, R"({"followsPointer":"x11Windows"})"},
          std::pair{ports::PointerTracking::FromCompositor, R"({"followsPointer":"compositor"})"}}) {
        // Changing this between calls checks that the command reports the window's present value,
        // not one kept from attach. Feedback stays off, so no thread reads the field meanwhile.
        window.tracking = tracking;
        auto answer = commands.call("feedback_placement");
        ASSERT_TRUE(answer.ok());
        // The loop variable json hides the namespace as a plain name, but lookup before :: ignores
        // variables, so both uses work.
        EXPECT_EQ(json::compact(*answer), json);
    }
}

}  // namespace
}  // namespace kc::feedback
