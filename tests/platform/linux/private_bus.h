#pragma once
// Private session buses for tests, that leave the X server to the tests
// after them.
#include <gio/gio.h>

#include <optional>
#include <string>

namespace kc::testing {

// Runs `step` and gives DISPLAY back as it was: bringing a GTestDBus up, and
// disposing of it, unset DISPLAY so that nothing autolaunches a bus through
// X11, and the label window's tests later in the same process need it.
template <class Step>
void keepingDisplay(Step step) {
    const char* display = g_getenv("DISPLAY");
    std::optional<std::string> kept = display ? std::optional<std::string>(display) : std::nullopt;
    step();
    if (kept) g_setenv("DISPLAY", kept->c_str(), TRUE);
}

}  // namespace kc::testing
