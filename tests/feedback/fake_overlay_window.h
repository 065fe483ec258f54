#pragma once
#include <mutex>
#include <optional>
#include <vector>

#include "ports/overlay_window.h"

namespace kc::testing {

// A label window on a 1920 x 1080 work area, at 96 DPI, that remembers its moves.
// The feedback thread uses it: tests read it through the locked getters.
class FakeOverlayWindow final : public ports::OverlayWindow {
public:
    ports::OverlaySetup setup;
    int creates = 0;
    int reads = 0;
    bool readFails = false;
    ports::ScreenReading reading{{100, 100}, {0, 0, 1920, 1080}, 96, {-32000, -32000, 340, 96}};
    std::vector<ports::Point> moves;
    std::vector<bool> showing;
    ports::PointerTracking tracking = ports::PointerTracking::Everywhere;

    ports::OverlaySetup create() override {
        std::lock_guard lock(mutex_);
        ++creates;
        return setup;
    }
    std::optional<ports::ScreenReading> read() override {
        std::lock_guard lock(mutex_);
        ++reads;
        if (readFails) return std::nullopt;
        return reading;
    }
    void showingLabels(bool any) override {
        std::lock_guard lock(mutex_);
        showing.push_back(any);
    }
    void moveTo(ports::Point topLeft) override {
        std::lock_guard lock(mutex_);
        moves.push_back(topLeft);
        reading.window.x = topLeft.x;
        reading.window.y = topLeft.y;
    }
    void close() override {}
    ports::PointerTracking pointerTracking() override { return tracking; }

    void movePointer(ports::Point to) {
        std::lock_guard lock(mutex_);
        reading.pointer = to;
        reading.pointerKnown = true;
    }
    // Where the desktop stops telling: the pointer stays where it was last seen.
    void losePointer() {
        std::lock_guard lock(mutex_);
        reading.pointerKnown = false;
    }
    std::vector<ports::Point> moveList() {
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
