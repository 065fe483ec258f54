#pragma once
// The tray's icon when the program brings none of its own.
#include <windows.h>

namespace kc::platform::windows_desktop {

// A disc in the product's blue, `size` pixels square; the caller destroys it.
HICON makeBuiltinTrayIcon(int size);

}  // namespace kc::platform::windows_desktop
