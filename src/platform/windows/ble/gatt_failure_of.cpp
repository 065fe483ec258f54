#include "platform/windows/ble/gatt_failure_of.h"

namespace kc::platform::windows_desktop::ble {

namespace {

// HRESULTs of a Windows without the Bluetooth LE classes (wine, a stripped system).
constexpr std::uint32_t kClassNotRegistered = 0x80040154;
constexpr std::uint32_t kNotImplemented = 0x80004001;
constexpr std::uint32_t kNotFound = 0x80070490;

// Windows' messages end in a line break; a problem text is one line. wine
// knows no message for the codes of the classes it lacks.
std::string oneLine(std::string message, std::uint32_t code) {
    for (char& c : message)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    std::size_t start = message.find_first_not_of(' ');
    if (start != std::string::npos) return message.substr(start);
    if (code == kClassNotRegistered) return "Class not registered";
    if (code == kNotImplemented) return "Not implemented";
    return "Unknown error.";
}

}  // namespace

ports::GattFailure gattFailureOf(const PlatformError& error) {
    switch (error.kind) {
        case PlatformError::Kind::Status: return ports::GattFailure::withStatus(error.status);
        case PlatformError::Kind::NotFound: return ports::GattFailure::system("Element not found.", kNotFound);
        case PlatformError::Kind::Failure: break;
    }
    ports::GattFailure failure = ports::GattFailure::system(oneLine(error.message, error.code), error.code);
    if (error.code == kClassNotRegistered || error.code == kNotImplemented)
        return ports::GattFailure::unsupported(failure.text);
    return failure;
}

}  // namespace kc::platform::windows_desktop::ble
