#pragma once
// A start or a cancel of a firmware update, from the commands to the
// connection loop (through the Kestrov holder's update-request slot).
#include <variant>

#include "firmware/firmware_image.h"

namespace kc::firmware {

struct StartUpdate {
    FirmwareImage image;
};
struct CancelUpdate {};

struct UpdateRequest {
    std::variant<StartUpdate, CancelUpdate> action;
};

}  // namespace kc::firmware
