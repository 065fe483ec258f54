#pragma once
// A full disk for this process: no file may grow while it lives, and a write
// gets EFBIG instead of the signal that would end the test.
#include <sys/resource.h>

#include <csignal>

namespace kc::testing {

class FullDisk {
public:
    FullDisk() {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit none = previous_;
        none.rlim_cur = 0;
        ok_ = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = nullptr;
    bool ok_ = false;
};

}  // namespace kc::testing
