/*
 * Feeds argument lists to readCommandLine and checks the Launch it returns, then checks the help
 * and version texts. The lists hold plain strings without the program name, so the tables need no
 * process or argv. The first table covers accepted options plus one refusal, the second the exact
 * wording of refusals. The tests share no state and can run in any order.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kc::app {
namespace {

TEST(CommandLine, ReadsEachOption) {
    struct Case {
        std::vector<std::string> args;
        LaunchAction action;
        // Stays empty unless the action is CheckFirmware. When --check-firmware x is followed by
        // --help, the later option changes the action and the file x is not reported either.
        std::string firmwareFile;
    } cases[] = {
        {{}, LaunchAction::Run, ""},
        {{"--autostart"}, LaunchAction::Run, ""},
        {{"--simulate", "--autostart"}, LaunchAction::Run, ""},
        {{"--automation", "--simulate"}, LaunchAction::Run, ""},
        {{"--help"}, LaunchAction::ShowHelp, ""},
        {{"-h"}, LaunchAction::ShowHelp, ""},
        {{"--version"}, LaunchAction::ShowVersion, ""},
        {{"--check-firmware", "image.kfw"}, LaunchAction::CheckFirmware, "image.kfw"},
        // The file is whatever follows, even when it looks like an option.
        {{"--check-firmware", "--version"}, LaunchAction::CheckFirmware, "--version"},
        {{"--simulate", "--check-firmware", "a b.kfw"}, LaunchAction::CheckFirmware, "a b.kfw"},
        // The first option that ends the program wins.
        {{"--help", "--bogus"}, LaunchAction::ShowHelp, ""},
        {{"--version", "--help"}, LaunchAction::ShowVersion, ""},
        {{"--check-firmware", "x", "--help"}, LaunchAction::ShowHelp, ""},
        {{"--bogus", "--help"}, LaunchAction::Refuse, ""},
    };
    for (const auto& c : cases) {
        Launch launch = readCommandLine(c.args);
        // An empty list has no front(), so it gets a label of its own for failure messages.
        std::string shown = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(launch.action, c.action) << shown;
        EXPECT_EQ(launch.firmwareFile, c.firmwareFile) << shown;
    }
}

TEST(CommandLine, RefusesWhatItDoesNotKnowInOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"--frobnicate"}, "kestrov-companion: unknown option '--frobnicate' (see --help)"},
        // Only the exact spelling starts in the tray.
        {{"--Autostart"}, "kestrov-companion: unknown option '--Autostart' (see --help)"},
        {{"--autostart=1"}, "kestrov-companion: unknown option '--autostart=1' (see --help)"},
        {{"--autostar"}, "kestrov-companion: unknown option '--autostar' (see --help)"},
        {{"-x"}, "kestrov-companion: unknown option '-x' (see --help)"},
        {{"--help=all"}, "kestrov-companion: unknown option '--help=all' (see --help)"},
        {{"file.kfw"}, "kestrov-companion: unexpected argument 'file.kfw' (see --help)"},
        {{" --autostart"}, "kestrov-companion: unexpected argument ' --autostart' (see --help)"},
        {{"--simulate", "--check-firmware"}, "kestrov-companion: --check-firmware needs a firmware file (see --help)"},
        {{"--bad\noption\x1b[2J"}, "kestrov-companion: unknown option '--bad?option?[2J' (see --help)"},
    };
    for (const auto& c : cases) {
        Launch launch = readCommandLine(c.args);
        // back() needs a non-empty list, which holds for the cases above; a new case with no
        // arguments would break it.
        EXPECT_EQ(launch.action, LaunchAction::Refuse) << c.args.back();
        EXPECT_EQ(launch.problem, c.problem);
        // Control characters from the argument come out as question marks, so the newline and the
        // escape in the last case can neither split the line nor steer a terminal.
        EXPECT_EQ(launch.problem.find('\n'), std::string::npos);
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionIsTheProducts) {
    std::string help = helpText({.autostart = "start quietly", .files = "Files: here."});
    for (const char* option : {"--autostart", "--simulate", "--check-firmware FILE", "--help", "--version",
                               "status [--json] [--watch]", "key-clicks on|off", "show", "quit"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The reader accepts --automation, as the first table shows, but the help leaves it out.
    EXPECT_EQ(help.find("--automation"), std::string::npos);
    EXPECT_NE(help.find("  --autostart            start quietly\n"), std::string::npos);
    // The files text closes the help, with a newline added after it.
    EXPECT_TRUE(help.ends_with("3 when a\ncommand finds no running copy.\nFiles: here.\n"));
    EXPECT_EQ(versionText(), "Kestrov Companion 1.0.0\n");
}

}  // namespace
}  // namespace kc::app
