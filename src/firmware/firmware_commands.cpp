/*
 * Lets the page choose, install and cancel a firmware update and ask for its state. Choosing only
 * checks the file and answers with its path and details; the bytes are dropped. Installing takes a
 * path, reads and checks the file again, and hands the checked image to the update side. Errors go
 * back as a sentence of text, and success as JSON, which is null when there is nothing to tell.
 * The trust has its own mutex, apart from the one that keeps installs in turn.
 */
#include "firmware/firmware_commands.h"

#include "common/files.h"
#include "common/utf8.h"
#include "log/log.h"

namespace kc::firmware {

namespace {

// Makes the text valid UTF-8, as it goes into JSON and the log.
std::string pathText(const std::filesystem::path& path) { return toValidUtf8(kc::pathText(path)); }

const std::string kNotConnected = "Kestrov isn't connected.";

}  // namespace

commands::CommandResult FirmwareCommands::chooseFirmware() {
    ports::DialogAnswer answer = ports_.chooseFile(
        {.title = "Install Kestrov firmware", .filters = {{.name = "Kestrov firmware", .extensions = {"bin"}}}});
    if (!answer) return answer.error();
    // Two layers: an error was returned above, and an empty answer means no file was chosen, which
    // isn't a failure.
    if (!*answer) return json::Ordered(nullptr);
    const std::filesystem::path& path = **answer;
    const std::string shown = pathText(path);

    Result<FirmwareImage> image = checkFirmwareFile(path, trust());
    if (!image) {
        log::warn(log::target::ble, "firmware file " + shown + ": " + image.error().message);
        return image.error().message;
    }
    const std::uint64_t size = image->bytes.size();
    log::info(log::target::ble, "firmware file " + shown + ": version " + image->version + ", built " + image->built +
                                    ", " + std::to_string(size) + " bytes, SHA-256 " + image->sha256);
    json::Ordered out = json::Ordered::object();
    out["path"] = shown;
    out["name"] = pathText(path.filename());
    out["version"] = image->version;
    out["built"] = image->built;
    out["size"] = size;
    return out;
}

commands::CommandResult FirmwareCommands::installFirmware(const std::string& path) {
    const device::DeviceState device = ports_.deviceState();
    if (device.connection != device::ConnectionState::Connected) return kNotConnected;
    if (!device.updates)
        return std::string("This Kestrov can't take updates over Bluetooth yet. Update it once over USB.");

    // Held from the running test to the end of the request, so two calls can't both find no update
    // running and both begin. A second call waits out the first one's file check.
    std::lock_guard serialised(installing_);
    if (ports_.updateState.isRunning()) return std::string("An update is already running.");

    // Checked anew, since the file may have changed since it was chosen, or the path may never
    // have been through the dialog.
    Result<FirmwareImage> image = checkFirmwareFile(pathFromText(path), trust());
    if (!image) return image.error().message;

    const std::uint64_t size = image->bytes.size();
    const std::string running = device.info ? device.info->firmware : std::string();
    log::info(log::target::ble, "firmware update: sending " + image->version + " (" + std::to_string(size) +
                                    " bytes) to Kestrov, which runs " + running);
    // Begun before the request is sent, so the state is in place when the update side starts work;
    // a refused request takes it back. Version and size must be passed on before the image is
    // moved away.
    ports_.updateState.beginInstall(image->version, size, device.slot);
    if (!ports_.sendUpdateRequest({StartUpdate{std::move(*image)}})) {
        ports_.updateState.reset();
        return kNotConnected;
    }
    return json::Ordered(nullptr);
}

void FirmwareCommands::setTrust(FirmwareTrust trust) {
    std::lock_guard lock(trustMutex_);
    ports_.trust = std::move(trust);
}

FirmwareTrust FirmwareCommands::trust() const {
    // Hands out a copy, so a long file check neither holds the lock nor sees setTrust() change the
    // keys halfway.
    std::lock_guard lock(trustMutex_);
    return ports_.trust;
}

commands::CommandResult FirmwareCommands::cancelUpdate() {
    // The answer is null whether or not the request was taken.
    ports_.sendUpdateRequest({CancelUpdate{}});
    return json::Ordered(nullptr);
}

commands::CommandResult FirmwareCommands::updateState() { return toJson(ports_.updateState.snapshot()); }

// The same emptiness test that makes checkFirmwareFile() refuse every file.
commands::CommandResult FirmwareCommands::canInstall() { return json::Ordered(!trust().keyHashes.empty()); }

void addFirmwareCommands(commands::Dispatcher& dispatcher, FirmwareCommands& commands) {
    using commands::RunsOn;
    // The two commands that read a whole file run on a worker; the others answer at once on the
    // main side. Each handler keeps a reference, so the commands object must outlive them.
    dispatcher.add("kestrov_choose_firmware", RunsOn::Worker,
                   [&commands](const commands::CommandArgs&) { return commands.chooseFirmware(); });
    dispatcher.add("kestrov_install_firmware", RunsOn::Worker,
                   [&commands](const commands::CommandArgs& args) -> commands::CommandResult {
                       auto path = args.get<std::string>("path");
                       if (!path) return path.error();
                       return commands.installFirmware(*path);
                   });
    dispatcher.add("kestrov_cancel_update", RunsOn::Main,
                   [&commands](const commands::CommandArgs&) { return commands.cancelUpdate(); });
    dispatcher.add("kestrov_update_state", RunsOn::Main,
                   [&commands](const commands::CommandArgs&) { return commands.updateState(); });
    dispatcher.add("kestrov_can_install_firmware", RunsOn::Main,
                   [&commands](const commands::CommandArgs&) { return commands.canInstall(); });
}

}  // namespace kc::firmware
