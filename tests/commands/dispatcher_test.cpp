/*
 * Checks how a command name and its JSON argument text become a reply, and which runner method the
 * handler goes through. The fixture registers three commands and denies one name. Its runner notes
 * the chosen thread but runs the task inside the call, so the reply has come by the time dispatch
 * returns and callbacks may safely write to locals.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/dispatcher.h"

namespace kc::commands {
namespace {

// Records where each task was sent, and runs it at once.
class TrackingRunner final : public ports::TaskRunner {
public:
    std::vector<std::string> where;
    void runOnMain(std::function<void()> task) override {
        where.emplace_back("main");
        task();
    }
    void runOnWorker(std::function<void()> task) override {
        where.emplace_back("worker");
        task();
    }
};

class DispatcherTest : public ::testing::Test {
protected:
    // Must stay above dispatcher, which is constructed from it: members are initialised in the
    // order of their declaration.
    TrackingRunner runner;
    Dispatcher dispatcher{runner};

    void SetUp() override {
        dispatcher.add("add", RunsOn::Main, [](const CommandArgs& args) -> CommandResult {
            auto a = args.get<std::int32_t>("a");
            // The first bad argument ends the handler. With a as a string and b as -1, both wrong,
            // the reply speaks of a alone.
            if (!a) return a.error();
            auto b = args.get<std::uint32_t>("b");
            if (!b) return b.error();
            // Widened before the addition, because int32 plus uint32 is computed unsigned: -5 + 3
            // would give 4294967294 instead of -2.
            return json::Ordered(static_cast<std::int64_t>(*a) + *b);
        });
        dispatcher.add("slow", RunsOn::Worker, [](const CommandArgs&) -> CommandResult { return json::Ordered(); });
        dispatcher.add("throws", RunsOn::Main,
                       [](const CommandArgs&) -> CommandResult { throw std::runtime_error("boom"); });
        dispatcher.deny("opener:open_path");
    }

    std::string errorOf(const std::string& name, std::string_view args) {
        // Stays in place if the callback never runs, so a lost reply can't pass for an empty error
        // text.
        std::string error = "(no reply)";
        dispatcher.dispatch(name, args, [&](const CommandResult& r) { error = r ? "(ok)" : r.error(); });
        return error;
    }
};

TEST_F(DispatcherTest, ErrorTexts) {
    // Error texts are compared whole. A key set to null is a wrong type, not a missing key, and an
    // integer too large for 64 bits keeps all its digits in the message.
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    } cases[] = {
        {"Add", "{}", "Command Add not found"},
        {"add", R"({"b": 1})", "command add missing required key a"},
        {"add", R"({"a": 1})", "command add missing required key b"},
        {"add", R"({"a": "1", "b": -1})",
         "invalid args `a` for command `add`: invalid type: string \"1\", expected i32"},
        {"add", R"({"a": 1, "b": -1})",
         "invalid args `b` for command `add`: invalid value: integer `-1`, expected u32"},
        {"add", R"({"a": 2.5, "b": 1})",
         "invalid args `a` for command `add`: invalid type: floating point `2.5`, expected i32"},
        {"add", R"({"a": 1, "b": null})", "invalid args `b` for command `add`: invalid type: null, expected u32"},
        {"add", R"({"a": 1, "b": 99999999999999999999999})",
         "invalid args `b` for command `add`: invalid value: integer `99999999999999999999999`, expected u32"},
        {"add", "[1, 2]", "invalid args for command `add`: invalid type: sequence, expected a map"},
        {"add", "{\"a\": ", "invalid args for command `add`: EOF while parsing a value"},
        {"opener:open_path", "{}", "Command opener:open_path not allowed by ACL"},
        {"throws", "{}", "Command throws failed: boom"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.name, c.args), c.error) << c.name << " " << c.args;
}

TEST_F(DispatcherTest, ResultsAndThreads) {
    std::string result;
    // -5 + 7 gives 2; the key c, which the handler never asks for, causes no error.
    dispatcher.dispatch("add", R"({"a": -5, "b": 7, "c": "ignored"})",
                        [&](CommandResult r) { result = json::compact(*r); });
    EXPECT_EQ(result, "2");
    // Empty argument text is no error for a command that reads no arguments. Its default-built
    // result prints as null.
    dispatcher.dispatch("slow", "", [&](CommandResult r) { result = json::compact(*r); });
    EXPECT_EQ(result, "null");
    EXPECT_EQ(runner.where, (std::vector<std::string>{"main", "worker"}));
}

TEST_F(DispatcherTest, UnknownAndDeniedNamesNeverReachARunner) {
    // The returned text is ignored here, as only the runner's record matters.
    errorOf("nope", "{}");
    errorOf("opener:open_path", "{}");
    EXPECT_TRUE(runner.where.empty());
}

}  // namespace
}  // namespace kc::commands
