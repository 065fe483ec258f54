/*
 * Registers three commands that give the current feedback view, show a sample label and tell how
 * far labels can follow the pointer. The handlers hold the Feedback by reference, so it must
 * outlive them.
 */
#include "feedback/feedback_commands.h"

namespace kc::feedback {

json::Ordered toJson(ports::PointerTracking tracking) {
    // Starts as an object, so a value outside the enumerators gives {} and not null.
    json::Ordered out = json::Ordered::object();
    switch (tracking) {
        case ports::PointerTracking::X11WindowsOnly: out["followsPointer"] = "x11Windows"; break;
        case ports::PointerTracking::FromCompositor: out["followsPointer"] = "compositor"; break;
        case ports::PointerTracking::Everywhere: out["followsPointer"] = "everywhere"; break;
    }
    return out;
}

void addFeedbackCommands(commands::Dispatcher& dispatcher, Feedback& feedback) {
    using commands::CommandArgs;
    using commands::CommandResult;
    dispatcher.add("feedback_view", commands::RunsOn::Main,
                   [&feedback](const CommandArgs&) -> CommandResult { return toJson(feedback.view()); });
    dispatcher.add("feedback_example", commands::RunsOn::Main, [&feedback](const CommandArgs&) -> CommandResult {
        // Uses the same entry point as real labels, so the sample follows the same path as a key
        // click's label.
        feedback.showFeedback(FeedbackKind::KeyClick, "Left click");
        return json::Ordered(nullptr);
    });
    // It asks the desktop: on the main thread, where the window lives.
    dispatcher.add("feedback_placement", commands::RunsOn::Main,
                   [&feedback](const CommandArgs&) -> CommandResult { return toJson(feedback.pointerTracking()); });
}

}  // namespace kc::feedback
