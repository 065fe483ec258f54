/*
 * Calls the service commands by name through a real Dispatcher and checks the answers, the log
 * lines and what reached the system. FakeAutostart and FakeOpener stand in for the system and keep
 * what they were told, so a test can tell a refused request from one that was passed on. The
 * fixture registers the commands in SetUp, and call() flattens a result into ok with compact JSON
 * or error with the reason, which lets a test compare one string.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "common/outside_address.h"
#include "services/service_commands.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace kc::services {
namespace {

using ::testing::ElementsAre;

class FakeAutostart final : public ports::Autostart {
public:
    Result<bool> isEnabled() override { return on; }
    Status enable() override {
        // Returns before on changes, so a refused enable leaves the earlier state in place.
        if (fails) return failure("read-only folder");
        on = true;
        return success();
    }
    Status disable() override {
        on = false;
        return success();
    }
    bool on = false;
    bool fails = false;
};

class FakeOpener final : public ports::Opener {
public:
    Status openUri(const std::string& uri) override {
        opened.push_back(uri);
        return success();
    }
    Status openFolder(const std::filesystem::path& folder) override {
        // Noted before the folder is checked, so an empty opened list proves that no folder was
        // asked for at all.
        opened.push_back("folder " + folder.string());
        // Makes the order visible: a command that opened the log folder before creating it would
        // get this failure.
        if (!std::filesystem::is_directory(folder)) return failure("no such folder");
        return success();
    }
    std::vector<std::string> opened;
};

class ServiceCommandsTest : public ::testing::Test {
protected:
    // The commands have to work on these very fakes, since tests set autostart.fails and read
    // opener.opened afterwards. The log folder is only named here and doesn't exist yet.
    void SetUp() override { addServiceCommands(dispatcher, {autostart, opener, dir / "state/logs"}); }
    std::string call(const std::string& name, std::string_view args = "{}") {
        commands::CommandResult result = dispatcher.call(name, args);
        return result ? "ok " + json::compact(*result) : "error " + result.error();
    }

    testing::TempDir dir;
    // Must stay above dispatcher, which is built from it: members are constructed in this order
    // and destroyed in reverse.
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher{runner};
    FakeAutostart autostart;
    FakeOpener opener;
};

TEST_F(ServiceCommandsTest, Autostart) {
    EXPECT_EQ(call("autostart:is_enabled"), "ok false");
    EXPECT_EQ(call("autostart:enable"), "ok null");
    EXPECT_EQ(call("autostart:is_enabled"), "ok true");
    EXPECT_EQ(call("autostart:disable"), "ok null");
    EXPECT_EQ(call("autostart:is_enabled"), "ok false");
    autostart.fails = true;
    EXPECT_EQ(call("autostart:enable"), "error read-only folder");
}

// Each address is tried on openerAllows and through the command, so the two can't drift apart. In
// a mailto: address subject and body pass, and SUBJECT does too. %61 is an encoded a, so %61ttach
// spells attach and is refused, and so is the empty part after a trailing &. The same attach on an
// https: address passes.
TEST_F(ServiceCommandsTest, OpenerAllowsWebMailAndTelephoneOnly) {
    struct Case {
        std::string url;
        bool allowed;
    } cases[] = {
        {"https://kestrov.example/manual", true},
        {"HTTP://kestrov.example", true},
        {"mailto:support@kestrov.example", true},
        {"tel:+441234567", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"kestrov://app/index.html", false},
        {"/usr/bin/xterm", false},
        {"https:evil", false},
        {"https://x.example/\n--help", false},
        {"", false},
        // A mail program takes more than the address from a mailto: link.
        {"mailto:support@kestrov.example?subject=Kestrov&body=Hello%20there", true},
        {"mailto:support@kestrov.example?SUBJECT=a", true},
        {"mailto:support@kestrov.example?attach=/home/u/.ssh/id_rsa", false},
        {"mailto:support@kestrov.example?subject=a&attachment=file:///etc/passwd", false},
        {"mailto:support@kestrov.example?%61ttach=x", false},
        {"mailto:support@kestrov.example?cc=other@example.org", false},
        {"mailto:support@kestrov.example?subject=a&", false},
        {"MAILTO:support@kestrov.example?x-attach=1", false},
        {"https://kestrov.example/?attach=1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openerAllows(c.url), c.allowed) << c.url;
        // Built by the JSON writer because one address holds a line break, which must be escaped
        // inside a JSON string.
        std::string args = json::compact(json::Ordered{{"url", c.url}});
        EXPECT_EQ(call("opener:open_url", args).starts_with("ok null"), c.allowed) << c.url;
    }
    EXPECT_THAT(
        opener.opened,
        ElementsAre("https://kestrov.example/manual", "HTTP://kestrov.example", "mailto:support@kestrov.example",
                    "tel:+441234567", "mailto:support@kestrov.example?subject=Kestrov&body=Hello%20there",
                    "mailto:support@kestrov.example?SUBJECT=a", "https://kestrov.example/?attach=1"));
}

TEST_F(ServiceCommandsTest, OpenerArguments) {
    EXPECT_EQ(call("opener:open_url", "{}"), "error command opener:open_url missing required key url");
    // rfind from position 0 tests the beginning only; the wording after the colon is left open.
    EXPECT_EQ(
        call("opener:open_url", R"({"url": 5})").rfind("error invalid args `url` for command `opener:open_url`: ", 0),
        0u);
    EXPECT_EQ(call("opener:open_url", R"({"url": "https://a.example", "with": null})"), "ok null");
    EXPECT_EQ(call("opener:open_url", R"({"url": "https://a.example", "with": "/bin/sh"})"),
              "error Opening an address with a chosen program isn't allowed.");
    // Of the four calls only the one whose with is null got through: a null counts as not given.
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(ServiceCommandsTest, VersionAndPageLog) {
    EXPECT_EQ(call("app:version"), "ok \"1.0.0\"");
    testing::LogCapture log;
    EXPECT_EQ(call("log:log", R"({"level":"error","message":"reading the settings failed: x"})"), "ok null");
    EXPECT_EQ(call("log:log", R"({"level":"warn","message":"w","location":"App.vue:3"})"), "ok null");
    EXPECT_EQ(call("log:log", R"({"level":"info","message":"start with Windows: on"})"), "ok null");
    EXPECT_EQ(call("log:log", R"({"level":"debug","message":"d"})"), "ok null");
    EXPECT_EQ(call("log:log", R"({"level":"trace","message":"t"})"), "ok null");
    // In the raw string, \n is a JSON escape, so the parsed message holds a real line break. The
    // log has to write it as a backslash and an n, or the rest would stand as an ERROR line of its
    // own.
    EXPECT_EQ(
        call("log:log", R"({"level":"info","message":"x\n[2025-01-01][00:00:00][ERROR][kestrov_companion_lib] y"})"),
        "ok null");
    EXPECT_EQ(call("log:log", R"({"level":"loud","message":"l"})"),
              "error invalid args `level` for command `log:log`: unknown level \"loud\"");
    EXPECT_EQ(call("log:log", R"({"level":"info"})"), "error command log:log missing required key message");
    // Eight calls leave four lines: debug and trace are answered with ok null but don't show here,
    // and the two refused calls log nothing.
    EXPECT_THAT(log.lines(), ElementsAre("[ERROR][kestrov_companion_lib::page] reading the settings failed: x",
                                         "[WARN][kestrov_companion_lib::page] w (at App.vue:3)",
                                         "[INFO][kestrov_companion_lib::page] start with Windows: on",
                                         "[INFO][kestrov_companion_lib::page] x\\n[2025-01-01][00:00:00][ERROR]"
                                         "[kestrov_companion_lib] y"));
}

// A page's 100 MB message or bad value must not become a line of that size,
// nor come back whole in the answer.
TEST_F(ServiceCommandsTest, LongTextsFromThePageAreCutInTheLogAndInAnswers) {
    const std::string huge(2'000'000, 'v');
    testing::LogCapture log;
    EXPECT_EQ(call("log:log", R"({"level":"info","message":")" + huge + R"("})"), "ok null");
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    EXPECT_LT(line.size(), 4200u);
    // 4096 bytes are kept, so 2,000,000 - 4096 = 1,995,904 are reported as cut. The ellipsis is
    // written both as an escape and as the character, because a compiler may encode the two
    // differently.
    EXPECT_TRUE(line.ends_with("v\u2026 (" + std::to_string(huge.size() - 4096) + " more bytes)") ||
                line.ends_with("v… (" + std::to_string(huge.size() - 4096) + " more bytes)"))
        << line.substr(line.size() - 60);

    struct Case {
        std::string name;
        std::string args;
        std::string starts;
    };
    // A level or command name is quoted up to 1024 bytes, fewer than the log keeps, with 2,000,000
    // - 1024 = 1,998,976 reported as cut.
    const std::string echoed = std::string(1024, 'v') + "… (" + std::to_string(huge.size() - 1024) + " more bytes)";
    // The long text arrives in four places: the address, the level, a number of 2,000,001 digits
    // and the command name itself.
    for (const Case& c : std::vector<Case>{
             {"opener:open_url", R"({"url":"javascript:)" + huge + R"("})",
              "error Only web, mail and telephone addresses can be opened: javascript:"},
             {"log:log", R"({"level":")" + huge + R"(","message":"m"})",
              "error invalid args `level` for command `log:log`: unknown level \"" + echoed + "\""},
             {"log:log", R"({"level":"info","message":1)" + std::string(huge.size(), '0') + "}",
              "error invalid args `message` for command `log:log`: invalid type: integer `1"},
             {huge, "{}", "error Command " + echoed + " not found"},
         }) {
        std::string answer = call(c.name, c.args);
        EXPECT_TRUE(answer.starts_with(c.starts)) << c.name.substr(0, 20) << ": " << answer.substr(0, 200);
        // Room for the 1024 quoted bytes and the sentence around them.
        EXPECT_LT(answer.size(), 1300u) << c.name.substr(0, 20);
    }
}

TEST_F(ServiceCommandsTest, OpenLogFolderCreatesItFirst) {
    EXPECT_EQ(call("open_log_folder"), "ok null");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "state/logs"));
#ifndef _WIN32
    // As private as the log makes them: the log holds what the user said to the device.
    for (const char* made : {"state", "state/logs"})
        EXPECT_EQ(std::filesystem::status(dir / made).permissions() & std::filesystem::perms::mask,
                  std::filesystem::perms::owner_all)
            << made;
#endif
    EXPECT_THAT(opener.opened, ElementsAre("folder " + (dir / "state/logs").string()));
}

TEST_F(ServiceCommandsTest, OpenLogFolderReportsTheSystemsReason) {
    commands::Dispatcher blocked(runner);
    // A plain file named state makes it impossible to create state/logs under it. The temporary
    // stream closes at the end of this statement, so the file is in place before the call.
    std::ofstream(dir / "state") << "a file where the folder should be";
    addServiceCommands(blocked, {autostart, opener, dir / "state/logs"});
    commands::CommandResult result = blocked.call("open_log_folder");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not a directory");
    EXPECT_TRUE(opener.opened.empty());
}

}  // namespace
}  // namespace kc::services
