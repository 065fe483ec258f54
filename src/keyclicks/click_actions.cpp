/*
 * Passes a chord's command to the current sink, logs the outcome and shows a label if the command
 * was sent and has one. The sink can be swapped from another thread, so a mutex guards it. Device
 * state changes take a separate path: they store the readiness flag and go further only when its
 * value flips.
 */
#include "keyclicks/click_actions.h"

#include <string>
#include <utility>

#include "log/log.h"

namespace kc::keyclicks {

namespace {

struct Action {
    std::string_view command;
    std::optional<std::string_view> label;
};

constexpr Action kActions[] = {
    {"click", "Left click"}, {"middle", "Middle click"}, {"right", "Right click"}, {"double", "Double click"},
    {"drag", std::nullopt},  {"center", "Center"},       {"scroll", std::nullopt}, {"switchApp", "Switch window"},
    {"paste", "Paste"},      {"copy", "Copy"},           {"cut", "Cut"},           {"selectAll", "Select all"},
};

}  // namespace

std::optional<std::string_view> feedbackLabel(std::string_view command) {
    // Nothing comes back both for an unknown command and for one listed without a label, such as
    // "drag".
    for (const Action& action : kActions)
        if (action.command == command) return action.label;
    return std::nullopt;
}

void ClickActions::sendClick(std::string_view command) {
    bool sent = false;
    {
        // The sink runs under this lock, so it can't be replaced in the middle of a call; it must
        // not call setKeyClickSink itself, since the mutex isn't recursive.
        std::lock_guard lock(sinkMutex_);
        if (sink_) sent = sink_(command);
    }
    const std::string name(command);
    if (!sent) {
        log::warn(log::target::keyclicksHook, "key clicks: " + name + " not sent (Kestrov not connected)");
        return;
    }
    log::info(log::target::keyclicksHook, "key click: " + name);
    if (auto label = feedbackLabel(command))
        feedback_.showFeedback(feedback::FeedbackKind::KeyClick, std::string(*label));
}

void ClickActions::setKeyClickSink(KeyClickSink sink) {
    KeyClickSink previous;
    {
        std::lock_guard lock(sinkMutex_);
        previous = std::exchange(sink_, std::move(sink));
    }
    // The old sink may own the end of a queue; let it go outside the lock.
}

void ClickActions::updateReadiness(const device::DeviceState& state) {
    const bool ready = state.ready();
    // Stored before the callback, so the thread it wakes reads the new value.
    const bool was = flags_.deviceReady.exchange(ready);
    if (was == ready) return;
    if (readinessChanged_) readinessChanged_();
    // "active" is the Key clicks thread's to say, once the keyboards are really taken.
    if (!ready && flags_.keyClicksEnabled.load())
        log::info(log::target::keyclicks, "key clicks: paused (Kestrov not Ready)");
}

}  // namespace kc::keyclicks
