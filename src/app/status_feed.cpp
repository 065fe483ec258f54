/*
 * Keeps the remote side up to date with one combined status, built from device state and settings.
 * A change in either half is joined with the current value of the other and published, and a
 * status equal to the last one is dropped. The handlers for incoming requests answer from the feed
 * and pass commands to the settings store or the given callbacks.
 */
#include "app/status_feed.h"

#include <utility>

namespace kc::app {

void StatusFeed::deviceStateChanged(const device::DeviceState& state) { publish(appStatus(state, settings_.get())); }

void StatusFeed::settingsApplied(const settings::Settings& settings) { publish(appStatus(kestrov_.state(), settings)); }

void StatusFeed::publish(const ports::AppStatus& status) {
    // Handed on under the lock, so two threads' changes arrive in the order they were seen;
    // the port only queues it.
    std::lock_guard lock(mutex_);
    // Many device changes touch nothing the status shows; without this test each would be
    // announced again.
    if (last_ == status) return;
    last_ = status;
    remote_.statusChanged(status);
}

// The handlers hold references to the feed and the store, so both must outlive them; the two
// callbacks are moved in and owned.
ports::RemoteHandlers remoteHandlers(const StatusFeed& feed, settings::SettingsStore& store,
                                     std::function<void()> showWindow, std::function<void()> quit) {
    return {
        .status = [&feed] { return feed.current(); },
        .command =
            [&store, showWindow = std::move(showWindow), quit = std::move(quit)](ports::RemoteCommand command) {
                switch (command) {
                    case ports::RemoteCommand::KeyClicksOn:
                    case ports::RemoteCommand::KeyClicksOff:
                        store.update([on = command == ports::RemoteCommand::KeyClicksOn](settings::Settings& s) {
                            s.keyClicks = on;
                        });
                        break;
                    case ports::RemoteCommand::Show: showWindow(); break;
                    case ports::RemoteCommand::Quit: quit(); break;
                }
            },
    };
}

}  // namespace kc::app
