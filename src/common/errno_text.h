#pragma once
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.h"

namespace kc {

// The system's text for an errno value. Unlike std::strerror, safe while
// other threads ask for theirs.
inline std::string errnoText(int error) { return std::generic_category().message(error); }

// A failed call's code, kept beside its text; `doing` says what failed.
inline Error systemError(std::error_code code, std::string_view doing = {}) {
    std::string text = code.message();
    return Error{doing.empty() ? std::move(text) : std::string(doing) + ": " + text, code};
}
inline Error errnoError(int error, std::string_view doing = {}) {
    return systemError(std::error_code(error, std::generic_category()), doing);
}

}  // namespace kc
