// Until the desktop shell exists, the program runs its core without a window
// and stops on SIGINT or SIGTERM.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/product.h"
#include "app/run.h"
#include "app/setup.h"
#include "ble/link/device_link.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "platform/linux/keyboard/linux_key_clicks.h"
#include "platform/linux/xdg_paths.h"
#include "sim/simulated_central.h"

namespace kc::app {

namespace {

// Stands in for the window and tray that setup() expects. Its calls do nothing, exit() included,
// so calling that does not end run().
class HeadlessShell final : public platform::Shell {
public:
    Status buildTray() override { return success(); }
    void setTrayKeyClicks(bool) override {}
    void showMainWindow() override {}
    std::optional<std::string> setMainWindowTheme(settings::Theme) override { return std::nullopt; }
    void exit(int) override {}
};

// Matches whole arguments only: "--simulate=1" does not count as "--simulate".
bool hasArg(const std::vector<std::string>& args, const std::string& wanted) {
    for (const std::string& arg : args)
        if (arg == wanted) return true;
    return false;
}

// Returns the exit code as well, so that run() can print the cause and leave in one statement.
int fatal(const std::string& cause) {
    std::fprintf(stderr, "error while running %s: %s\n", std::string(kProductName).c_str(), cause.c_str());
    return 1;
}

}  // namespace

int run(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    AppPaths paths{platform::linux_desktop::settingsFile(kAppId), platform::linux_desktop::logFolder(kAppId)};
    // Logging comes first; if it can't start, the cause still reaches stderr through fatal().
    if (Status logging = log::start(paths.logFolder); !logging) return fatal(logging.error().message);

    platform::NoEvents events;
    platform::InlineTaskRunner runner;
    App app(paths, events, runner);
    addCommands(app);
    HeadlessShell shell;
    platform::linux_desktop::LinuxKeyClicks keyClicks(app.feedback);
    // The command arrives as a view, so it is copied into a string of its own before it is sent.
    keyClicks.keyClicks().clickActions().setKeyClickSink(
        [&app](std::string_view command) { return app.kestrov.keyClicks().send(std::string(command)); });
    app.kestrov.addStateListener(keyClicks.keyClicks().clickActions());
    app.kestrov.addStateListener(app.feedback);

    // The device link: the simulated Kestrov with --simulate; until a BlueZ
    // central exists, the link reports Bluetooth LE as unsupported otherwise.
    SteadyClock clock;
    // Declared before deviceLink, which gets a reference to it: locals are destroyed in reverse
    // order, so the link goes first and the central and clock after it.
    std::unique_ptr<platform::GattCentral> central;
    if (hasArg(args, "--simulate")) central = sim::makeSimulatedCentral(clock);
    else central = std::make_unique<platform::NoGattCentral>("Bluetooth LE isn't available on this system");
    ble::link::DeviceLink deviceLink({app.kestrov, *central, clock, &app.feedback, nullptr});
    SetupSteps steps;
    // The callback names whichever thread runs it. Linux allows 15 characters for a thread name,
    // and "kestrov-ble" takes 11.
    steps.startDeviceLink = [&] {
        return deviceLink.start([] { pthread_setname_np(pthread_self(), "kestrov-ble"); });
    };
    // The two arguments change places here. A bool and an integer convert into each other
    // silently, so a mix-up would still compile.
    steps.applyKeyClicks = [&keyClicks](bool on, std::uint32_t chordWindowMs) {
        keyClicks.keyClicks().applyKeyClicks(chordWindowMs, on);
    };
    // The steps capture deviceLink and keyClicks by reference, so they can be run only while this
    // function's locals live.
    if (Status ready = setup(app, shell, steps, args); !ready) return fatal(ready.error().message);

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}

}  // namespace kc::app
