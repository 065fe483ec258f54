#include "app/app.h"
#include "feedback/feedback_commands.h"
#include "settings/settings_commands.h"

namespace kc::app {

void addCommands(App& app) {
    settings::addSettingsCommands(app.dispatcher, app.settingsStore);
    feedback::addFeedbackCommands(app.dispatcher, app.feedback);
}

}  // namespace kc::app
