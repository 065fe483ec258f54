#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/setup.h"
#include "firmware/check_command.h"
#include "main/windows/run.h"
#include "platform/windows/shell/pipe_remote_client.h"

namespace {

int print(const std::string& text) {
    std::cout << text << std::flush;
    return std::cout ? 0 : 1;
}

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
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
    kc::app::Launch launch = kc::app::readCommandLine({args.begin() + (argc > 0 ? 1 : 0), args.end()});
    switch (launch.action) {
        case kc::app::LaunchAction::ShowHelp: return print(kc::app::helpText());
        case kc::app::LaunchAction::ShowVersion: return print(kc::app::versionText());
        case kc::app::LaunchAction::Refuse: std::cerr << launch.problem << "\n"; return kc::app::kUsageStatus;
        case kc::app::LaunchAction::CheckFirmware:
            return *kc::firmware::runCheckCommand({std::string(kc::firmware::kCheckFirmwareArg), launch.firmwareFile},
                                                  std::cout, std::cerr,
                                                  kc::firmware::builtInTrust(kc::app::peerOf(args)));
        case kc::app::LaunchAction::Remote: {
            kc::platform::windows_desktop::PipeRemoteClient client;
            return kc::app::runRemote(launch.remote, client, std::cout, std::cerr);
        }
        case kc::app::LaunchAction::Run: break;
    }
    return kc::windows_main::run(args);
}
