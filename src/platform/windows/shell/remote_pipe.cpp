#include "platform/windows/shell/remote_pipe.h"

// after windows.h
#include <sddl.h>

#include <charconv>
#include <vector>

#include "platform/windows/error_codes.h"

namespace kc::platform::windows_desktop {

namespace {

std::optional<std::wstring> tokenUserSid(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::nullopt;
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

std::string field(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

constexpr std::pair<PipeRequest, ports::RemoteCommand> kCommands[] = {
    {PipeRequest::KeyClicksOn, ports::RemoteCommand::KeyClicksOn},
    {PipeRequest::KeyClicksOff, ports::RemoteCommand::KeyClicksOff},
    {PipeRequest::Show, ports::RemoteCommand::Show},
    {PipeRequest::Quit, ports::RemoteCommand::Quit},
};

constexpr std::pair<PipeRequest, std::string_view> kRequests[] = {
    {PipeRequest::Status, "status"},
    {PipeRequest::Watch, "watch"},
    {PipeRequest::KeyClicksOn, "key-clicks on"},
    {PipeRequest::KeyClicksOff, "key-clicks off"},
    {PipeRequest::Show, "show"},
    {PipeRequest::Quit, "quit"},
};

}  // namespace

Result<std::wstring> ownUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return win32Error(GetLastError(), "reading the user");
    std::optional<std::wstring> sid = tokenUserSid(token);
    DWORD code = GetLastError();
    CloseHandle(token);
    if (!sid) return win32Error(code, "reading the user");
    return *sid;
}

bool processRunsAs(DWORD processId, const std::wstring& sid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return false;
    HANDLE token = nullptr;
    bool same = false;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        same = tokenUserSid(token) == sid;
        CloseHandle(token);
    }
    CloseHandle(process);
    return same;
}

std::wstring remotePipeName(const std::wstring& sid, DWORD sessionId) {
    return L"\\\\.\\pipe\\com.kestrov.Companion." + std::to_wstring(sessionId) + L"." + sid;
}

std::optional<PipeRequest> readPipeRequest(std::string_view line) {
    for (const auto& [request, text] : kRequests)
        if (line == text) return request;
    return std::nullopt;
}

std::string pipeRequestLine(PipeRequest request) {
    for (const auto& [known, text] : kRequests)
        if (known == request) return std::string(text);
    return "status";
}

PipeRequest requestFor(ports::RemoteCommand command) {
    for (const auto& [request, known] : kCommands)
        if (known == command) return request;
    return PipeRequest::Status;
}

std::optional<ports::RemoteCommand> commandFor(PipeRequest request) {
    for (const auto& [known, command] : kCommands)
        if (known == request) return command;
    return std::nullopt;
}

std::string statusWireLine(const ports::AppStatus& s) {
    auto flag = [](bool on) { return on ? "1" : "0"; };
    return field(s.connection) + "\t" + std::to_string(s.battery.value_or(-1)) + "\t" + flag(s.charging) + "\t" +
           field(s.state) + "\t" + field(s.firmware) + "\t" + flag(s.keyClicks) + "\t" + flag(s.feedback) + "\t" +
           field(s.lastEvent);
}

std::optional<ports::AppStatus> readStatusWireLine(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (fields.size() != 8) return std::nullopt;
    auto flag = [](std::string_view text) -> std::optional<bool> {
        if (text == "1") return true;
        if (text == "0") return false;
        return std::nullopt;
    };
    int battery = 0;
    auto [end, error] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), battery);
    auto charging = flag(fields[2]), keyClicks = flag(fields[5]), feedback = flag(fields[6]);
    if (error != std::errc() || end != fields[1].data() + fields[1].size() || !charging || !keyClicks || !feedback)
        return std::nullopt;
    ports::AppStatus status;
    status.connection = fields[0];
    if (battery >= 0) status.battery = battery;
    status.charging = *charging;
    status.state = fields[3];
    status.firmware = fields[4];
    status.keyClicks = *keyClicks;
    status.feedback = *feedback;
    status.lastEvent = fields[7];
    return status;
}

}  // namespace kc::platform::windows_desktop
