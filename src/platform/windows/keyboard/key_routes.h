#pragma once
// Which way each typed key event goes: to the Key clicks loop, which
// decides about chords and gives the rest back, or straight on to Windows.
// A key goes one way from its press to its release, so neither side ever
// sees a release without its press, and no key stays down.
#include <bitset>
#include <cstdint>

namespace kc::platform::windows_desktop {

enum class Route : std::uint8_t { Loop, Windows };

struct Routed {
    Route route = Route::Loop;
    // A press of a key the loop already has down: the keyboard's auto-repeat.
    bool repeat = false;
    bool operator==(const Routed&) const = default;
};

class KeyRoutes {
public:
    static constexpr std::size_t kCodes = 1024;

    // The hook goes in: keys down now were pressed for Windows, and until
    // they are up every key goes to Windows, so no chord sees half a modifier.
    void start(const std::bitset<kCodes>& downNow);

    // `late`: the hook saw the event after Windows may have stopped waiting
    // for it and passed it on itself. A press that Windows may already have
    // seems safest with Windows: passed once more it is still one press.
    Routed route(std::uint16_t code, bool down, bool late);

    // Keys owned by Windows whose release the hook missed; `isDown(code)`
    // asks the system.
    template <class IsDown>
    void forgetReleased(IsDown isDown) {
        if (windows_.none()) return;
        for (std::size_t code = 0; code < kCodes; ++code)
            if (windows_[code] && !isDown(static_cast<std::uint16_t>(code))) windows_[code] = false;
    }
    bool windowsHoldsKeys() const { return windows_.any(); }

private:
    std::bitset<kCodes> loop_;
    std::bitset<kCodes> windows_;
};

}  // namespace kc::platform::windows_desktop
