#include "feedback/feedback_commands.h"

namespace kc::feedback {

json::Ordered toJson(ports::PointerTracking tracking) {
    json::Ordered out = json::Ordered::object();
    out["followsPointer"] = tracking == ports::PointerTracking::X11WindowsOnly ? "x11Windows" : "everywhere";
    return out;
}

void addFeedbackCommands(commands::Dispatcher& dispatcher, Feedback& feedback) {
    using commands::CommandArgs;
    using commands::CommandResult;
    dispatcher.add("feedback_view", commands::RunsOn::Main,
                   [&feedback](const CommandArgs&) -> CommandResult { return toJson(feedback.view()); });
    dispatcher.add("feedback_example", commands::RunsOn::Main, [&feedback](const CommandArgs&) -> CommandResult {
        feedback.showFeedback(FeedbackKind::KeyClick, "Left click");
        return json::Ordered(nullptr);
    });
    // It asks the desktop: on the main thread, where the window lives.
    dispatcher.add("feedback_placement", commands::RunsOn::Main,
                   [&feedback](const CommandArgs&) -> CommandResult { return toJson(feedback.pointerTracking()); });
}

}  // namespace kc::feedback
