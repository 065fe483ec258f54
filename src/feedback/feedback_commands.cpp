/*
 * Adds two commands marked for the main side: one answers with the last published view as JSON,
 * the other shows a sample click label. Both hold the feedback object by reference, so it must
 * outlive them.
 */
#include "feedback/feedback_commands.h"

namespace kc::feedback {

void addFeedbackCommands(commands::Dispatcher& dispatcher, Feedback& feedback) {
    using commands::CommandArgs;
    using commands::CommandResult;
    dispatcher.add("feedback_view", commands::RunsOn::Main,
                   [&feedback](const CommandArgs&) -> CommandResult { return toJson(feedback.view()); });
    dispatcher.add("feedback_example", commands::RunsOn::Main, [&feedback](const CommandArgs&) -> CommandResult {
        feedback.showFeedback(FeedbackKind::KeyClick, "Left click");
        return json::Ordered(nullptr);
    });
}

}  // namespace kc::feedback
