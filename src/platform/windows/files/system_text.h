#pragma once
// Windows' own words for its error codes, in one form everywhere: the
// system's message as Windows gives it, on one line, then a space and the
// code in parentheses.
#include <string>

namespace kc {

// The message alone, full stop and all; "Unknown error." for a code the
// system has no message for.
std::string windowsMessage(unsigned long code);
// "Access is denied. (5)"
std::string win32ErrorText(unsigned long code);
// "Class not registered (0x80040154)"
std::string hresultErrorText(long result);

}  // namespace kc
