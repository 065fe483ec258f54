#pragma once
#include <mutex>
#include <optional>
#include <vector>

#include "platform/overlay_window.h"

namespace kc::testing {

// A label window on a 1920 x 1080 work area, at 96 DPI, that remembers its moves.
// The feedback thread uses it: tests read it through the locked getters.
class FakeOverlayWindow final : public platform::OverlayWindow {
public:
    platform::OverlaySetup setup;
    int creates = 0;
    int reads = 0;
    bool readFails = false;
    platform::ScreenReading reading{{100, 100}, {0, 0, 1920, 1080}, 96, {-32000, -32000, 340, 96}};
    std::vector<platform::Point> moves;
    std::vector<bool> showing;

    platform::OverlaySetup create() override {
        std::lock_guard lock(mutex_);
        ++creates;
        return setup;
    }
    std::optional<platform::ScreenReading> read() override {
        std::lock_guard lock(mutex_);
        ++reads;
        if (readFails) return std::nullopt;
        return reading;
    }
    void showingLabels(bool any) override {
        std::lock_guard lock(mutex_);
        showing.push_back(any);
    }
    void moveTo(platform::Point topLeft) override {
        std::lock_guard lock(mutex_);
        moves.push_back(topLeft);
        reading.window.x = topLeft.x;
        reading.window.y = topLeft.y;
    }
    void close() override {}

    void movePointer(platform::Point to) {
        std::lock_guard lock(mutex_);
        reading.pointer = to;
    }
    std::vector<platform::Point> moveList() {
        std::lock_guard lock(mutex_);
        return moves;
    }
    int createCount() {
        std::lock_guard lock(mutex_);
        return creates;
    }
    int readCount() {
        std::lock_guard lock(mutex_);
        return reads;
    }

private:
    std::mutex mutex_;
};

}  // namespace kc::testing
