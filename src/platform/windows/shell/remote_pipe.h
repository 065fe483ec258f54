#pragma once
// What the command line and the running copy share on Windows: the pipe's
// name, which is the user's own in this session, and the lines on it.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "ports/remote_control.h"

namespace kc::platform::windows_desktop {

// The user's SID as text ("S-1-5-21-…"), from the process's token.
Result<std::wstring> ownUserSid();
// Whether the process at the far end of a pipe runs as `sid`.
bool processRunsAs(DWORD processId, const std::wstring& sid);

std::wstring remotePipeName(const std::wstring& sid, DWORD sessionId);

// One request a connection, one line: "status", "watch", "key-clicks on",
// "key-clicks off", "show", "quit". Anything else is refused.
enum class PipeRequest { Status, Watch, KeyClicksOn, KeyClicksOff, Show, Quit };
std::optional<PipeRequest> readPipeRequest(std::string_view line);
std::string pipeRequestLine(PipeRequest request);
PipeRequest requestFor(ports::RemoteCommand command);
// Nothing for the two requests that only ask.
std::optional<ports::RemoteCommand> commandFor(PipeRequest request);

// A status as one line of tab-separated fields; texts lose their tabs and line breaks.
std::string statusWireLine(const ports::AppStatus& status);
std::optional<ports::AppStatus> readStatusWireLine(std::string_view line);

// Lines longer than this are no status or request of ours.
inline constexpr std::size_t kPipeLineLimit = 8192;

}  // namespace kc::platform::windows_desktop
