// Only with the test hooks: the product carries none of it.
#ifdef KESTROV_TEST_HOOKS
#include "main/linux/label_latency_probe.h"

#include <fstream>

namespace kc::linux_main {

namespace {

using Clock = std::chrono::steady_clock;

// Warm labels come apart from each other, as a user's do; longer than a frame.
constexpr auto kBetweenLabels = std::chrono::milliseconds(60);
constexpr auto kGiveUp = std::chrono::seconds(5);
constexpr auto kSettle = std::chrono::seconds(3);

}  // namespace

LabelLatencyProbe::LabelLatencyProbe(std::shared_ptr<sim::SimulatedKestrov> device, const ble::Kestrov& kestrov,
                                     int labels, std::filesystem::path out)
    : device_(std::move(device)), kestrov_(kestrov), labels_(labels), out_(std::move(out)) {}

LabelLatencyProbe::~LabelLatencyProbe() {
    if (thread_.joinable()) thread_.detach();
}

void LabelLatencyProbe::start() {
    thread_ = std::thread([this] { run(); });
}

void LabelLatencyProbe::painted(const std::string& text) {
    std::lock_guard lock(mutex_);
    // The page shows the command between curly quotes.
    if (!awaited_.empty() && text.find(awaited_) != std::string::npos) {
        seen_ = true;
        changed_.notify_all();
    }
}

void LabelLatencyProbe::run() {
    while (kestrov_.state().connection != device::ConnectionState::Connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The first label comes to a program at rest in the tray, as a wearer's first gesture would.
    std::this_thread::sleep_for(kSettle);
    std::ofstream out(out_);
    for (int i = 0; i < labels_; ++i) {
        std::string text = "label " + std::to_string(i);
        std::unique_lock lock(mutex_);
        awaited_ = text;
        seen_ = false;
        lock.unlock();
        auto sent = Clock::now();
        device_->sendEvent("voice", text, std::nullopt);
        lock.lock();
        bool seen = changed_.wait_until(lock, sent + kGiveUp, [this] { return seen_; });
        auto ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        out << (seen ? std::to_string(ms) : std::string("lost")) << std::endl;
        lock.unlock();
        std::this_thread::sleep_for(kBetweenLabels);
    }
    out << "done" << std::endl;
}

}  // namespace kc::linux_main
#endif
