#pragma once
// Key clicks as the rest of the program sees it: the settings go in through
// applyKeyClicks, the device link reaches the click actions.
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/clock.h"
#include "feedback/feedback_kind.h"
#include "keyclicks/click_actions.h"
#include "keyclicks/hook_loop.h"
#include "keyclicks/hook_state.h"
#include "keyclicks/key_clicks_flags.h"
#include "ports/keyboard.h"
#include "ports/thread_starter.h"

namespace kc::keyclicks {

struct KeyClicksPorts {
    ports::KeyboardSource& source;
    ports::VirtualKeyboard& keyboard;
    Clock& clock;
    // Starts the "key-clicks" thread; unnamed threads when null.
    ports::ThreadStarter* threads = nullptr;
};

class KeyClicks {
public:
    KeyClicks(KeyClicksPorts ports, feedback::FeedbackShower& feedback, HookStatus* status = nullptr);
    ~KeyClicks();
    KeyClicks(const KeyClicks&) = delete;
    KeyClicks& operator=(const KeyClicks&) = delete;

    // Every application of the settings; the first one starts the thread.
    void applyKeyClicks(std::uint32_t chordWindowMs, bool keyClicks);
    // From the login session watcher: the keyboards are let go while another
    // session has the seat, and while that can't be known (`why` says why).
    void setSessionActive(bool active);
    void setSessionUnknown(std::string why);

    ClickActions& clickActions() { return actions_; }
    const KeyClicksFlags& flags() const { return flags_; }

private:
    void start();
    void wakeThread();

    KeyClicksPorts ports_;
    KeyClicksFlags flags_;
    SessionProblem sessionProblem_;
    ClickActions actions_;
    HookLoop loop_;
    std::once_flag started_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace kc::keyclicks
