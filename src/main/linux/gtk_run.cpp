// The program on a Linux desktop: one GtkApplication per user session. The
// first copy builds everything; a later launch only hands its command line
// over and exits.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/desktop_wiring.h"
#include "app/setup.h"
#include "ble/link/device_link.h"
#include "commands/dispatcher.h"
#include "common/clock.h"
#include "common/product.h"
#include "firmware/update_transfer.h"
#include "keyclicks/key_clicks.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "main/linux/label_latency_probe.h"
#include "main/linux/run.h"
#include "platform/linux/bluez/bluez_central.h"
#include "platform/linux/glib_task_runner.h"
#include "platform/linux/keyboard/linux_keyboards.h"
#include "platform/linux/keyboard/udev_keyboard_access.h"
#include "platform/linux/named_threads.h"
#include "platform/linux/overlay/gtk_overlay_window.h"
#include "platform/linux/session/logind_session.h"
#include "platform/linux/shell/app_icon.h"
#include "platform/linux/shell/dbus_remote_control.h"
#include "platform/linux/shell/gio_notifications.h"
#include "platform/linux/shell/gio_opener.h"
#include "platform/linux/shell/gtk_file_dialogs.h"
#include "platform/linux/shell/gtk_shell.h"
#include "platform/linux/shell/indicator_tray.h"
#include "platform/linux/shell/script_engine.h"
#include "platform/linux/shell/single_instance.h"
#include "platform/linux/shell/software_drawing.h"
#include "platform/linux/shell/start_failure_dialog.h"
#include "platform/linux/shell/tray_host_watch.h"
#include "platform/linux/shell/tray_icon_source.h"
#include "platform/linux/shell/web_views.h"
#include "platform/linux/shell/webkit_version.h"
#include "platform/linux/shell/xdg_autostart.h"
#include "platform/linux/xdg_paths.h"
#include "sim/simulated_central.h"
#include "sim/simulated_kestrov.h"
#include "tray/tray_menu.h"
#include "tray/tray_presence.h"

namespace kc::linux_main {

namespace {

namespace desktop = platform::linux_desktop;

#ifdef KESTROV_TEST_HOOKS
// Lets WebKitWebDriver drive the main view; for the end-to-end tests.
constexpr std::string_view kAutomationArg = "--automation";
// Answers the file dialogs without showing them; for the end-to-end tests.
constexpr const char* kDialogAnswerVariable = "KESTROV_TEST_DIALOG_ANSWER";
// A simulated Kestrov that stays connected and says nothing of its own; for
// measuring the program at rest.
constexpr const char* kQuietSimulatorVariable = "KESTROV_TEST_QUIET_SIMULATOR";
// The simulated Kestrov's battery at start, in percent; for the battery notices.
constexpr const char* kStartBatteryVariable = "KESTROV_TEST_BATTERY";
#endif

// How long a second copy waits for a first one to answer before it ends quietly.
constexpr std::chrono::seconds kFirstCopyAnswerBound{5};

struct Options {
    app::AppPaths paths;
    std::optional<std::filesystem::path> autostartEntry;
    std::filesystem::path executable;
    bool simulate = false;
    bool quietSimulator = false;
#ifdef KESTROV_TEST_HOOKS
    std::optional<LabelProbeRequest> labelProbe;
#endif
    bool automation = false;
    std::optional<std::string> dialogAnswer;
    std::optional<std::int32_t> startBattery;
    std::vector<std::string> ownVariables;
};

desktop::TrayIconSource trayIconSource(const std::filesystem::path& executable) {
    return desktop::chooseTrayIcon(executable, std::string(kAppId),
                                   std::filesystem::path(g_get_user_runtime_dir()) / std::string(kAppId));
}

// "announce" with `text` and `urgent`: the page's notices, spoken by the
// screen reader. A shell without it leaves them to the page's live regions.
void addAnnounceCommand(commands::Dispatcher& dispatcher, desktop::GtkShell& shell) {
    dispatcher.add("announce", commands::RunsOn::Main,
                   [&shell](const commands::CommandArgs& args) -> commands::CommandResult {
                       auto text = args.get<std::string>("text");
                       if (!text) return text.error();
                       auto urgent = args.get<bool>("urgent");
                       if (!urgent) return urgent.error();
                       shell.announce(*text, *urgent);
                       return json::Ordered(nullptr);
                   });
}

// A notice names the theme's icon, or the file the tray's copy was written to.
std::string noticeIcon(const std::filesystem::path& executable) {
    desktop::TrayIconSource source = trayIconSource(executable);
    if (source.themeFolder.empty()) return source.name;
    return (std::filesystem::path(source.themeFolder) / (source.name + ".svg")).string();
}

void onShowWindowAction(GSimpleAction*, GVariant*, gpointer shell) {
    static_cast<desktop::GtkShell*>(shell)->showMainWindow();
}

// Everything the first copy owns, in the order it is built.
struct Primary {
    Primary(GtkApplication* gtk, const Options& options)
        : opener(options.ownVariables),
          autostart(options.autostartEntry, options.executable),
          dialogs(runner, options.dialogAnswer),
          views(gtk, runner, opener, options.automation),
          overlay([this]() -> Result<GtkWidget*> {
              auto view = views.createView("overlay", "overlay.html");
              if (!view) return Error{view.error()};
              return GTK_WIDGET(*view);
          }),
          notifications(G_APPLICATION(gtk), runner, noticeIcon(options.executable)),
          remote(G_APPLICATION(gtk), runner),
          app(options.paths, views, runner, linuxWords()),
          shell(gtk, views),
          trayIcon(std::string(kAppId), trayIconSource(options.executable)),
          trayMenu(
              trayIcon, app.settingsStore,
              {.showMainWindow = [this] { shell.showMainWindow(); }, .exit = [this](int status) { quit(status); }}),
          central(makeCentral(options, clock, quietDevice, app.words.gattStatus)),
          deviceLink({app.kestrov, *central, clock, &app.feedback, &updateTransfer, app.words}) {
        app::connectDesktop(
            app, {dialogs, autostart, opener, overlay, threads, keyClicks, notifications, remote,
                  desktop::webKitVersion, [] { return desktop::lookUpKeyboardAccess(); }, desktop::documentsFolder()});
        GSimpleAction* showWindow = g_simple_action_new(desktop::kShowWindowAction, nullptr);
        g_signal_connect(showWindow, "activate", G_CALLBACK(onShowWindowAction), &shell);
        g_action_map_add_action(G_ACTION_MAP(gtk), G_ACTION(showWindow));
        g_object_unref(showWindow);
        tray::addTrayCommands(app.dispatcher, trayPresence, [this](int status) { quit(status); });
        addAnnounceCommand(app.dispatcher, shell);
        views.setDispatcher(app.dispatcher);
        shell.attachTray({[this] { return trayMenu.build(); }, [this](bool ticked) { trayMenu.setKeyClicks(ticked); }});
    }

    // The device link: the simulated Kestrov with --simulate, else BlueZ.
    static std::unique_ptr<ports::GattCentral> makeCentral(const Options& options, Clock& clock,
                                                           std::shared_ptr<sim::SimulatedKestrov>& quietDevice,
                                                           const std::string& statusWord) {
        if (options.simulate && options.quietSimulator) {
            auto quiet = std::make_unique<sim::SimulatedCentral>(clock, statusWord);
            quietDevice = quiet->addDevice("sim:kestrov", "Kestrov (simulated)");
            return quiet;
        }
        if (options.simulate) return sim::makeSimulatedCentral(clock, statusWord, options.startBattery);
        platform::linux_desktop::bluez::CentralOptions bluez;
        bluez.statusWord = statusWord;
        return std::make_unique<platform::linux_desktop::bluez::BluezCentral>(clock, bluez);
    }

    // The quit line is the log's last: records of threads still running go nowhere.
    void quit(int status) {
        log::close();
        shell.exit(status);
    }

    app::SetupSteps setupSteps() {
        app::SetupSteps steps;
        steps.startDeviceLink = [this] { return deviceLink.start(threads); };
        steps.applyKeyClicks = [this](bool on, std::uint32_t chordWindowMs) {
            keyClicks.applyKeyClicks(chordWindowMs, on);
        };
        return steps;
    }

    desktop::GlibTaskRunner runner;
    desktop::GioOpener opener;
    desktop::XdgAutostart autostart;
    desktop::GtkFileDialogs dialogs;
    desktop::WebViews views;
    // The label window and the thread starter outlive the app that uses them.
    desktop::GtkOverlayWindow overlay;
    desktop::NamedThreadStarter threads;
    desktop::GioNotifications notifications;
    desktop::DBusRemoteControl remote;
    app::App app;
    desktop::GtkShell shell;
    desktop::IndicatorTray trayIcon;
    tray::TrayMenu trayMenu;
    tray::TrayPresenceStatus trayPresence{views};
    // Followed once the tray is built: without a desktop that shows it, the
    // window takes its place.
    std::optional<desktop::TrayHostWatch> trayHost;
    SteadyClock clock;
    desktop::LinuxKeyboards keyboards;
    keyclicks::KeyClicks keyClicks{
        {keyboards.source(), keyboards.virtualKeyboard(), clock, &threads}, app.feedback, &app.keyClicksHook};
    // Another user's turn at the seat: their keys are not ours to read.
    // Followed once set-up has logged the start, so its problems come after it.
    std::optional<desktop::LogindSession> session;
    firmware::UpdateTransfer updateTransfer{clock, app.kestrov.updateState()};
    std::shared_ptr<sim::SimulatedKestrov> quietDevice;
    std::unique_ptr<ports::GattCentral> central;
    ble::link::DeviceLink deviceLink;
#ifdef KESTROV_TEST_HOOKS
    std::optional<LabelLatencyProbe> labelProbe;
#endif
};

struct Program;

struct QuitSignal {
    int number;
    const char* name;
    Program* program;
};

struct Program {
    Options options;
    GtkApplication* gtk = nullptr;
    // Never destroyed: the process ends with _Exit, and the threads of the features with it.
    std::unique_ptr<Primary> primary;
    std::optional<std::string> fatal;
    bool failureShown = false;
    bool setUp = false;
    std::optional<desktop::InstanceLock> instanceLock;
    // The session ending, Ctrl+C in a terminal, kill: each quits as the tray's Quit does.
    QuitSignal quitSignals[3] = {{SIGTERM, "SIGTERM", this}, {SIGINT, "SIGINT", this}, {SIGHUP, "SIGHUP", this}};
};

gboolean onQuitSignal(gpointer data) {
    auto& signal = *static_cast<QuitSignal*>(data);
    Program& program = *signal.program;
    if (program.primary) {
        log::closeWith(log::Level::Info, log::target::app, std::string("quit on ") + signal.name);
        program.primary->shell.exit(0);
    } else {
        g_application_quit(G_APPLICATION(program.gtk));
    }
    return G_SOURCE_CONTINUE;
}

// Without a display there is nowhere to show a dialog.
enum class Shown { InADialog, OnStderrOnly };

int fatal(const std::string& cause, Shown shown = Shown::InADialog) {
    // Nowhere else to report that stderr failed.
    (void)std::fprintf(stderr, "error while running %s: %s\n", std::string(kProductName).c_str(), cause.c_str());
    (void)std::fflush(stderr);
    if (shown == Shown::InADialog) desktop::showStartFailure(cause);
    return 1;
}

void onStartup(GApplication* gapp, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    // Only the first copy: a second one, waiting on the bus, ends at once on a signal.
    for (QuitSignal& signal : program.quitSignals) g_unix_signal_add(signal.number, onQuitSignal, &signal);
    if (Status logging =
            log::start(program.options.paths.logFolder, {.noFolder = "neither XDG_STATE_HOME nor HOME is set"});
        !logging) {
        program.fatal = logging.error().message;
        return;
    }
    program.primary = std::make_unique<Primary>(GTK_APPLICATION(gapp), program.options);
}

int startPrimary(Program& program, const std::vector<std::string>& args) {
    Primary& p = *program.primary;
    // Until logind has said whose turn the seat is, it may be another user's.
    p.keyClicks.setSessionActive(false);
    if (Status window = p.shell.createMainWindow(); !window) {
        p.shell.exit(1);
        return fatal(window.error().message);
    }
    if (Status ready = app::setup(p.app, p.shell, p.setupSteps(), args); !ready) {
        p.shell.exit(1);
        return fatal(ready.error().message);
    }
    if (Status served = p.remote.serve(app::remoteHandlers(
            *p.app.statusFeed, p.app.settingsStore, [&p] { p.shell.showMainWindow(); }, [&p] { p.quit(0); }));
        !served)
        log::warn(log::target::app, "can't take commands from the command line: " + served.error().message);
    p.session.emplace(nullptr, [&p](const desktop::SessionState& state) {
        if (state.unknown.empty())
            p.keyClicks.setSessionActive(state.active);
        else
            p.keyClicks.setSessionUnknown(state.unknown);
    });
    p.trayHost.emplace(nullptr, [&p](bool present) {
        p.trayPresence.set({.visible = present});
        p.shell.setTrayVisible(present);
    });
#ifdef KESTROV_TEST_HOOKS
    if (program.options.labelProbe && p.quietDevice) {
        p.labelProbe.emplace(p.quietDevice, p.app.kestrov, p.app.feedback, *program.options.labelProbe, [&p] {
            g_idle_add(
                +[](gpointer data) -> gboolean {
                    static_cast<Primary*>(data)->views.reloadPage("overlay");
                    return G_SOURCE_REMOVE;
                },
                &p);
        });
        p.views.onLabelPainted([&p](const std::string& text) { p.labelProbe->painted(text); });
        p.labelProbe->start();
    }
#endif
    return 0;
}

int onCommandLine(GApplication* gapp, GApplicationCommandLine* commandLine, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    if (program.fatal) {
        // A launch while the reason shows only ends: the user has it in front of them.
        if (std::exchange(program.failureShown, true)) return 1;
        return fatal(*program.fatal);
    }
    if (program.setUp) {
        // A later launch: whatever it asked, the answer is the main window.
        program.primary->shell.showMainWindow();
        return 0;
    }
    program.setUp = true;
    g_application_hold(gapp);
    int argc = 0;
    char** argv = g_application_command_line_get_arguments(commandLine, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    return startPrimary(program, args);
}

std::filesystem::path ownExecutable(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::absolute(argv0, ec) : desktop::installedProgram(self);
}

}  // namespace

int run(int argc, char** argv) {
    // Stopped by the terminal (Ctrl+Z, or reading or writing it from the
    // background), the program would keep the keyboards grabbed; a reader of
    // standard output that went away must not end it either.
    // SIG_IGN for these numbers can't fail.
    for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) (void)std::signal(signal, SIG_IGN);
    auto program = std::make_unique<Program>();
    Options& options = program->options;
    options.paths = {desktop::settingsFile(kAppId), desktop::logFolder(kAppId)};
    if (auto config = desktop::configHome())
        options.autostartEntry = *config / "autostart" / (std::string(kAppId) + ".desktop");
    options.executable = ownExecutable(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == std::string_view("--simulate")) options.simulate = true;
#ifdef KESTROV_TEST_HOOKS
        if (argv[i] == kAutomationArg) options.automation = true;
#endif
    }
    // No thread runs yet; the environment changes only below, before GTK starts.
    // NOLINTBEGIN(concurrency-mt-unsafe)
#ifdef KESTROV_TEST_HOOKS
    if (const char* answer = std::getenv(kDialogAnswerVariable)) options.dialogAnswer = answer;
    options.quietSimulator = std::getenv(kQuietSimulatorVariable) != nullptr;
    if (const char* battery = std::getenv(kStartBatteryVariable)) {
        std::int32_t percent = 0;
        std::string_view text(battery);
        if (std::from_chars(text.data(), text.data() + text.size(), percent).ptr == text.data() + text.size())
            options.startBattery = percent;
    }
    // The probe measures the program at rest: with the quiet simulated Kestrov.
    options.labelProbe = labelProbeRequestFromEnvironment();
    if (options.labelProbe) options.quietSimulator = true;
#endif
    // NOLINTEND(concurrency-mt-unsafe)

    options.ownVariables = desktop::drawWithoutGl();
    for (std::string& name : desktop::runScriptsWithoutJit()) options.ownVariables.push_back(std::move(name));
    // Placing the label window needs the pointer and window positions that
    // only X11 gives; under Wayland the app runs through XWayland.
    gdk_set_allowed_backends("x11");
    // GTK would stop the process with its own words; say it as every other start-up failure does.
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = gdk_get_display_arg_name();
        if (!display) display = std::getenv("DISPLAY");  // NOLINT(concurrency-mt-unsafe): nothing sets it
        return fatal(std::string("can't open the display ") + (display && *display ? display : "(DISPLAY isn't set)"),
                     Shown::OnStderrOnly);
    }
    GtkApplication* gtk = gtk_application_new(std::string(kAppId).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    program->gtk = gtk;
    g_signal_connect(gtk, "startup", G_CALLBACK(onStartup), program.get());
    g_signal_connect(gtk, "command-line", G_CALLBACK(onCommandLine), program.get());
    Result<desktop::InstanceClaim> claim = desktop::claimInstance(
        G_APPLICATION(gtk), std::filesystem::path(g_get_user_runtime_dir()) / std::string(kAppId) / "instance.lock",
        kFirstCopyAnswerBound);
    if (!claim) return fatal(claim.error().message);
    if (claim->copy == desktop::Copy::Unreachable) return 0;
    program->instanceLock = std::move(claim->lock);
    int status = g_application_run(G_APPLICATION(gtk), argc, argv);
    if (program->primary && program->primary->shell.exitStatus()) status = *program->primary->shell.exitStatus();
    // The Bluetooth, simulator, Key clicks, feedback and worker threads may
    // still run. Nothing of ours is in flight on this thread and the log is
    // closed, so end here: no destructor may run under a thread still at work.
    log::close();
    (void)std::fflush(nullptr);  // at worst a line of a test's output is lost
    std::_Exit(status);
}

}  // namespace kc::linux_main
