#pragma once
// What the command line asks for, read before anything starts, so that help,
// the version and a wrong option never open a window, touch the log or reach
// a running copy.
#include <string>
#include <string_view>
#include <vector>

#include "app/remote_command.h"

namespace kc::app {

enum class LaunchAction { Run, ShowHelp, ShowVersion, CheckFirmware, Remote, Refuse };

struct Launch {
    LaunchAction action = LaunchAction::Run;
    std::string firmwareFile;  // with CheckFirmware
    std::string problem;       // with Refuse: one line, no newline
    RemoteRequest remote;      // with Remote
};

// The exit status of a wrong command line.
inline constexpr int kUsageStatus = 2;

// Reads the arguments after the program name, in order; the first one that
// ends the program (help, version, a wrong option) decides. A first argument
// that names a command for the running copy takes the rest as its own.
Launch readCommandLine(const std::vector<std::string>& args);

// What the help says in each desktop's own words.
struct HelpWords {
    // The description of --autostart, its later lines indented by 25 spaces.
    std::string_view autostart;
    // Where to read about the files the app keeps; one or more whole lines.
    std::string_view files;
};

std::string helpText(const HelpWords& words);
std::string versionText();

}  // namespace kc::app
