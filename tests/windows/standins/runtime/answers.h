#pragma once
// What the stand-in answers where Windows would do something it doesn't, and
// for an object already closed, the same from every class.
#include <winrt/base.h>

#include <cstdint>

namespace kc::standin {

[[noreturn]] inline void notHere() { throw winrt::hresult_not_implemented(); }
inline constexpr winrt::hresult kClosed{static_cast<std::int32_t>(0x80000013)};  // RO_E_CLOSED

}  // namespace kc::standin
