#pragma once
// The named commands the pages call: argument conversion with the contract's
// error texts, and the handler run on the main thread or on a worker.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/decode.h"
#include "json/write.h"
#include "ports/command_sink.h"
#include "ports/task_runner.h"

namespace kc::commands {

enum class RunsOn { Main, Worker };

using ports::CommandResult;

class CommandArgs {
public:
    CommandArgs(std::string command, json::Value object) : command_(std::move(command)), object_(std::move(object)) {}

    // The argument under `key`, converted as its type's decoder does.
    template <class T>
    Result<T, std::string> get(std::string_view key) const {
        const json::Value* value = find(key);
        if (!value) return failed(missing(key));
        T out{};
        using json::decode;
        Status status = decode(*value, out);
        if (!status) return failed(invalid(key, status.error().message));
        return out;
    }

    // For the optional arguments a command documents as "or absent".
    const json::Value* find(std::string_view key) const;
    const std::string& command() const { return command_; }

private:
    std::string missing(std::string_view key) const;
    std::string invalid(std::string_view key, const std::string& reason) const;

    std::string command_;
    json::Value object_;
};

using CommandHandler = std::function<CommandResult(const CommandArgs&)>;
using ports::Reply;

class Dispatcher final : public ports::CommandSink {
public:
    explicit Dispatcher(ports::TaskRunner& runner) : runner_(runner) {}

    void add(std::string name, RunsOn runsOn, CommandHandler handler);
    // Shell services that exist but that the pages may not call.
    void deny(std::string name);

    // Never throws: every outcome, including a handler's exception, becomes the reply.
    void dispatch(const std::string& name, std::string_view argsJson, Reply reply) const override;
    // Runs the handler on the calling thread whatever its RunsOn; for tests.
    CommandResult call(const std::string& name, std::string_view argsJson = "{}") const;

    bool has(const std::string& name) const { return commands_.count(name) != 0; }

private:
    struct Entry {
        RunsOn runsOn = RunsOn::Main;
        CommandHandler handler;
    };
    Result<CommandArgs, std::string> prepare(const std::string& name, std::string_view argsJson) const;

    ports::TaskRunner& runner_;
    std::map<std::string, Entry, std::less<>> commands_;
    std::set<std::string, std::less<>> denied_;
};

}  // namespace kc::commands
