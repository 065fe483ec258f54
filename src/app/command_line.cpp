/*
 * Turns the argument list into one Launch value and holds the texts for help and version; nothing
 * is printed or started here. If the first argument names a command for the running copy, a
 * separate reader takes over the whole list; otherwise the options are walked from left to right.
 * Each reader returns at once on help or on an argument it can't accept, so a refusal carries just
 * the first problem.
 */
#include "app/command_line.h"

#include <string_view>

#include "common/product.h"

namespace kc::app {

namespace {

constexpr std::string_view kProgram = "kestrov-companion";
constexpr std::string_view kCheckFirmware = "--check-firmware";
// Switches that only change how the app runs. "--automation" lets the
// end-to-end tests drive the pages and is left out of the help.
constexpr std::string_view kRunSwitches[] = {kAutostartArg, kSimulateArg, "--automation"};

// The program name goes in front and the pointer to the help behind, so callers pass only the bare
// problem, without a full stop or line break.
Launch refuse(const std::string& problem) {
    return {LaunchAction::Refuse, "", std::string(kProgram) + ": " + problem + " (see --help)", {}};
}

// Arguments are shown as typed, but never spread over more than one line.
std::string shown(std::string_view arg) {
    std::string text;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, compare
    // below 0x20, and turn every non-ASCII letter into question marks.
    for (char c : arg) text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return "'" + text + "'";
}

// Expects a non-empty list whose first entry is one of the four command names; any name not tested
// for here is read as status. "next" ends up at the first argument the command didn't use.
Launch remoteCommand(const std::vector<std::string>& args) {
    Launch launch{LaunchAction::Remote, "", "", {}};
    RemoteRequest& request = launch.remote;
    const std::string& command = args.front();
    std::size_t next = 1;
    if (command == "show") {
        request.kind = RemoteRequest::Kind::Show;
    } else if (command == "quit") {
        request.kind = RemoteRequest::Kind::Quit;
    } else if (command == "key-clicks") {
        request.kind = RemoteRequest::Kind::KeyClicks;
        // The size test comes first because args[1] exists only when a second argument was given.
        if (args.size() < 2 || (args[1] != "on" && args[1] != "off")) return refuse("key-clicks needs on or off");
        request.on = args[1] == "on";
        next = 2;
    } else {
        for (; next < args.size(); ++next) {
            if (args[next] == "--json") {
                request.json = true;
            } else if (args[next] == "--watch") {
                request.watch = true;
            } else {
                break;
            }
        }
    }
    // Every path in the body returns, so the first leftover argument decides. With "status --json
    // extra", next is 2 and "extra" is refused as unexpected.
    for (std::size_t i = next; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") return {LaunchAction::ShowHelp, "", "", {}};
        if (args[i].starts_with("-")) return refuse("unknown option " + shown(args[i]) + " for " + command);
        return refuse("unexpected argument " + shown(args[i]) + " for " + command);
    }
    return launch;
}

}  // namespace

Launch readCommandLine(const std::vector<std::string>& args) {
    if (!args.empty()) {
        // Only the first place counts: in "--simulate show" the word "show" reaches the option
        // loop below and is refused.
        for (std::string_view command : {"status", "key-clicks", "show", "quit"})
            if (args.front() == command) return remoteCommand(args);
    }
    Launch launch;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") return {LaunchAction::ShowHelp, "", "", {}};
        if (arg == "--version") return {LaunchAction::ShowVersion, "", "", {}};
        if (arg == kCheckFirmware) {
            if (i + 1 == args.size()) return refuse(std::string(kCheckFirmware) + " needs a firmware file");
            // The increment consumes the file name, so it isn't read as an option whatever it
            // looks like. Reading goes on afterwards: a later --help or wrong option still
            // replaces this result, and a second --check-firmware overrides the first.
            launch = {LaunchAction::CheckFirmware, args[++i], "", {}};
            continue;
        }
        // Run switches are accepted without leaving a trace in the Launch, so code that acts on
        // them has to look through the arguments itself.
        bool known = false;
        for (std::string_view name : kRunSwitches) known = known || arg == name;
        if (known) continue;
        if (arg.starts_with("-")) return refuse("unknown option " + shown(arg));
        return refuse("unexpected argument " + shown(arg));
    }
    return launch;
}

std::string helpText(const HelpWords& words) {
    return "Usage: kestrov-companion [OPTION]...\n"
           "  or:  kestrov-companion COMMAND\n"
           "The desktop companion of the Kestrov, a head-worn Bluetooth LE pointing device.\n"
           "One copy runs per user: starting it again shows the running copy's window.\n"
           "\n"
           "Commands for the running copy:\n"
           "  status [--json] [--watch]  print Kestrov's state, as lines or one JSON\n"
           "                         object; --watch prints again at every change\n"
           "  key-clicks on|off      switch Key clicks on or off\n"
           "  show                   show the window\n"
           "  quit                   quit the running copy\n"
           "\n"
           "Options:\n"
           "  --autostart            " +
           std::string(words.autostart) +
           "\n"
           "  --simulate             talk to the simulated Kestrov instead of Bluetooth\n"
           "  --check-firmware FILE  check a firmware file as an install would, print\n"
           "                         its version, build time, size and SHA-256, and exit\n"
           "  -h, --help             show this help and exit\n"
           "  --version              show the version and exit\n"
           "\n"
           "Exit status: 0 when all went well, 1 when the app could not start or the\n"
           "firmware file was refused, 2 when the command line is wrong, 3 when a\n"
           "command finds no running copy.\n" +
           std::string(words.files) + "\n";
}

std::string versionText() { return std::string(kProductName) + " " + std::string(kVersion) + "\n"; }

}  // namespace kc::app
