#include "platform/windows/shell/single_instance.h"

#include <utility>

#include "platform/windows/error_codes.h"
#include "platform/windows/wide_text.h"

namespace kc::platform::windows_desktop {

namespace {

// Marks a WM_COPYDATA as a hand-over, so a stray message is not taken for one.
constexpr ULONG_PTR kHandOverTag = 0x4B434831;  // "KCH1"
// A first copy that does not answer in this time is taken as gone.
constexpr UINT kAnswerBoundMs = 5000;

}  // namespace

// The folder comes first, then the arguments in order. Folder "C:\a" with the arguments "x" and ""
// gives C:\a, zero, x, zero, zero, so an empty argument survives. No string may hold a zero byte
// itself, as it would come back as two.
std::string encodeHandOver(const HandOver& handOver) {
    std::string out = handOver.workingFolder;
    out.push_back('\0');
    for (const std::string& arg : handOver.args) {
        out += arg;
        out.push_back('\0');
    }
    return out;
}

std::optional<HandOver> decodeHandOver(std::string_view bytes) {
    // The closing zero byte is required here so that every find() below succeeds; without it `end`
    // could be npos, and the prefix to remove would be wrong.
    if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
    HandOver handOver;
    bool first = true;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\0');
        std::string part(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        if (first)
            handOver.workingFolder = std::move(part);
        else
            handOver.args.push_back(std::move(part));
        first = false;
    }
    return handOver;
}

SingleInstance::SingleInstance(Copy copy, HANDLE mutex, std::wstring className)
    : copy_(copy), mutex_(mutex), className_(std::move(className)) {}

// The window keeps a raw pointer to the function object that onHandOver_ owns. Moving the
// unique_ptr leaves that object at its address, so the pointer stays good. The source's handles
// become null so that its destructor closes nothing.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : copy_(other.copy_),
      mutex_(std::exchange(other.mutex_, nullptr)),
      className_(std::move(other.className_)),
      window_(std::exchange(other.window_, nullptr)),
      onHandOver_(std::move(other.onHandOver_)) {}

SingleInstance::~SingleInstance() {
    // The window goes before the members are destroyed, so no message can reach a callback already
    // freed. DestroyWindow works only on the thread that made the window, which is the one that
    // called claim().
    if (window_) DestroyWindow(window_);
    if (mutex_) CloseHandle(mutex_);
}

Result<SingleInstance> SingleInstance::claim(const std::string& appId, std::function<void(HandOver)> onHandOver) {
    std::wstring name = wideText(appId);
    // "Local\": one copy per logon session, as another user's copy is theirs.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name + L".instance").c_str());
    if (!mutex) return win32Error(GetLastError(), "can't tell whether the app already runs");
    std::wstring className = name + L".instance";
    if (GetLastError() == ERROR_ALREADY_EXISTS) return SingleInstance(Copy::Second, mutex, className);

    SingleInstance first(Copy::First, mutex, className);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return win32Error(GetLastError(), "can't wait for later copies");
    first.onHandOver_ = std::make_unique<std::function<void(HandOver)>>(std::move(onHandOver));
    // A top-level window, hidden, not message-only: FindWindow must see it.
    first.window_ = CreateWindowExW(0, className.c_str(), className.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), first.onHandOver_.get());
    if (!first.window_) return win32Error(GetLastError(), "can't wait for later copies");
    return first;
}

bool SingleInstance::handOver(const HandOver& handOver) const {
    HWND first = FindWindowW(className_.c_str(), className_.c_str());
    if (!first) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(first, &process);
    // The first copy brings its window forward; Windows lets it only when we allow it.
    AllowSetForegroundWindow(process);
    std::string bytes = encodeHandOver(handOver);
    COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(bytes.size()), bytes.data()};
    DWORD_PTR answer = 0;
    // Not SMTO_ABORTIFHUNG: a first copy still starting up has not asked for
    // messages for seconds and counts as hung, yet answers once its loop runs.
    return SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kAnswerBoundMs,
                               &answer) != 0 &&
           answer == 1;
}

LRESULT CALLBACK SingleInstance::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // WM_NCCREATE comes before the window can be found, so the callback pointer is in place
        // for the first hand-over. The message still goes on to DefWindowProcW, whose result lets
        // the creation continue.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (message == WM_COPYDATA) {
        auto* callback = reinterpret_cast<std::function<void(HandOver)>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!callback || !data || data->dwData != kHandOverTag) return 0;
        // The sender's data is valid only while this message is handled; decoding copies it into
        // strings of our own. The callback runs before the answer, so its time counts against the
        // sender's limit.
        auto handOver = decodeHandOver({static_cast<const char*>(data->lpData), data->cbData});
        if (!handOver) return 0;
        (*callback)(std::move(*handOver));
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kc::platform::windows_desktop
