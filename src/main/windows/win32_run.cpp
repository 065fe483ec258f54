// The program on a Windows desktop: one copy per user logon. The first copy
// builds everything; a later launch only hands its command line over and exits.
#include <windows.h>
// after windows.h
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/desktop_wiring.h"
#include "app/setup.h"
#include "ble/link/device_link.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/product.h"
#include "firmware/update_transfer.h"
#include "keyclicks/key_clicks.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "main/windows/console.h"
#include "main/windows/run.h"
#include "platform/windows/ble/windows_central.h"
#include "platform/windows/ble/winrt_le.h"
#include "platform/windows/keyboard/windows_keyboards.h"
#include "platform/windows/known_folders.h"
#include "platform/windows/overlay/win32_overlay_window.h"
#include "platform/windows/shell/file_dialogs.h"
#include "platform/windows/shell/pipe_remote_control.h"
#include "platform/windows/shell/run_key_autostart.h"
#include "platform/windows/shell/shell_opener.h"
#include "platform/windows/shell/single_instance.h"
#include "platform/windows/shell/tray_balloon_notices.h"
#include "platform/windows/shell/win32_shell.h"
#include "platform/windows/shell/win32_task_runner.h"
#include "platform/windows/shell/win32_tray_icon.h"
#include "platform/windows/webview/main_window_page.h"
#include "platform/windows/webview/page_views.h"
#include "platform/windows/webview/runtime_notice.h"
#include "platform/windows/webview/webview2_loader.h"
#include "platform/windows/webview/webview2_windows.h"
#include "platform/windows/wide_text.h"
#include "sim/simulated_central.h"
#include "tray/tray_menu.h"
#include "tray/tray_presence.h"

namespace kc::windows_main {

namespace {

namespace desktop = platform::windows_desktop;

#ifdef KESTROV_TEST_HOOKS
// Notices go to the log instead of message boxes; for the tests under wine, where nobody answers them.
constexpr const wchar_t* kNoMessageBoxesVariable = L"KESTROV_TEST_NO_MESSAGE_BOXES";
// The simulated Kestrov's battery at start, in percent; for the battery notices.
constexpr const wchar_t* kStartBatteryVariable = L"KESTROV_TEST_BATTERY";
// How long a Bluetooth LE call may take, in milliseconds; for an operation Windows never finishes.
constexpr const wchar_t* kBleCallLimitVariable = L"KESTROV_TEST_BLE_CALL_LIMIT_MS";

std::optional<long> numberVariable(const wchar_t* name) {
    wchar_t text[16]{};
    if (GetEnvironmentVariableW(name, text, std::size(text)) == 0) return std::nullopt;
    wchar_t* end = nullptr;
    long number = std::wcstol(text, &end, 10);
    if (!end || *end != L'\0' || end == text) return std::nullopt;
    return number;
}
#endif

struct Options {
    app::AppPaths paths;
    std::filesystem::path executable;
    std::filesystem::path webViewData;
    bool simulate = false;
    bool onlyLogNotices = false;
    std::optional<std::int32_t> startBattery;
    std::optional<Duration> bleCallLimit;
};

// Everything the first copy owns, in the order it is built.
struct Primary {
    explicit Primary(const Options& options)
        : autostart(std::string(kAppId), options.executable),
          webViews(pages, options.executable.parent_path(), options.webViewData),
          notice(options.onlyLogNotices),
          app(options.paths, pages, runner),
          shell({[this] { return trayMenu.build(); }, [this](bool ticked) { trayMenu.setKeyClicks(ticked); }}),
          trayMenu(
              trayIcon, app.settingsStore,
              {.showMainWindow = [this] { shell.showMainWindow(); }, .exit = [this](int status) { quit(status); }}),
          central(makeCentral(options, clock)),
          deviceLink({app.kestrov, *central, clock, &app.feedback, &updateTransfer, app.words}) {
        // A keyboard hook needs no step on Windows.
        app::connectDesktop(
            app, {dialogs, autostart, opener, overlay, threads, keyClicks, notices, remote,
                  [folder = options.executable.parent_path()] { return desktop::runtimeVersionOrUnknown(folder); },
                  [] { return ports::KeyboardAccess{}; }, std::nullopt});
        pages.setDispatcher(app.dispatcher);
        webViews.onBroken([this] { notice.show(); });
        shell.setContent({.beforeShow = [this] { return mainPage.beforeShow(); },
                          .focused = [this] { webViews.focus("main"); },
                          .themed = [this](ports::WindowTheme theme) { webViews.setColorScheme(theme); }});
        // Windows always shows the notification area.
        tray::addTrayCommands(app.dispatcher, trayPresence, [this](int status) { quit(status); });
    }

    desktop::OverlayContent overlayPage() {
        if (!desktop::WebView2Windows::builtIn()) return {};
        return [this](HWND window) {
            return webViews.createView("overlay", "overlay.html", window,
                                       {.transparent = true, .restsWhileEmpty = true});
        };
    }

    static std::unique_ptr<ports::GattCentral> makeCentral(const Options& options, Clock& clock) {
        if (options.simulate) return sim::makeSimulatedCentral(clock, SystemWords{}.gattStatus, options.startBattery);
#ifdef KESTROV_WINRT_BLE
        desktop::ble::CentralOptions central;
        if (options.bleCallLimit) central.callLimit = *options.bleCallLimit;
        return std::make_unique<desktop::ble::WindowsCentral>(desktop::ble::winrtLeSystem(), clock, central);
#else
        return std::make_unique<ports::NoGattCentral>("Connecting to Kestrov isn't supported on this system yet.");
#endif
    }

    // The quit line is the log's last: records of threads still running go nowhere.
    // The process ends without destructors, so the icon goes by hand.
    void quit(int status) {
        log::close();
        overlay.close();
        trayIcon.remove();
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

    desktop::Win32TaskRunner runner;
    desktop::ShellOpener opener;
    desktop::RunKeyAutostart autostart;
    desktop::CommonFileDialogs dialogs;
    // Events reach the pages that exist; the label window shows its page.
    desktop::PageViews pages{runner, opener};
    desktop::WebView2Windows webViews;
    desktop::RuntimeNotice notice;
    desktop::MainWindowPage mainPage{webViews, notice};
    // The label view gives back what memory it can while it shows nothing.
    desktop::Win32OverlayWindow overlay{GetModuleHandleW(nullptr), overlayPage(),
                                        [this](bool any) { webViews.setShowing("overlay", any); }};
    ports::PlainThreadStarter threads;
    app::App app;
    desktop::Win32Shell shell;
    desktop::Win32TrayIcon trayIcon{GetModuleHandleW(nullptr)};
    desktop::TrayBalloonNotices notices{trayIcon, runner};
    desktop::PipeRemoteControl remote{runner};
    tray::TrayMenu trayMenu;
    tray::TrayPresenceStatus trayPresence{pages};
    SteadyClock clock;
    desktop::WindowsKeyboards keyboards{clock};
    keyclicks::KeyClicks keyClicks{
        {keyboards.source(), keyboards.virtualKeyboard(), clock, &threads}, app.feedback, &app.keyClicksHook};
    firmware::UpdateTransfer updateTransfer{clock, app.kestrov.updateState()};
    std::unique_ptr<ports::GattCentral> central;
    ble::link::DeviceLink deviceLink;
};

int fatal(const std::string& cause, bool onlyLogNotices) {
    const std::string text = "error while running " + std::string(kProductName) + ": " + cause;
    // Started without a console (Explorer, the Start menu, sign-in), the user sees only a message box.
    if (!hasStandardError() && !onlyLogNotices) {
        (void)MessageBoxW(nullptr, desktop::wideText(text).c_str(), desktop::wideText(kProductName).c_str(),
                          MB_OK | MB_ICONERROR);
        return 1;
    }
    // Nowhere else to report that stderr failed.
    (void)std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

std::filesystem::path ownExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

std::string workingFolder() {
    std::error_code ec;
    return pathText(std::filesystem::current_path(ec));
}

}  // namespace

int run(const std::vector<std::string>& args) {
    // Pointer and window positions in physical pixels on every monitor, as the label's placement needs.
    (void)SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);  // older systems: scaled
    Options options;
    options.paths = {desktop::settingsFile(kAppId), desktop::logFolder(kAppId)};
    options.executable = ownExecutable();
    options.webViewData = desktop::webViewDataFolder(kAppId).value_or(std::filesystem::path());
#ifdef KESTROV_TEST_HOOKS
    options.onlyLogNotices = GetEnvironmentVariableW(kNoMessageBoxesVariable, nullptr, 0) > 0;
    if (auto percent = numberVariable(kStartBatteryVariable))
        options.startBattery = static_cast<std::int32_t>(*percent);
    if (auto limit = numberVariable(kBleCallLimitVariable); limit && *limit > 0)
        options.bleCallLimit = std::chrono::milliseconds(*limit);
#endif
    for (const std::string& arg : args)
        if (arg == "--simulate") options.simulate = true;

    // The first copy's answer to a later launch: its main window, whatever was asked.
    Primary* primary = nullptr;
    auto instance = desktop::SingleInstance::claim(std::string(kAppId), [&primary](const desktop::HandOver&) {
        if (primary) primary->shell.showMainWindow();
    });
    if (!instance) return fatal(instance.error().message, options.onlyLogNotices);
    if (instance->copy() == desktop::SingleInstance::Copy::Second) {
        // A first copy that can't be reached ends this one all the same.
        (void)instance->handOver({workingFolder(), args});
        return 0;
    }

    // Standard output goes somewhere only when the program was given one (a console's redirection, a pipe).
    if (Status logging = log::start(options.paths.logFolder,
                                    {.noFolder = "Windows names no local application data folder for this user",
                                     .standardOutput = hasStandardOutput()});
        !logging)
        return fatal(logging.error().message, options.onlyLogNotices);
    // Never destroyed: the process ends with the loop, and the threads of the features with it.
    auto owned = std::make_unique<Primary>(options);
    primary = owned.get();
    // The web views live in this thread's single-threaded apartment.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // on failure the views report their own
    if (Status window = primary->shell.createMainWindow(); !window)
        return fatal(window.error().message, options.onlyLogNotices);
    primary->mainPage.prepare(primary->shell.mainWindow());
    if (Status ready = app::setup(primary->app, primary->shell, primary->setupSteps(), args); !ready)
        return fatal(ready.error().message, options.onlyLogNotices);
    if (Status served = primary->remote.serve(app::remoteHandlers(
            *primary->app.statusFeed, primary->app.settingsStore, [primary] { primary->shell.showMainWindow(); },
            [primary] { primary->quit(0); }));
        !served)
        log::warn(log::target::app, "can't take commands from the command line: " + served.error().message);
    int status = primary->shell.runMessageLoop();
    (void)owned.release();       // the features' threads may still hold on to it
    (void)std::fflush(nullptr);  // nothing left to tell if it fails
    std::_Exit(status);
}

}  // namespace kc::windows_main
