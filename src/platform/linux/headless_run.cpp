// Until the desktop shell exists, the program runs its core without a window
// and stops on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/product.h"
#include "app/run.h"
#include "app/setup.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "platform/linux/keyboard/linux_key_clicks.h"
#include "platform/linux/xdg_paths.h"

namespace kc::app {

namespace {

class HeadlessShell final : public platform::Shell {
public:
    Status buildTray() override { return success(); }
    void setTrayKeyClicks(bool) override {}
    void showMainWindow() override {}
    std::optional<std::string> setMainWindowTheme(settings::Theme) override { return std::nullopt; }
    void exit(int) override {}
};

class NoFeedback final : public feedback::FeedbackShower {
public:
    void showFeedback(feedback::FeedbackKind, std::string) override {}
};

int fatal(const std::string& cause) {
    std::fprintf(stderr, "error while running %s: %s\n", std::string(kProductName).c_str(), cause.c_str());
    return 1;
}

}  // namespace

int run(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    AppPaths paths{platform::linux_desktop::settingsFile(kAppId), platform::linux_desktop::logFolder(kAppId)};
    if (Status logging = log::start(paths.logFolder); !logging) return fatal(logging.error().message);

    platform::NoEvents events;
    platform::InlineTaskRunner runner;
    App app(paths, events, runner);
    addCommands(app);
    HeadlessShell shell;
    NoFeedback feedback;
    platform::linux_desktop::LinuxKeyClicks keyClicks(feedback);
    SetupSteps steps;
    steps.applyKeyClicks = [&keyClicks](bool on, std::uint32_t chordWindowMs) {
        keyClicks.keyClicks().applyKeyClicks(chordWindowMs, on);
    };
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
