#pragma once
// `kestrov-companion --check-firmware PATH`: the file check from the command
// line, without starting the app.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/firmware_check.h"

namespace kc::firmware {

inline constexpr std::string_view kCheckFirmwareArg = "--check-firmware";

// The exit status when the arguments ask for the check, else nothing.
std::optional<int> runCheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                                   const FirmwareTrust& trust);

}  // namespace kc::firmware
