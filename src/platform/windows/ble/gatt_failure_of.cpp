#include "platform/windows/ble/gatt_failure_of.h"

namespace kc::platform::windows_desktop::ble {

namespace {

// HRESULTs of a Windows without the Bluetooth LE classes (wine, a stripped system).
constexpr std::uint32_t kClassNotRegistered = 0x80040154;
constexpr std::uint32_t kNotImplemented = 0x80004001;
constexpr std::uint32_t kNotFound = 0x80070490;

// Windows' messages end in a line break; a problem text is one line.
std::string oneLine(std::string message) {
    for (char& c : message)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    std::size_t start = message.find_first_not_of(' ');
    return start == std::string::npos ? std::string("Unknown error.") : message.substr(start);
}

}  // namespace

ports::GattFailure gattFailureOf(const PlatformError& error) {
    switch (error.kind) {
        case PlatformError::Kind::Status: return ports::GattFailure::withStatus(error.status);
        case PlatformError::Kind::NotFound: return ports::GattFailure::system("Element not found.", kNotFound);
        case PlatformError::Kind::Failure: break;
    }
    ports::GattFailure failure = ports::GattFailure::system(oneLine(error.message), error.code);
    if (error.code == kClassNotRegistered || error.code == kNotImplemented)
        return ports::GattFailure::unsupported(failure.text);
    return failure;
}

}  // namespace kc::platform::windows_desktop::ble
