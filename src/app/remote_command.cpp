/*
 * Carries out one request to the running copy through the client and turns the answer into output
 * and an exit status. Status requests print what comes back, once or at every change; the other
 * kinds are sent as a single command and print nothing on success. All paths end in the same
 * function, which alone picks the exit status and writes the error texts.
 */
#include "app/remote_command.h"

#include "app/app_status.h"
#include "json/write.h"

namespace kc::app {

namespace {

int finish(const ports::RemoteAnswer& answer, std::ostream& out, std::ostream& err) {
    switch (answer.kind) {
        // Flushing first brings a failed write to light in the stream's state, so output that
        // never arrived gives 1 instead of 0.
        case ports::RemoteAnswer::Kind::Done: out.flush(); return out ? 0 : 1;
        case ports::RemoteAnswer::Kind::NotRunning:
            err << "Kestrov Companion isn't running.\n";
            return kNotRunningStatus;
        case ports::RemoteAnswer::Kind::Failed: break;
    }
    err << "kestrov-companion: can't reach the running Kestrov Companion: " << answer.problem << "\n";
    return 1;
}

void print(const RemoteRequest& request, const ports::AppStatus& status, std::ostream& out) {
    if (request.json) {
        out << json::compact(toJson(status)) << "\n";
    } else if (request.watch) {
        out << statusLine(status) << "\n";
    } else {
        out << statusLines(status);
    }
    // A status bar reads each line as it comes.
    out.flush();
}

ports::RemoteCommand commandOf(const RemoteRequest& request) {
    switch (request.kind) {
        case RemoteRequest::Kind::Show: return ports::RemoteCommand::Show;
        case RemoteRequest::Kind::Quit: return ports::RemoteCommand::Quit;
        case RemoteRequest::Kind::KeyClicks:
        case RemoteRequest::Kind::Status: break;
    }
    // Only key clicks requests get this far, since the caller handles status before asking for a
    // command.
    return request.on ? ports::RemoteCommand::KeyClicksOn : ports::RemoteCommand::KeyClicksOff;
}

}  // namespace

int runRemote(const RemoteRequest& request, ports::RemoteClient& client, std::ostream& out, std::ostream& err) {
    if (request.kind != RemoteRequest::Kind::Status) return finish(client.send(commandOf(request)), out, err);
    if (!request.watch) {
        ports::RemoteAnswer answer = client.status();
        // The status is printed only from a finished answer; for the others, finish writes the
        // reason to the error stream.
        if (answer.kind == ports::RemoteAnswer::Kind::Done) print(request, answer.status, out);
        return finish(answer, out, err);
    }
    // A copy that quits ends the watch as a missing one would: scripts start it again.
    return finish(client.watch([&](const ports::AppStatus& status) { print(request, status, out); }), out, err);
}

}  // namespace kc::app
