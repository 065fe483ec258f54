/*
 * Reads the command line once and either answers it on the spot or goes on to the desktop program.
 * Help, version, refusal, firmware check and remote commands each return their own exit status
 * from the switch. Only the Run action leaves it and reaches run().
 */
#include <iostream>

#include "app/command_line.h"
#include "app/setup.h"
#include "firmware/check_command.h"
#include "main/linux/run.h"
#include "platform/linux/shell/dbus_remote_client.h"

namespace {

constexpr kc::app::HelpWords kHelpWords{.autostart =
                                            "start in the tray without showing the window\n"
                                            "                         (how the desktop starts it at log-in)",
                                        .files = "See kestrov-companion(1) for the files it keeps."};

// Flushing first brings out a write error, such as a full disk, in time for the exit status to
// report it.
int print(const std::string& text) {
    std::cout << text << std::flush;
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything starts: no window, no log, no single instance.
    const std::vector<std::string> args(argv, argv + argc);
    // With argc 0 there is no program name to skip, and the range stays empty instead of starting
    // past its end.
    kc::app::Launch launch = kc::app::readCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc});
    switch (launch.action) {
        case kc::app::LaunchAction::ShowHelp: return print(kc::app::helpText(kHelpWords));
        case kc::app::LaunchAction::ShowVersion: return print(kc::app::versionText());
        case kc::app::LaunchAction::Refuse: std::cerr << launch.problem << "\n"; return kc::app::kUsageStatus;
        case kc::app::LaunchAction::CheckFirmware:
            return *kc::firmware::runCheckCommand({std::string(kc::firmware::kCheckFirmwareArg), launch.firmwareFile},
                                                  std::cout, std::cerr,
                                                  kc::firmware::builtInTrust(kc::app::peerOf(args)));
        case kc::app::LaunchAction::Remote: {
            kc::platform::linux_desktop::DBusRemoteClient client;
            return kc::app::runRemote(launch.remote, client, std::cout, std::cerr);
        }
        case kc::app::LaunchAction::Run: break;
    }
    // Gets the arguments unparsed and looks through them again for its own switches, such as
    // --simulate.
    return kc::linux_main::run(argc, argv);
}
