#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "keyclicks/fake_keyboard.h"
#include "keyclicks/key_clicks.h"
#include "support/log_capture.h"

namespace kc::keyclicks {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
namespace input = platform::input;

const std::map<char, std::uint16_t> kCodes = {{'a', 30}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34},
                                              {'h', 35}, {'j', 36}, {'k', 37}, {'l', 38}, {'^', 42}};

class RecordingFeedback final : public feedback::FeedbackShower {
public:
    void showFeedback(feedback::FeedbackKind, std::string text) override {
        std::lock_guard lock(mutex_);
        shown_.push_back(std::move(text));
    }
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> shown_;
};

class KeyClicksThreadTest : public ::testing::Test {
protected:
    ManualClock clock;
    testing::Journal journal;
    testing::FakeKeyboardSource source{clock, journal};
    testing::FakeVirtualKeyboard keyboard{journal};
    RecordingFeedback feedback;
    std::mutex sentMutex;
    std::vector<std::string> sent;  // what reached the simulated Kestrov
    std::unique_ptr<KeyClicks> keyClicks = std::make_unique<KeyClicks>(KeyClicksPorts{source, keyboard, clock, {}}, feedback);

    void apply(bool on, std::uint32_t windowMs = 50) {
        keyClicks->applyKeyClicks(windowMs, on);
        source.settle();
    }
    void connectReadyKestrov() {
        keyClicks->clickActions().setKeyClickSink([this](std::string_view command) {
            std::lock_guard lock(sentMutex);
            sent.emplace_back(command);
            return true;
        });
        ble::DeviceState state;
        state.connection = ble::ConnectionState::Connected;
        state.commands = true;
        state.status = ble::Status{};
        state.status->state = "ready";
        keyClicks->clickActions().updateReadiness(state);
    }
    // "a+ s+ s- a-": presses, releases and auto-repeats ("a*") of the letters.
    void typeKeys(const std::string& keys) {
        for (std::size_t i = 0; i + 1 < keys.size(); i += 3) {
            char motion = keys[i + 1];
            source.type(kCodes.at(keys[i]), motion == '+' ? input::kPress : motion == '*' ? input::kRepeat : input::kRelease);
            source.settle();
        }
    }
    void advance(int ms) {
        clock.advance(Milliseconds(ms));
        source.settle();
    }
    // The key events the system received, in the same notation.
    std::string received() {
        std::string text;
        for (const platform::InputEvent& event : keyboard.written()) {
            if (event.type != input::kKey) continue;
            char letter = '?';
            for (const auto& [c, code] : kCodes)
                if (code == event.code) letter = c;
            text += (text.empty() ? "" : " ") + std::string(1, letter) +
                    (event.value == input::kPress ? "+" : event.value == input::kRepeat ? "*" : "-");
        }
        return text;
    }
    std::vector<std::string> sentCommands() {
        std::lock_guard lock(sentMutex);
        return sent;
    }
};

TEST_F(KeyClicksThreadTest, FastTypingComesOutInTheTypedOrder) {
    apply(true);
    connectReadyKestrov();
    const std::string typed = "d+ a+ d- s+ a- h+ s- h- f+ l+ f- l-";
    typeKeys(typed);
    EXPECT_EQ(received(), typed);
    EXPECT_THAT(sentCommands(), IsEmpty());
}

TEST_F(KeyClicksThreadTest, HeldKeyIsReplayedOnceAtTheWindowThenRepeats) {
    apply(true);
    connectReadyKestrov();
    typeKeys("a+ a* a*");
    EXPECT_EQ(received(), "");
    advance(49);
    EXPECT_EQ(received(), "");
    advance(1);
    EXPECT_EQ(received(), "a+");
    typeKeys("a* a-");
    EXPECT_EQ(received(), "a+ a* a-");
}

TEST_F(KeyClicksThreadTest, PassedOnEventsKeepTheirScanAndReport) {
    apply(true);
    connectReadyKestrov();
    typeKeys("g+");
    EXPECT_THAT(keyboard.written(), ElementsAre(platform::InputEvent{input::kMsc, input::kMscScan, 0x70000 + 34},
                                                platform::InputEvent{input::kKey, 34, input::kPress},
                                                platform::InputEvent{input::kSyn, input::kSynReport, 0}));
}

TEST_F(KeyClicksThreadTest, ChordSendsOneCommandAndShowsOneLabel) {
    apply(true);
    connectReadyKestrov();
    testing::LogCapture log;
    typeKeys("a+ s+ a* s- a- j+ k+ k- j-");
    advance(100);
    EXPECT_EQ(received(), "");
    EXPECT_THAT(sentCommands(), ElementsAre("click", "drag"));
    EXPECT_THAT(feedback.shown(), ElementsAre("Left click"));
    EXPECT_THAT(log.lines(), ElementsAre("[INFO][kestrov_companion_lib::keyclicks::hook] key click: click",
                                         "[INFO][kestrov_companion_lib::keyclicks::hook] key click: drag"));
}

TEST_F(KeyClicksThreadTest, NotReadyOrModifierHeldTypesAtOnce) {
    apply(true);
    typeKeys("a+ s+ s- a-");
    EXPECT_EQ(received(), "a+ s+ s- a-");
    keyboard.clear();
    connectReadyKestrov();
    typeKeys("^+ a+ s+ s- a- ^-");
    EXPECT_EQ(received(), "^+ a+ s+ s- a- ^-");
    EXPECT_THAT(sentCommands(), IsEmpty());
}

TEST_F(KeyClicksThreadTest, RunningTimerKeepsItsLengthWhenTheWindowChanges) {
    apply(true, 50);
    connectReadyKestrov();
    typeKeys("a+");
    apply(true, 100);
    advance(50);
    EXPECT_EQ(received(), "a+");
    typeKeys("a- s+");
    advance(99);
    EXPECT_EQ(received(), "a+ a-");
    advance(1);
    EXPECT_EQ(received(), "a+ a- s+");
}

TEST_F(KeyClicksThreadTest, TurningOffReplaysTheHeldKeyAndLeavesNoKeyDown) {
    connectReadyKestrov();
    testing::LogCapture log;
    apply(true);
    typeKeys("g+ a+");
    apply(false);
    EXPECT_EQ(received(), "g+ a+ a- g-");
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "release", "close"));
    EXPECT_THAT(log.lines(), ElementsAre("[INFO][kestrov_companion_lib::keyclicks::hook] key clicks: keyboard hook installed",
                                         "[INFO][kestrov_companion_lib::keyclicks::hook] key clicks: keyboard hook removed"));
    advance(100);
    EXPECT_EQ(received(), "g+ a+ a- g-");
}

TEST_F(KeyClicksThreadTest, ModifierReleasedWhileOffDoesNotBlockChordsLater) {
    apply(true);
    connectReadyKestrov();
    typeKeys("^+");
    apply(false);
    source.type(kCodes.at('^'), input::kRelease);  // reaches the system directly
    apply(true);
    typeKeys("a+ s+ s- a-");
    EXPECT_THAT(sentCommands(), ElementsAre("click"));
}

TEST_F(KeyClicksThreadTest, StoppingLetsTheKeyboardsGoBeforeTheVirtualKeyboard) {
    apply(true);
    keyClicks.reset();
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "release", "close"));
}

TEST_F(KeyClicksThreadTest, NoVirtualKeyboardMeansNothingIsGrabbedAndTheNextApplyRetries) {
    keyboard.openFailure = "can't open /dev/uinput: Permission denied";
    testing::LogCapture log;
    apply(true);
    EXPECT_THAT(journal.calls(), ElementsAre("open"));
    EXPECT_THAT(log.lines(), ElementsAre("[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't install "
                                         "the keyboard hook: can't open /dev/uinput: Permission denied"));
    keyboard.openFailure.reset();
    apply(true, 60);
    EXPECT_TRUE(source.grabbed());
}

TEST_F(KeyClicksThreadTest, FailedGrabClosesTheVirtualKeyboard) {
    source.grabFailure = "can't open /dev/input: No such file or directory";
    testing::LogCapture log;
    apply(true);
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "close"));
    EXPECT_THAT(log.lines(), ElementsAre("[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't install "
                                         "the keyboard hook: can't open /dev/input: No such file or directory"));
}

TEST_F(KeyClicksThreadTest, KeyboardsAreLetGoWhenTheVirtualKeyboardStopsTakingEvents) {
    apply(true);
    connectReadyKestrov();
    typeKeys("g+ g-");
    keyboard.failAfter = keyboard.written().size();
    testing::LogCapture log;
    typeKeys("h+");
    EXPECT_FALSE(source.grabbed());
    EXPECT_THAT(log.lines(), ElementsAre("[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't write to "
                                         "the virtual keyboard: No such device",
                                         "[INFO][kestrov_companion_lib::keyclicks::hook] key clicks: keyboard hook removed"));
    EXPECT_THAT(journal.calls(), ElementsAre("open", "grab", "release", "close"));
    keyboard.failAfter.reset();
    apply(true);
    EXPECT_TRUE(source.grabbed());
}

TEST_F(KeyClicksThreadTest, ChordWithTheKestrovAwayIsSwallowedAndReported) {
    apply(true);
    connectReadyKestrov();
    keyClicks->clickActions().setKeyClickSink(nullptr);
    testing::LogCapture log;
    typeKeys("d+ f+ f- d-");
    EXPECT_EQ(received(), "");
    EXPECT_THAT(feedback.shown(), IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre("[WARN][kestrov_companion_lib::keyclicks::hook] key clicks: right not sent "
                                         "(Kestrov not connected)"));
}

}  // namespace
}  // namespace kc::keyclicks
