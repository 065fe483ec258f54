#pragma once
// The page's four firmware commands: choose a file, install it, cancel, and
// read the update record.
#include <functional>
#include <mutex>
#include <string>

#include "commands/dispatcher.h"
#include "device/device_state.h"
#include "firmware/firmware_check.h"
#include "firmware/update_request.h"
#include "firmware/update_state.h"
#include "ports/file_dialogs.h"

namespace kc::firmware {

struct FirmwarePorts {
    std::function<ports::DialogAnswer(const ports::OpenFileRequest&)> chooseFile;
    std::function<device::DeviceState()> deviceState;  // a copy taken under its lock
    UpdateStateHolder& updateState;
    // Hands a request to the connection loop; false when no loop took it.
    std::function<bool(UpdateRequest)> sendUpdateRequest;
    FirmwareTrust trust;
};

class FirmwareCommands {
public:
    explicit FirmwareCommands(FirmwarePorts ports) : ports_(std::move(ports)) {}

    commands::CommandResult chooseFirmware();
    commands::CommandResult installFirmware(const std::string& path);
    commands::CommandResult cancelUpdate();
    commands::CommandResult updateState();
    // Whether this build trusts any signing key, so the page offers installing at all.
    commands::CommandResult canInstall();

    // Start-up names the trust once it knows the peer.
    void setTrust(FirmwareTrust trust);

private:
    FirmwareTrust trust() const;

    FirmwarePorts ports_;
    mutable std::mutex trustMutex_;
    // Keeps the running test, the begin and the hand-over of one install
    // together, so the record always describes the transfer that runs.
    std::mutex installing_;
};

// The commands live as long as the dispatcher.
void addFirmwareCommands(commands::Dispatcher& dispatcher, FirmwareCommands& commands);

}  // namespace kc::firmware
