#include "keyclicks/key_clicks.h"

#include <string>
#include <system_error>

#include "log/log.h"

namespace kc::keyclicks {

KeyClicks::KeyClicks(KeyClicksPorts ports, feedback::FeedbackShower& feedback, HookStatus* status)
    : ports_(ports),
      actions_(flags_, feedback, [this] { wakeThread(); }),
      loop_(
          flags_, sessionProblem_, ports_.source, ports_.keyboard, ports_.clock,
          [this](std::string_view command) { actions_.sendClick(command); },
          [status](const HookState& state) {
              if (status) status->set(state);
          }) {}

KeyClicks::~KeyClicks() {
    if (!thread_.joinable()) return;
    // Set before the wake, because the loop tests it as soon as its wait returns.
    stop_ = true;
    ports_.source.wake();
    thread_.join();
}

void KeyClicks::applyKeyClicks(std::uint32_t chordWindowMs, bool keyClicks) {
    flags_.chordWindowMs = chordWindowMs;
    flags_.keyClicksEnabled = keyClicks;
    // A thread started here applies the values itself as it starts.
    bool startedNow = false;
    std::call_once(started_, [&] {
        start();
        startedNow = true;
    });
    if (!startedNow) wakeThread();
}

void KeyClicks::setSessionActive(bool active) {
    const bool problemGone = sessionProblem_.set("");
    if (flags_.sessionActive.exchange(active) != active || problemGone) wakeThread();
}

void KeyClicks::setSessionUnknown(std::string why) {
    // Not active first: the thread woken for the text must not find the session usable.
    const bool changed = flags_.sessionActive.exchange(false);
    if (sessionProblem_.set(std::move(why)) || changed) wakeThread();
}

void KeyClicks::wakeThread() {
    // Before the start there is no loop to wake; the flags keep the value until it first reads
    // them.
    if (running_.load()) ports_.source.wake();
}

void KeyClicks::start() {
    running_ = true;
    ports::PlainThreadStarter unnamed;
    ports::ThreadStarter& threads = ports_.threads ? *ports_.threads : unnamed;
    Result<std::thread> thread = threads.start("key-clicks", [this] { loop_.run(stop_); });
    if (!thread) {
        running_ = false;
        log::error(log::target::keyclicksHook, "can't start the Key clicks thread: " + thread.error().message);
        return;
    }
    thread_ = std::move(*thread);
}

}  // namespace kc::keyclicks
