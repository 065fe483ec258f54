/*
 * Joins the app's own holders to the parts a desktop supplies: first the commands go on the
 * dispatcher, then the key click sink and the state listeners are connected, and last the feedback
 * gets its window and threads. The app keeps pointers and references to several parts, so those
 * must outlive their use.
 */
#include "app/desktop_wiring.h"

#include <utility>

#include "app/report_facts.h"
#include "diagnostics/diagnostics_command.h"
#include "keyclicks/key_clicks_commands.h"
#include "services/service_commands.h"

namespace kc::app {

void connectDesktop(App& app, const DesktopParts& parts) {
    app.fileDialogs = &parts.dialogs;
    addCommands(app);
    keyclicks::addKeyboardAccessCommand(app.dispatcher, parts.keyboardAccess);
    services::addServiceCommands(app.dispatcher, {parts.autostart, parts.opener, app.paths.logFolder});
    diagnostics::addDiagnosticsCommand(
        app.dispatcher, {&parts.dialogs,
                         [&app, version = parts.webViewVersion](std::string at) {
                             // The version function is copied into the handler, which may run
                             // after the parts struct is gone; when none was supplied, the report
                             // gets an empty version.
                             return gatherReportFacts(app, std::move(at), version ? version() : std::string());
                         },
                         app.paths.logFolder, parts.documentsFolder, &parts.opener});

    keyclicks::KeyClicks& keyClicks = parts.keyClicks;
    keyClicks.clickActions().setKeyClickSink(
        [&app](std::string_view command) { return app.kestrov.keyClicks().send(std::string(command)); });
    // Readiness first, then the mode labels: both see every announced change in this order.
    app.kestrov.addStateListener(keyClicks.clickActions());
    app.kestrov.addStateListener(app.feedback);
    // The notice and the feed live in optionals, so each must be made before it is dereferenced
    // and registered as a listener.
    app.lowBatteryNotice.emplace(parts.notifications);
    app.kestrov.addStateListener(*app.lowBatteryNotice);
    app.statusFeed.emplace(parts.remote, app.kestrov, app.settingsState);
    app.kestrov.addStateListener(*app.statusFeed);
    app.feedback.attach(parts.overlay, parts.threads);
}

}  // namespace kc::app
