#pragma once
// The system's reason for a failed Win32 call, as one line of UTF-8.
#include <windows.h>

#include <string>

namespace kc::platform::windows_desktop {

// The system's message followed by the code in parentheses.
std::string errorText(DWORD code);
inline std::string lastErrorText() { return errorText(GetLastError()); }

}  // namespace kc::platform::windows_desktop
