/*
 * Tracks in two bit sets which side owns each key that is down: a press picks the side, and the
 * release follows it and clears the bit.
 */
#include "platform/windows/keyboard/key_routes.h"

namespace kc::platform::windows_desktop {

void KeyRoutes::start(const std::bitset<kCodes>& downNow) {
    loop_.reset();
    windows_ = downNow;
}

Routed KeyRoutes::route(std::uint16_t code, bool down, bool late) {
    const std::size_t slot = code % kCodes;
    if (loop_[slot]) {
        if (!down) loop_[slot] = false;
        return {Route::Loop, down};
    }
    if (!down) {
        windows_[slot] = false;
        return {Route::Windows, false};
    }
    // With Ctrl held by Windows, a new C press goes there too.
    if (late || windows_.any()) {
        const bool repeat = windows_[slot];
        windows_[slot] = true;
        return {Route::Windows, repeat};
    }
    loop_[slot] = true;
    return {Route::Loop, false};
}

}  // namespace kc::platform::windows_desktop
