/*
 * Turns a view into the JSON that both the command and the event carry. Kinds go out as names, and
 * no labels gives an empty array, not null.
 */
#include "feedback/feedback_view.h"

namespace kc::feedback {

json::Ordered toJson(const FeedbackView& view) {
    json::Ordered labels = json::Ordered::array();
    for (const FeedbackLabel& label : view.labels) {
        json::Ordered item;
        item["id"] = label.id;
        item["kind"] = std::string(kindName(label.kind));
        item["text"] = label.text;
        labels.push_back(std::move(item));
    }
    json::Ordered out;
    out["labels"] = std::move(labels);
    out["left"] = view.left;
    out["up"] = view.up;
    return out;
}

}  // namespace kc::feedback
