/*
 * Brings the app up in a fixed order: firmware trust, tray, settings, device link, window. Only a
 * tray that can't be built stops the start; a device link that fails is logged and the app carries
 * on without it. Two switches are looked up directly in the arguments: one picks the simulated
 * peer, the other keeps the main window hidden.
 */
#include "app/setup.h"

#include <algorithm>

#include "common/product.h"
#include "log/log.h"

namespace kc::app {

bool hasAutostartArg(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == kAutostartArg; });
}

firmware::Peer peerOf(const std::vector<std::string>& args) {
    bool simulated = std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == kSimulateArg; });
    return simulated ? firmware::Peer::Simulated : firmware::Peer::Device;
}

ports::WindowTheme windowTheme(settings::Theme theme) {
    switch (theme) {
        case settings::Theme::Light: return ports::WindowTheme::Light;
        case settings::Theme::Dark: return ports::WindowTheme::Dark;
        case settings::Theme::System: break;
    }
    return ports::WindowTheme::System;
}

Status setup(App& app, ports::Shell& shell, const SetupSteps& steps, const std::vector<std::string>& args) {
    log::info(log::target::app, std::string(kProductName) + " " + std::string(kShortVersion) + " starting");

    // Trust follows the same switch that selects the peer, so the simulated and the real device
    // each get their own built-in trust.
    app.firmwareCommands.setTrust(firmware::builtInTrust(peerOf(args)));

    // The tray comes before the settings because one of the consumers below sets its key clicks
    // tick. Returning here leaves the settings unread and the link unstarted.
    Status tray = shell.buildTray();
    if (!tray) return tray;

    settings::Settings loaded = app.settingsStore.load();
    app.settingsState.set(loaded);
    // Consumers must be in place before the loaded settings are applied, or there would be nothing
    // to hand them to.
    app.settingsStore.setConsumers({
        .keyClicks = steps.applyKeyClicks,
        .feedback = [&app](bool on, std::uint32_t ms) { app.feedback.applyFeedback(on, ms); },
        .trayKeyClicks = [&shell](bool ticked) { shell.setTrayKeyClicks(ticked); },
        .windowTheme = [&shell](settings::Theme theme) { return shell.setMainWindowTheme(windowTheme(theme)); },
        .lowBatteryNotice =
            [&app](bool on) {
                // Tested at each call, because the notice is made by the desktop's wiring and may
                // be absent.
                if (app.lowBatteryNotice) app.lowBatteryNotice->setEnabled(on);
            },
        .applied =
            [&app](const settings::Settings& settings) {
                if (app.statusFeed) app.statusFeed->settingsApplied(settings);
            },
    });
    app.settingsStore.apply(loaded);

    if (steps.startDeviceLink) {
        Status started = steps.startDeviceLink();
        if (!started) log::error(log::target::bleLink, "can't start the Bluetooth thread: " + started.error().message);
    }

    if (hasAutostartArg(args)) {
        log::info(log::target::app, "started with " + app.words.startedWith + ", staying in the tray");
    } else {
        shell.showMainWindow();
    }
    return success();
}

}  // namespace kc::app
