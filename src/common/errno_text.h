#pragma once
#include <string>
#include <system_error>

#include "common/errno_text.h"

namespace kc {

// The system's text for an errno value. Unlike std::strerror, safe while
// other threads ask for theirs.
inline std::string errnoText(int error) { return std::generic_category().message(error); }

}  // namespace kc
