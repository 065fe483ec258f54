#pragma once
// What the label window shows and on which side of the pointer it sits.
#include <cstdint>
#include <string>
#include <vector>

#include "feedback/feedback_kind.h"
#include "json/write.h"

namespace kc::feedback {

struct FeedbackLabel {
    std::uint64_t id = 0;
    FeedbackKind kind = FeedbackKind::Mode;
    std::string text;
    bool operator==(const FeedbackLabel&) const = default;
};

struct FeedbackView {
    std::vector<FeedbackLabel> labels;
    bool left = false;
    bool up = false;
    bool operator==(const FeedbackView&) const = default;
};

// The persistent mode labels keep these ids so the page never redraws them
// when a transient label comes or goes.
inline constexpr std::uint64_t kDraggingId = 1;
inline constexpr std::uint64_t kScrollingId = 2;

json::Ordered toJson(const FeedbackView& view);

inline constexpr std::string_view kFeedbackViewEvent = "feedback:view";
inline constexpr std::string_view kOverlayWindow = "overlay";

}  // namespace kc::feedback
