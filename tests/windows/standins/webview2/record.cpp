/*
 * Appends record lines to a file, counts live objects and runs tasks later on the UI thread.
 * post() queues a task and sends one message to a message-only window, whose procedure takes one
 * task from the queue per message. setUiThread() must come before post(), because it makes that
 * window, and the thread must pump messages for tasks to run.
 */
#include "record.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace standin {

namespace {

// Guards the record file, the counts, the queue and the call names. It isn't recursive, so nothing
// may call record() or fault() while holding it.
std::mutex lock;
DWORD uiThread = 0;
HWND callbacks = nullptr;
std::map<std::string, int> live;
std::set<std::string> wrongThreadCalls;
std::deque<std::function<void()>> tasks;
constexpr UINT kRunTask = WM_APP + 1;

// One message a task, taken in the order they came.
LRESULT CALLBACK runTasks(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRunTask) return DefWindowProcW(window, message, wParam, lParam);
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> held(lock);
        if (tasks.empty()) return 0;
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    // Runs after the lock is released, since a task may itself post or record.
    task();
    return 0;
}

}  // namespace

void record(const Json& line) {
    std::lock_guard<std::mutex> held(lock);
    wchar_t name[MAX_PATH]{};
    if (GetEnvironmentVariableW(L"KESTROV_WEBVIEW2_STANDIN_RECORD", name, MAX_PATH) == 0) return;
    // Opened and closed for each line, so the lines already written survive when the process ends
    // abruptly.
    FILE* file = _wfopen(name, L"ab");
    if (!file) return;
    // Invalid UTF-8 is replaced in the output; the default handler would throw.
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

void fault(const std::string& what) { record({{"fault", what}}); }

void setUiThread() {
    // Later environments keep the first thread and its window.
    if (uiThread) return;
    uiThread = GetCurrentThreadId();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = runTasks;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KestrovWebView2StandIn";
    RegisterClassW(&windowClass);
    callbacks = CreateWindowW(windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
}

void onUiThread(const char* call) {
    if (GetCurrentThreadId() == uiThread) return;
    bool first = false;
    {
        std::lock_guard<std::mutex> held(lock);
        // The insert succeeds only for a new name, so a call repeated off the thread gives one
        // fault.
        first = wrongThreadCalls.insert(call).second;
    }
    if (first) fault(std::string(call) + " called off the UI thread");
}

void post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> held(lock);
        tasks.push_back(std::move(task));
    }
    if (!PostMessageW(callbacks, kRunTask, 0, 0)) fault("could not post to the UI thread");
}

void born(const char* kind) {
    std::lock_guard<std::mutex> held(lock);
    ++live[kind];
}

void ended(const char* kind) {
    std::lock_guard<std::mutex> held(lock);
    --live[kind];
}

Json liveObjects() {
    std::lock_guard<std::mutex> held(lock);
    Json out = Json::object();
    // A kind whose objects have all gone stays in the list with 0.
    for (const auto& [kind, count] : live) out[kind] = count;
    return out;
}

std::string utf8(const wchar_t* text) {
    if (!text) return {};
    // The size includes the terminator: "ab" gives 3 and a string of length 2, an empty text gives
    // 1 and needs no second call.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

HRESULT handOut(const std::string& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    std::wstring value = wide(text);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(wchar_t)));
    // On failure the caller's pointer is left untouched.
    if (!copy) return E_OUTOFMEMORY;
    std::copy(value.c_str(), value.c_str() + value.size() + 1, copy);
    *out = copy;
    return S_OK;
}

}  // namespace standin
