#pragma once
// What a feedback label is about; the names are those the page receives.
#include <cstdint>
#include <string>
#include <string_view>

namespace kc::feedback {

enum class FeedbackKind : std::uint8_t { Mode = 0, KeyClick = 1, Voice = 2, Gesture = 3 };

inline std::string_view kindName(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::Mode: return "mode";
        case FeedbackKind::KeyClick: return "keyClick";
        case FeedbackKind::Voice: return "voice";
        case FeedbackKind::Gesture: return "gesture";
    }
    return "mode";
}

// How the device link and Key clicks show a transient label.
class FeedbackShower {
public:
    virtual ~FeedbackShower() = default;
    virtual void showFeedback(FeedbackKind kind, std::string text) = 0;
};

}  // namespace kc::feedback
