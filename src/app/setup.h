#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/result.h"
#include "ports/shell.h"

namespace kc::app {

struct SetupSteps {
    // Starts the Bluetooth thread; an error text is logged and start-up goes on.
    std::function<Status()> startDeviceLink;
    // Hands the Key clicks settings over; the first call starts the Key clicks thread.
    std::function<void(bool keyClicks, std::uint32_t chordWindowMs)> applyKeyClicks = nullptr;
};

bool hasAutostartArg(const std::vector<std::string>& args);
// Whom the app talks to: the simulated Kestrov with "--simulate".
firmware::Peer peerOf(const std::vector<std::string>& args);

// Runs once on the main thread when the shell is ready.
Status setup(App& app, ports::Shell& shell, const SetupSteps& steps, const std::vector<std::string>& args);

}  // namespace kc::app
