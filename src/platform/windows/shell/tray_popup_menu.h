#pragma once
// The tray's pop-up menu, built from the items the app defines.
#include <windows.h>

#include <vector>

#include "common/result.h"
#include "ports/tray_icon.h"

namespace kc::platform::windows_desktop {

// Item i gets the command `firstCommand + i`; separators take theirs unused.
Result<HMENU> buildTrayMenu(const std::vector<ports::TrayItem>& items, UINT firstCommand);

}  // namespace kc::platform::windows_desktop
