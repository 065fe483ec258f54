#include "platform/windows/overlay/win32_error.h"

#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

std::string errorText(DWORD code) { return systemErrorText(code); }

}  // namespace kc::platform::windows_desktop
