#pragma once
// The command line that talks to the running copy: what it asks, and how
// the answers are printed.
#include <ostream>

#include "ports/remote_control.h"

namespace kc::app {

struct RemoteRequest {
    enum class Kind { Status, KeyClicks, Show, Quit };
    Kind kind = Kind::Status;
    bool json = false;   // status: one JSON object instead of lines
    bool watch = false;  // status: one more answer at every change
    bool on = false;     // key-clicks
};

// The exit status when no copy runs, so scripts can tell it from a failure.
inline constexpr int kNotRunningStatus = 3;

int runRemote(const RemoteRequest& request, ports::RemoteClient& client, std::ostream& out, std::ostream& err);

}  // namespace kc::app
