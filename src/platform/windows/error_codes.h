#pragma once
// A failed Win32 call's or COM method's code, kept beside the text the app
// gives for it, so callers can tell failures apart.
#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

#include "common/result.h"

namespace kc::platform::windows_desktop {

// std::system_category() holds Win32 error codes on Windows.
inline std::error_code win32Code(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// HRESULTs that are not Win32 errors in COM's wrapping.
const std::error_category& hresultCategory();
// A wrapped Win32 error becomes that error again; any other failure stays
// whole; a success has no code.
std::error_code hresultCode(HRESULT result);

// An HRESULT as the system words it, with its code.
std::string hresultText(HRESULT result);

// "doing: the system's message (5)", or that text alone; GetLastError is
// read by the caller, before anything else can change it.
Error win32Error(DWORD code, std::string_view doing = {});
// "doing: the system's message (0x8…)", or that text alone.
Error hresultError(HRESULT result, std::string_view doing = {});

}  // namespace kc::platform::windows_desktop
