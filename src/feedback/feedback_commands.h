#pragma once
#include "commands/dispatcher.h"
#include "feedback/feedback.h"

namespace kc::feedback {

json::Ordered toJson(ports::PointerTracking tracking);

// "feedback_view", "feedback_example", and "feedback_placement": whether the
// labels can follow the pointer everywhere on this desktop.
void addFeedbackCommands(commands::Dispatcher& dispatcher, Feedback& feedback);

}  // namespace kc::feedback
