#pragma once
// The running copy's answers to the command line of a later launch
// ("kestrov-companion status", "key-clicks on", "show", "quit"): its side,
// which serves them, and the command line's side, which asks.
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace kc::ports {

// What a status bar shows; texts are the app's own keys, empty when unknown.
struct AppStatus {
    std::string connection = "searching";
    std::optional<int> battery;
    bool charging = false;
    std::string state;
    std::string firmware;
    bool keyClicks = false;
    bool feedback = false;
    std::string lastEvent;
    bool operator==(const AppStatus&) const = default;
};

enum class RemoteCommand { KeyClicksOn, KeyClicksOff, Show, Quit };

struct RemoteHandlers {
    std::function<AppStatus()> status;
    std::function<void(RemoteCommand)> command;
};

class RemoteControl {
public:
    virtual ~RemoteControl() = default;
    // On the main thread, once; the handlers run there.
    virtual Status serve(RemoteHandlers handlers) = 0;
    // Any thread: the status changed, for those who watch it.
    virtual void statusChanged(const AppStatus& status) = 0;
};

// Where nothing serves the command line.
class NoRemoteControl final : public RemoteControl {
public:
    Status serve(RemoteHandlers) override { return failure("not built for this system"); }
    void statusChanged(const AppStatus&) override {}
};

struct RemoteAnswer {
    enum class Kind { Done, NotRunning, Failed };
    Kind kind = Kind::Done;
    AppStatus status;
    std::string problem;  // with Failed: the technical reason
};

class RemoteClient {
public:
    virtual ~RemoteClient() = default;
    virtual RemoteAnswer status() = 0;
    virtual RemoteAnswer send(RemoteCommand command) = 0;
    // Calls onStatus with the status now and after every change, until the
    // running copy ends (NotRunning) or the connection fails.
    virtual RemoteAnswer watch(const std::function<void(const AppStatus&)>& onStatus) = 0;
};

}  // namespace kc::ports
