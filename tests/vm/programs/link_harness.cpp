// The device link without the desktop: the real Bluetooth thread on the
// system's central (BlueZ on Linux, the Windows Runtime on Windows), printing
// the app's log lines, each after the monotonic time it was written. It can send a key click, change a setting and
// install a firmware image once Kestrov is connected; its own lines start with "harness:".
//
//   kestrov-link-harness [--seconds N] [--click NAME] [--set KEY] [--install FILE] [--exit-on-update]
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ble/kestrov.h"
#include "ble/link/device_link.h"
#include "common/clock.h"
#include "firmware/firmware_check.h"
#include "firmware/update_request.h"
#include "firmware/update_transfer.h"
#include "log/log.h"
#include "ports/events.h"
#ifdef _WIN32
#include "platform/windows/ble/windows_central.h"
#include "platform/windows/ble/winrt_le.h"
#else
#include "platform/linux/bluez/bluez_central.h"
#endif

namespace {

using namespace kc;

// Seconds on a clock that never jumps with the wall time, so the difference between two printed
// lines is a real duration. The value by itself has no calendar meaning.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whole log lines on standard output, each after the time it was written.
class TimedStdout final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    // The base class holds its mutex around this call, so log lines from several threads come out
    // one after another, whole.
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t line;
        formatter_->format(message, line);
        // The buffer has no terminating null, so its length goes in as the precision. The
        // formatter has already put the line ending in, which is why the format has none.
        std::printf("%.6f %.*s", monotonicSeconds(), static_cast<int>(line.size()), line.data());
        std::fflush(stdout);
    }
    void flush_() override { std::fflush(stdout); }
};

// One printf for the whole line keeps it from being split by a log line from another thread, and
// the flush lets a reader on a pipe see it at once.
void say(const std::string& text) {
    std::printf("%.6f harness: %s\n", monotonicSeconds(), text.c_str());
    std::fflush(stdout);
}

struct Options {
    int seconds = 60;
    std::string click;
    std::string setting;
    std::string install;
    bool exitOnUpdate = false;
};

// Each flag in the first loop takes a value, so the loop stops one short of the end and a value
// flag in last place is ignored. The extra step of i keeps a value from being read as a flag.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--seconds")
            options.seconds = std::stoi(argv[++i]);
        else if (flag == "--click")
            options.click = argv[++i];
        else if (flag == "--set")
            options.setting = argv[++i];
        else if (flag == "--install")
            options.install = argv[++i];
    }
    // This flag takes no value and may stand last, where the loop above doesn't look, so it gets
    // its own pass over all arguments.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--exit-on-update") options.exitOnUpdate = true;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    // The sink goes in before the link starts, so that the link's first lines are printed too.
    log::addSink(std::make_shared<TimedStdout>());

    SteadyClock clock;
    ports::NoEvents events;
    ble::Kestrov kestrov(events);
    firmware::UpdateTransfer updates(clock, kestrov.updateState());
#ifdef _WIN32
    platform::windows_desktop::ble::WindowsCentral central(platform::windows_desktop::ble::winrtLeSystem(), clock);
#else
    platform::linux_desktop::bluez::BluezCentral central(clock);
#endif
    // The link works on the objects declared above it, so it is declared last and thereby
    // destroyed first.
    ble::link::DeviceLink link({kestrov, central, clock, nullptr, &updates});
    if (!link.start()) return 1;

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    // These latches keep each action from running again on every pass. A click that couldn't be
    // sent leaves its latch down and is tried again 50 ms later; a setting and an install get one
    // attempt.
    bool clicked = false, set = false, installed = false, settingConfirmed = false;
    std::string settingKey;
    std::int32_t settingValue = 0;
    firmware::UpdateStage lastStage = firmware::UpdateStage::Idle;
    device::ConnectionState lastConnection = device::ConnectionState::Searching;
    while (std::chrono::steady_clock::now() < until) {
        // Changes are found by comparing polls, so a state that comes and goes within 50 ms may
        // never be printed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        device::DeviceState state = kestrov.state();
        if (state.connection != lastConnection) {
            say("connection " + std::string(device::connectionKey(state.connection)));
            lastConnection = state.connection;
        }
        // Everything below needs a connected device. An update stage that changes while the link
        // is down is therefore printed only after the device is back.
        if (state.connection != device::ConnectionState::Connected) continue;

        if (!options.click.empty() && !clicked && state.commands && state.status && state.status->state == "ready") {
            clicked = kestrov.keyClicks().send(options.click);
            say(std::string(clicked ? "sent" : "couldn't send") + " key click " + options.click);
        }
        ble::DeviceSettings settings = kestrov.settings();
        if (!options.setting.empty() && !set && settings.state == ble::SettingsLoadState::Ready) {
            say("settings loaded: " + std::to_string(settings.items.size()) + " settings");
            for (const ble::SettingInfo& item : settings.items) {
                if (item.key != options.setting) continue;
                settingKey = item.key;
                std::int32_t now = settings.values.count(item.key) ? settings.values.at(item.key) : item.defaultValue;
                // One step up, or one down where that would pass the maximum: with a step of 5 and
                // a maximum of 100, 95 becomes 100 and 100 becomes 95.
                settingValue = now + item.step <= item.max ? now + item.step : now - item.step;
                set = kestrov.settingsChanges().send(settingKey, settingValue);
                say("asked to set " + settingKey + " to " + std::to_string(settingValue));
            }
            if (!set) say("no setting " + options.setting);
            // Raised even when no key matched, or the message would come back on every pass.
            set = true;
        }
        // The key stays empty until a request was made. The settings were copied before that
        // request, so the confirmation can come on the next pass at the earliest.
        if (!settingKey.empty() && !settingConfirmed && settings.values.count(settingKey) &&
            settings.values.at(settingKey) == settingValue) {
            settingConfirmed = true;
            say("setting " + settingKey + " confirmed at " + std::to_string(settingValue));
        }
        if (!options.install.empty() && !installed && state.updates) {
            // Raised before the check, so a refused file is reported once.
            installed = true;
            auto image =
                firmware::checkFirmwareFile(options.install, firmware::builtInTrust(firmware::Peer::Simulated));
            if (!image) {
                say("firmware file refused: " + image.error().message);
                continue;
            }
            // Version and size are read here because the request below moves the image away.
            kestrov.updateState().beginInstall(image->version, image->bytes.size(), state.slot);
            say("installing " + image->version + " over firmware " + (state.info ? state.info->firmware : ""));
            auto request = std::make_shared<firmware::UpdateRequest>(
                firmware::UpdateRequest{firmware::StartUpdate{std::move(*image)}});
            if (!kestrov.updateRequests().send(request)) say("couldn't hand the update to the link");
        }
        firmware::UpdateState update = kestrov.updateState().snapshot();
        if (update.stage != lastStage) {
            lastStage = update.stage;
            say("update " + std::string(firmware::stageName(update.stage)) +
                (update.error ? ": " + *update.error : ""));
            // Leaves on the first change to a stage that is neither running nor idle, whether the
            // update succeeded or failed.
            if (options.exitOnUpdate && !firmware::isRunningStage(update.stage) &&
                update.stage != firmware::UpdateStage::Idle) {
                say("device runs " + (state.info ? state.info->firmware : std::string("?")));
                break;
            }
        }
    }
    // From here the exit code is 0 whatever happened, so a scenario has to judge the run by the
    // printed lines.
    link.stop();
    say("done");
    return 0;
}
