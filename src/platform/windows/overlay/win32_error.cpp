/*
 * Joins the system's text for a code with the number, so 5 ends in " (5)".
 */
#include "platform/windows/overlay/win32_error.h"

#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

std::string errorText(DWORD code) { return systemErrorText(code) + " (" + std::to_string(code) + ")"; }

}  // namespace kc::platform::windows_desktop
