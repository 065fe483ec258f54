#pragma once
// One copy per user logon: a named mutex in the session's namespace says
// whether a first copy runs, and a message window of its own receives the
// later copies' command lines.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kc::platform::windows_desktop {

struct HandOver {
    std::string workingFolder;
    std::vector<std::string> args;
    bool operator==(const HandOver&) const = default;
};

// What travels between the copies: UTF-8 strings, each ended by a zero byte.
std::string encodeHandOver(const HandOver& handOver);
std::optional<HandOver> decodeHandOver(std::string_view bytes);

class SingleInstance {
public:
    enum class Copy { First, Second };
    // `appId` names the mutex and the window class; the callback runs on the
    // thread that called claim(), from its message loop.
    static Result<SingleInstance> claim(const std::string& appId, std::function<void(HandOver)> onHandOver);
    ~SingleInstance();
    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    SingleInstance(const SingleInstance&) = delete;

    Copy copy() const { return copy_; }
    // In a second copy: hands the command line to the first and lets it take
    // the foreground. False when the first can't be reached.
    bool handOver(const HandOver& handOver) const;

private:
    SingleInstance(Copy copy, HANDLE mutex, std::wstring className);
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    Copy copy_;
    HANDLE mutex_ = nullptr;
    std::wstring className_;
    HWND window_ = nullptr;
    std::unique_ptr<std::function<void(HandOver)>> onHandOver_;
};

}  // namespace kc::platform::windows_desktop
