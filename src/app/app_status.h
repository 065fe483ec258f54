#pragma once
// The app's state as the command line shows it: built from the device's
// state and the settings, written as a few lines, one line or JSON.
#include <string>

#include "device/device_state.h"
#include "json/write.h"
#include "ports/remote_control.h"
#include "settings/settings.h"

namespace kc::app {

ports::AppStatus appStatus(const device::DeviceState& device, const settings::Settings& settings);

// "connection", "battery" (a number or null), "state", "firmware", "keyClicks", "feedback", "lastEvent".
json::Ordered toJson(const ports::AppStatus& status);
// A few lines for a person, each ending in a line break.
std::string statusLines(const ports::AppStatus& status);
// One line, no line break, for a status bar.
std::string statusLine(const ports::AppStatus& status);

}  // namespace kc::app
