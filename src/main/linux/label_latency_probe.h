#pragma once
// For measuring only (built with the test hooks): sends voice commands from
// the simulated Kestrov one at a time and times each from the moment its
// notification is handed to the link to the overlay page's report that the
// label was painted. Writes one line per label, in milliseconds, to a file.
// The texts are either never seen before ("label 0", "label 1", ...) or a
// wearer's own: the gesture, mode and key click labels and a few voice words,
// over and over.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ble/kestrov.h"
#include "feedback/feedback_kind.h"
#include "sim/simulated_kestrov.h"

namespace kc::linux_main {

enum class LabelTexts { NeverSeen, Wearers };

// What the measuring script asks for, through the environment:
// KESTROV_TEST_LABEL_LATENCY "COUNT:FILE" times COUNT labels into FILE;
// KESTROV_TEST_LABEL_TEXTS "wearers" sends a wearer's labels rather than
// never-seen texts; KESTROV_TEST_LABEL_RELOAD_EVERY "N" loads the label page
// again every N labels, once the last has gone.
struct LabelProbeRequest {
    int labels = 0;
    std::filesystem::path out;
    LabelTexts texts = LabelTexts::NeverSeen;
    int reloadEvery = 0;
};

// Nothing unless asked for with a count above zero and a file. Reads the
// environment: call it before any thread starts.
std::optional<LabelProbeRequest> labelProbeRequestFromEnvironment();

// One label and the way it comes: from the device as an event (a voice
// command or a head gesture), or shown directly as Key clicks and the modes do.
struct ProbeLabel {
    std::string eventType;  // empty: shown directly
    std::string eventValue;
    feedback::FeedbackKind kind = feedback::FeedbackKind::Voice;
    std::string shown;  // the label's whole text on the page
};

// The i-th label of a run.
ProbeLabel probeLabel(LabelTexts texts, int index);
// The labels a wearer sees, in the order the probe cycles through them.
const std::vector<ProbeLabel>& wearersLabels();

class LabelLatencyProbe {
public:
    // `reload` loads the label page again, when the request asks for it.
    LabelLatencyProbe(std::shared_ptr<sim::SimulatedKestrov> device, const ble::Kestrov& kestrov,
                      feedback::FeedbackShower& shower, LabelProbeRequest request, std::function<void()> reload);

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
    feedback::FeedbackShower& shower_;
    LabelProbeRequest request_;
    std::function<void()> reload_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string awaited_;
    bool seen_ = false;
    std::thread thread_;
};

}  // namespace kc::linux_main
