/*
 * Pins down how a page's JSON text becomes a command call and how answers and events are written
 * back. Most tests feed raw text to parseCall and tell three outcomes apart: no call at all, a
 * call that carries a refusal to answer with, and a plain call ready to run. Two tests go on into
 * a Dispatcher with an inline runner, so a command's effect can be checked right after the call.
 * The rest cover which window may use which command and the form of the messages sent to the page.
 */
#include <gtest/gtest.h>

#include "bridge/bridge_protocol.h"
#include "bridge/page_calls.h"
#include "commands/dispatcher.h"
#include "ports/task_runner.h"
#include "support/log_capture.h"

namespace kc::bridge {
namespace {

TEST(BridgeProtocol, ReadsCalls) {
    auto call = parseCall(R"({"id":7,"command":"set_chord_window","args":{"ms":5}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(json::compact(call->id), "7");
    EXPECT_EQ(call->command, "set_chord_window");
    EXPECT_EQ(call->argsJson, R"({"ms":5})");

    // Args may be left out: argsJson is then an empty object, so the dispatcher still gets one.
    // The id is kept as the JSON number it was, 1.5 included, because the page matches the answer
    // to its call by it.
    auto noArgs = parseCall(R"({"id":1.5,"command":"get_settings"})");
    ASSERT_TRUE(noArgs);
    EXPECT_EQ(noArgs->argsJson, "{}");
    EXPECT_EQ(json::compact(noArgs->id), "1.5");
}

TEST(BridgeProtocol, RefusesWhatIsNotACall) {
    // A call needs a number as id and a string as command, inside one whole JSON object. The id
    // "1" in quotes fails as surely as a missing one, and the last message is cut off after its
    // first member.
    for (const char* message : {
             "",
             "null",
             "[1,\"get_settings\"]",
             R"({"command":"get_settings"})",
             R"({"id":"1","command":"get_settings"})",
             R"({"id":1})",
             R"({"id":1,"command":5})",
             "{\"id\":1,",
         })
        EXPECT_FALSE(parseCall(message)) << message;
}

// The page waits for an answer to every call it made, also a malformed one.
TEST(BridgeProtocol, ArgsThatAreNotAnObjectGetTheInvalidArgsAnswer) {
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher(runner);
    // This handler succeeds whatever it is given, so the errors below can only come from the check
    // of the args made before it runs.
    dispatcher.add("get_settings", commands::RunsOn::Main,
                   [](const commands::CommandArgs&) -> commands::CommandResult { return json::Ordered(1); });
    // The second message holds a string that merely looks like an object; it must not be unwrapped
    // into one. parseCall lets all three through, since the page can only be told of the mistake
    // if the id and command survive.
    for (const char* message :
         {R"({"id":1,"command":"get_settings","args":[1]})", R"({"id":1,"command":"get_settings","args":"{}"})",
          R"({"id":1,"command":"get_settings","args":5})"}) {
        auto call = parseCall(message);
        ASSERT_TRUE(call) << message;
        commands::CommandResult answer = dispatcher.call(call->command, call->argsJson);
        ASSERT_FALSE(answer) << message;
        EXPECT_TRUE(answer.error().starts_with("invalid args for command `get_settings`: ")) << answer.error();
    }
    // An explicit null counts as args left out, so this call runs.
    auto nullArgs = parseCall(R"({"id":1,"command":"get_settings","args":null})");
    ASSERT_TRUE(nullArgs);
    EXPECT_TRUE(dispatcher.call(nullArgs->command, nullArgs->argsJson));
}

// A page's string may hold half of a surrogate pair; JSON can't, so the
// message doesn't parse, yet the page still waits for its answer.
TEST(BridgeProtocol, ACallWithAnUnpairedSurrogateIsAnsweredWithAnError) {
    struct Case {
        std::string message;
        const char* command;
    };
    // In order: a high half at the end of a text, a low half at its start, a high half followed by
    // an escape that is no low half, args that come before the command, and a half written as raw
    // bytes (ED A0 80 is U+D800 in UTF-8 form) instead of an escape. The id and command must be
    // found in each, wherever they stand.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"id":3,"command":"kestrov_set_setting","args":{"key":"a\ud800","value":1}})", "kestrov_set_setting"},
             {R"({"id":3,"command":"log:log","args":{"message":"\udc00 tail"}})", "log:log"},
             {R"({"id":3,"command":"log:log","args":{"message":"x\uDBFF\u0041"}})", "log:log"},
             {R"({"id":3,"args":{"message":"\ud83d"},"command":"save_diagnostics"})", "save_diagnostics"},
             {"{\"id\":3,\"command\":\"log:log\",\"args\":{\"message\":\"\xed\xa0\x80\"}}", "log:log"},
         }) {
        auto call = parseCall(c.message);
        ASSERT_TRUE(call) << c.message;
        EXPECT_EQ(json::compact(call->id), "3");
        EXPECT_EQ(call->command, c.command);
        ASSERT_TRUE(call->refusal) << c.message;
        EXPECT_EQ(*call->refusal, std::string("invalid args for command `") + c.command +
                                      "`: a text holds an unpaired UTF-16 surrogate");
    }
    // Whole pairs, and escaped backslashes before a "u", are plain calls.
    for (const char* message : {R"({"id":1,"command":"log:log","args":{"message":"\ud83d\ude00"}})",
                                R"({"id":1,"command":"log:log","args":{"message":"\\ud800"}})"}) {
        auto call = parseCall(message);
        ASSERT_TRUE(call) << message;
        EXPECT_FALSE(call->refusal) << message;
    }
    // Still not a call: nothing to answer.
    EXPECT_FALSE(parseCall(R"({"id":"\ud800","command":"log:log"})"));
    // The closing quote is missing here too. An unpaired surrogate is the one flaw that still gets
    // an answer; the rest of the message has to be sound JSON.
    EXPECT_FALSE(parseCall(R"({"id":1,"command":"log:log","args":{"message":"\ud800})"));
}

// Builds a call whose args are objects nested `levels` deep: nested(2) has the args {"a":{}}.
// `levels` must be at least 1, because levels - 1 is turned into an unsigned count of closing
// braces.
std::string nested(int levels) {
    std::string args;
    for (int i = 0; i < levels - 1; ++i) args += R"({"a":)";
    args += "{}";
    args += std::string(static_cast<std::size_t>(levels - 1), '}');
    return R"({"id":4,"command":"log:log","args":)" + args + "}";
}

// Writing out args thousands of levels deep would take as many stack frames:
// such a call is answered with a refusal, never run.
TEST(BridgeProtocol, ArgsNestedTooDeepAreRefused) {
    // The bound itself is still allowed; the refusal starts one level past it.
    for (int levels : {2, bridge::kMaxArgsDepth}) {
        auto call = parseCall(nested(levels));
        ASSERT_TRUE(call) << levels;
        EXPECT_FALSE(call->refusal) << levels;
    }
    // The huge depth shows that merely reading such a message, to find its id and command, must
    // not use up the stack either.
    for (int levels : {bridge::kMaxArgsDepth + 1, 100'000}) {
        auto call = parseCall(nested(levels));
        ASSERT_TRUE(call) << levels;
        EXPECT_EQ(json::compact(call->id), "4");
        ASSERT_TRUE(call->refusal) << levels;
        EXPECT_EQ(*call->refusal, "invalid args for command `log:log`: nested deeper than 64 levels");
        // The deep args are left out of the refused call, so nothing later can write them out by
        // mistake.
        EXPECT_EQ(call->argsJson, "{}");
    }
}

// A message past the bound is dropped unread, once said in the log; the page's
// own bridge refuses such a call before posting it.
TEST(BridgeProtocol, AMessageLargerThanTheBoundIsDroppedUnread) {
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher(runner);
    int ran = 0;
    dispatcher.add("log:log", commands::RunsOn::Main, [&ran](const commands::CommandArgs&) -> commands::CommandResult {
        ++ran;
        return json::Ordered(nullptr);
    });
    std::vector<std::string> answers;
    // One record of warnings serves all three posts below. That is what lets the second oversized
    // message pass without another log line.
    SenderWarnings warned;
    auto post = [&](const std::string& json) {
        handlePageMessage({"main", "kestrov://app/index.html", true, json}, warned, &dispatcher,
                          [](std::string_view, std::string_view) { return true; },
                          {settleMessage, [&answers](std::string answer) { answers.push_back(std::move(answer)); }});
    };
    testing::LogCapture log;
    const std::string head = R"({"id":1,"command":"log:log","args":{"level":"info","message":")";
    // The tail after the filler is three characters, a quote and two braces, so the filler is the
    // bound less the head less 3 and the message is exactly as large as allowed. Taking off only 2
    // further down makes it one byte too large.
    const std::string largest = head + std::string(kMaxMessageBytes - head.size() - 3, 'm') + R"("}})";
    ASSERT_EQ(largest.size(), kMaxMessageBytes);
    post(largest);
    EXPECT_EQ(ran, 1);
    const std::string larger = head + std::string(kMaxMessageBytes - head.size() - 2, 'm') + R"("}})";
    post(larger);
    post(larger);
    EXPECT_EQ(ran, 1);
    // The one answer belongs to the largest allowed message: a dropped message is never read, so
    // there is no id to answer to.
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARN][kestrov_companion_lib] dropped a page message of " +
                                                    std::to_string(kMaxMessageBytes + 1) + " bytes: the most is " +
                                                    std::to_string(kMaxMessageBytes)});
}

TEST(BridgeProtocol, EachWindowCallsOnlyWhatItsPageUses) {
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    // Permission hangs on the window and the command together: the firmware and autostart commands
    // are allowed for one window and refused for the other. A window with an unknown label gets
    // nothing, not even what the overlay may call.
    for (const Case& c : std::initializer_list<Case>{
             {"main", "set_chord_window", true},
             {"main", "kestrov_install_firmware", true},
             {"main", "autostart:enable", true},
             {"overlay", "feedback_view", true},
             {"overlay", "log:log", true},
             {"overlay", "set_key_clicks", false},
             {"overlay", "kestrov_install_firmware", false},
             {"overlay", "opener:open_url", false},
             {"overlay", "autostart:enable", false},
             {"overlay", "save_diagnostics", false},
             {"elsewhere", "feedback_view", false},
         })
        EXPECT_EQ(windowMayCall(c.window, c.command), c.allowed) << c.window << " " << c.command;
    EXPECT_EQ(notAllowed("set_theme"), "Command set_theme not allowed by ACL");
}

TEST(BridgeProtocol, WebMessagesAreJsonTheyCanAlwaysParse) {
    // The same "value" member carries the result or the error text; only "ok" tells the page which
    // it is.
    EXPECT_EQ(settleMessage(json::Sorted(7), true, json::Ordered{{"theme", "dark"}}),
              R"({"id":7,"ok":true,"value":{"theme":"dark"}})");
    EXPECT_EQ(settleMessage(json::Sorted(8), false, json::Ordered("Kestrov isn't connected")),
              R"({"id":8,"ok":false,"value":"Kestrov isn't connected"})");
    // The byte FF can't occur in UTF-8. It has to become the replacement character U+FFFD (EF BF
    // BD) instead of making the whole event fail.
    std::string event = eventMessage("kestrov:event", json::Ordered(std::string("bad \xff byte")));
    // With exceptions turned off, bad JSON gives a discarded value, so a failure is reported below
    // together with the text.
    json::Sorted parsed = json::Sorted::parse(event, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << event;
    EXPECT_EQ(parsed["event"], "kestrov:event");
    EXPECT_EQ(parsed["payload"], "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace kc::bridge
