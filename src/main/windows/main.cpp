/*
 * Turns the command line into UTF-8, lets readCommandLine choose an action, and either answers it
 * here or goes on to run(). An answer goes through a CommandLineOutput and ends in an exit status
 * for the calling program. A normal run gets the full argument list, program path included.
 */
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/setup.h"
#include "firmware/check_command.h"
#include "main/windows/console.h"
#include "main/windows/run.h"
#include "platform/windows/shell/pipe_remote_client.h"

namespace {

constexpr kc::app::HelpWords kHelpWords{.autostart =
                                            "start in the notification area without the window\n"
                                            "                         (how Windows starts it at sign-in)",
                                        .files =
                                            "The settings are in %APPDATA%\\com.kestrov.Companion, the log in\n"
                                            "%LOCALAPPDATA%\\com.kestrov.Companion\\logs."};

// The flush is what writes the text; if it fails, the stream goes bad and the status is 1.
int print(std::ostream& out, const std::string& text) {
    out << text << std::flush;
    return out ? 0 : 1;
}

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the closing null: "abc" gives 4 and a string of 3. A size of 1 is an empty
    // text and 0 a failed conversion; both return an empty string.
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Answered before anything starts: no window, no log, no single instance.
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(utf8(argv[i]));
    // Leaves out the program's path; with argc 0 there is none to skip.
    kc::app::Launch launch = kc::app::readCommandLine({args.begin() + (argc > 0 ? 1 : 0), args.end()});
    if (launch.action != kc::app::LaunchAction::Run) {
        // Made only for an answer, so a normal run doesn't attach to the starting program's
        // console here.
        kc::windows_main::CommandLineOutput output;
        switch (launch.action) {
            case kc::app::LaunchAction::ShowHelp: return print(output.out(), kc::app::helpText(kHelpWords));
            case kc::app::LaunchAction::ShowVersion: return print(output.out(), kc::app::versionText());
            case kc::app::LaunchAction::Refuse:
                (void)print(output.err(), launch.problem + "\n");
                // The usage status stands even if the message couldn't be written.
                return kc::app::kUsageStatus;
            case kc::app::LaunchAction::CheckFirmware: {
                const int status = *kc::firmware::runCheckCommand(
                    {std::string(kc::firmware::kCheckFirmwareArg), launch.firmwareFile}, output.out(), output.err(),
                    kc::firmware::builtInTrust(kc::app::peerOf(args)));
                // HandleBuffer writes nothing before a flush; the status stays the check's own
                // even if this one fails.
                output.out() << std::flush;
                output.err() << std::flush;
                return status;
            }
            case kc::app::LaunchAction::Remote: {
                kc::platform::windows_desktop::PipeRemoteClient client;
                const int status = kc::app::runRemote(launch.remote, client, output.out(), output.err());
                output.err() << std::flush;
                return status;
            }
            case kc::app::LaunchAction::Run: break;
        }
    }
    return kc::windows_main::run(args);
}
