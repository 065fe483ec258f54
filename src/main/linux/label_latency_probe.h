#pragma once
// For measuring only (built with the test hooks): sends voice commands from
// the simulated Kestrov one at a time and times each from the moment its
// notification is handed to the link to the overlay page's report that the
// label was painted. Writes one line per label, in milliseconds, to a file.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ble/kestrov.h"
#include "sim/simulated_kestrov.h"

namespace kc::linux_main {

class LabelLatencyProbe {
public:
    LabelLatencyProbe(std::shared_ptr<sim::SimulatedKestrov> device, const ble::Kestrov& kestrov, int labels,
                      std::filesystem::path out);
    ~LabelLatencyProbe();
    LabelLatencyProbe(const LabelLatencyProbe&) = delete;
    LabelLatencyProbe& operator=(const LabelLatencyProbe&) = delete;

    void start();
    // Any thread: the overlay page painted a label with this text.
    void painted(const std::string& text);

private:
    void run();

    std::shared_ptr<sim::SimulatedKestrov> device_;
    const ble::Kestrov& kestrov_;
    int labels_;
    std::filesystem::path out_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string awaited_;
    bool seen_ = false;
    std::thread thread_;
};

}  // namespace kc::linux_main
