#pragma once
#include "commands/dispatcher.h"
#include "feedback/feedback.h"

namespace kc::feedback {

// "feedback_view" and "feedback_example".
void addFeedbackCommands(commands::Dispatcher& dispatcher, Feedback& feedback);

}  // namespace kc::feedback
