// Only with the test hooks: the product carries none of it.
#ifdef KESTROV_TEST_HOOKS
#include "main/linux/label_latency_probe.h"

#include <fstream>

#include "keyclicks/click_actions.h"

namespace kc::linux_main {

namespace {

using Clock = std::chrono::steady_clock;

// Warm labels come apart from each other, as a user's do; longer than a frame.
constexpr auto kBetweenLabels = std::chrono::milliseconds(60);
constexpr auto kGiveUp = std::chrono::seconds(5);
constexpr auto kSettle = std::chrono::seconds(3);
// Longer than a label shows, and than the page takes to load.
constexpr auto kAroundReload = std::chrono::seconds(3);

ProbeLabel voice(const std::string& words) {
    return {"voice", words, feedback::FeedbackKind::Voice, "\u201C" + words + "\u201D"};
}

ProbeLabel gesture(std::string name, std::string shown) {
    return {"gesture", std::move(name), feedback::FeedbackKind::Gesture, std::move(shown)};
}

ProbeLabel direct(feedback::FeedbackKind kind, std::string shown) { return {"", "", kind, std::move(shown)}; }

std::vector<ProbeLabel> makeWearersLabels() {
    std::vector<ProbeLabel> labels;
    for (std::string_view command :
         {"click", "double", "right", "middle", "center", "switchApp", "copy", "paste", "cut", "selectAll"}) {
        if (auto label = keyclicks::feedbackLabel(command))
            labels.push_back(direct(feedback::FeedbackKind::KeyClick, std::string(*label)));
        if (command == "click") labels.push_back(gesture("center", "Nod: center"));
        if (command == "center") labels.push_back(voice("scroll down"));
        if (command == "copy") labels.push_back(voice("open browser"));
    }
    // Sleep is shown, not sent: the device would stop taking key clicks.
    labels.push_back(direct(feedback::FeedbackKind::Gesture, "Head shake: sleep"));
    labels.push_back(gesture("wake", "Head shake: wake up"));
    labels.push_back(direct(feedback::FeedbackKind::Mode, "Dragging"));
    labels.push_back(direct(feedback::FeedbackKind::Mode, "Scrolling"));
    labels.push_back(voice("undo"));
    labels.push_back(voice("new tab"));
    labels.push_back(voice("stop"));
    return labels;
}

}  // namespace

const std::vector<ProbeLabel>& wearersLabels() {
    static const std::vector<ProbeLabel> labels = makeWearersLabels();
    return labels;
}

ProbeLabel probeLabel(LabelTexts texts, int index) {
    if (texts == LabelTexts::Wearers) return wearersLabels()[static_cast<std::size_t>(index) % wearersLabels().size()];
    return voice("label " + std::to_string(index));
}

LabelLatencyProbe::LabelLatencyProbe(std::shared_ptr<sim::SimulatedKestrov> device, const ble::Kestrov& kestrov,
                                     feedback::FeedbackShower& shower, int labels, LabelTexts texts,
                                     std::filesystem::path out)
    : device_(std::move(device)),
      kestrov_(kestrov),
      shower_(shower),
      labels_(labels),
      texts_(texts),
      out_(std::move(out)) {}

LabelLatencyProbe::~LabelLatencyProbe() {
    if (thread_.joinable()) thread_.detach();
}

void LabelLatencyProbe::reloadEvery(int labels, std::function<void()> reload) {
    reloadEvery_ = labels;
    reload_ = std::move(reload);
}

void LabelLatencyProbe::start() {
    thread_ = std::thread([this] { run(); });
}

void LabelLatencyProbe::painted(const std::string& text) {
    std::lock_guard lock(mutex_);
    // The whole text: "label 1" must not be taken for the paint of "label 10".
    if (!awaited_.empty() && text == awaited_) {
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
        if (reloadEvery_ > 0 && i > 0 && i % reloadEvery_ == 0) {
            std::this_thread::sleep_for(kAroundReload);
            reload_();
            std::this_thread::sleep_for(kAroundReload);
        }
        ProbeLabel label = probeLabel(texts_, i);
        std::unique_lock lock(mutex_);
        awaited_ = label.shown;
        seen_ = false;
        lock.unlock();
        auto sent = Clock::now();
        if (label.eventType.empty())
            shower_.showFeedback(label.kind, label.shown);
        else if (label.eventType == "voice")
            device_->sendEvent(label.eventType, label.eventValue, std::nullopt);
        else
            device_->sendEvent(label.eventType, std::nullopt, label.eventValue);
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
