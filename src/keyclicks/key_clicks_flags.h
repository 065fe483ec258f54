#pragma once
// Values other threads hand to the Key clicks thread; read on every key event,
// so they are lock-free.
#include <atomic>
#include <cstdint>

namespace kc::keyclicks {

struct KeyClicksFlags {
    std::atomic<bool> keyClicksEnabled{false};
    std::atomic<bool> deviceReady{false};
    std::atomic<std::uint32_t> chordWindowMs{50};
    // False while the login session is not the active one (another user's
    // turn at the seat); true where that cannot be known.
    std::atomic<bool> sessionActive{true};
};

}  // namespace kc::keyclicks
