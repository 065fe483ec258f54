#pragma once
// Starts the program's long-lived threads under their names.
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "common/result.h"

namespace kc::ports {

class ThreadStarter {
public:
    virtual ~ThreadStarter() = default;
    // The error text is the system's reason.
    virtual Result<std::thread> start(const std::string& name, std::function<void()> body) = 0;
};

// Unnamed threads, where names do not matter (tests, other platforms).
class PlainThreadStarter final : public ThreadStarter {
public:
    Result<std::thread> start(const std::string&, std::function<void()> body) override {
        try {
            return std::thread(std::move(body));
        } catch (const std::system_error& e) {
            return failure(e.what());
        }
    }
};

}  // namespace kc::ports
