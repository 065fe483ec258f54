// Only with the test hooks: the product carries none of it.
#ifdef KESTROV_TEST_HOOKS
#include "main/linux/label_latency_probe.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>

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

// The page shows spoken words in curly quotes, and painted() compares whole texts, so the awaited
// text must carry the quotes too: undo is sent bare and awaited as “undo”.
ProbeLabel voice(const std::string& words) {
    return {"voice", words, feedback::FeedbackKind::Voice, "\u201C" + words + "\u201D"};
}

ProbeLabel gesture(std::string name, std::string shown) {
    return {"gesture", std::move(name), feedback::FeedbackKind::Gesture, std::move(shown)};
}

// The empty event type is what makes run() call the shower itself instead of sending a device
// event.
ProbeLabel direct(feedback::FeedbackKind kind, std::string shown) { return {"", "", kind, std::move(shown)}; }

// Kinds are mixed so that neighbouring labels differ in source and length. A command without a
// feedback label is skipped, but the gesture or voice label tied to it is still added. With a
// label for all ten commands the list holds 20 entries.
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

// Built on the first call and kept until the process ends, so the reference stays valid.
const std::vector<ProbeLabel>& wearersLabels() {
    static const std::vector<ProbeLabel> labels = makeWearersLabels();
    return labels;
}

// The index must not be negative: the cast would turn it into a huge number. A wearer's list of 20
// starts again at index 20, while the other texts never repeat within a run.
ProbeLabel probeLabel(LabelTexts texts, int index) {
    if (texts == LabelTexts::Wearers) return wearersLabels()[static_cast<std::size_t>(index) % wearersLabels().size()];
    return voice("label " + std::to_string(index));
}

std::optional<LabelProbeRequest> labelProbeRequestFromEnvironment() {
    // NOLINTBEGIN(concurrency-mt-unsafe): read before any thread starts.
    const char* latency = std::getenv("KESTROV_TEST_LABEL_LATENCY");
    const char* texts = std::getenv("KESTROV_TEST_LABEL_TEXTS");
    const char* every = std::getenv("KESTROV_TEST_LABEL_RELOAD_EVERY");
    // NOLINTEND(concurrency-mt-unsafe)
    if (!latency) return std::nullopt;
    // Only the first colon splits, so the file name may hold more: "50:/tmp/a:b" gives 50 labels
    // and /tmp/a:b.
    std::string_view text(latency);
    std::size_t colon = text.find(':');
    LabelProbeRequest request;
    // The number must reach right up to the colon, so "5x:out" is refused. An empty or overflowing
    // count leaves labels at 0 and fails the check for a positive count; "50:" fails for want of a
    // file.
    if (colon == std::string_view::npos ||
        std::from_chars(text.data(), text.data() + colon, request.labels).ptr != text.data() + colon ||
        request.labels <= 0 || colon + 1 == text.size())
        return std::nullopt;
    request.out = std::string(text.substr(colon + 1));
    if (texts && std::string_view(texts) == "wearers") request.texts = LabelTexts::Wearers;
    // Text that doesn't start with a number leaves reloadEvery at 0, which means no reloads.
    if (every) (void)std::from_chars(every, every + std::string_view(every).size(), request.reloadEvery);
    return request;
}

LabelLatencyProbe::LabelLatencyProbe(std::shared_ptr<sim::SimulatedKestrov> device, const ble::Kestrov& kestrov,
                                     feedback::FeedbackShower& shower, LabelProbeRequest request,
                                     std::function<void()> reload)
    : device_(std::move(device)),
      kestrov_(kestrov),
      shower_(shower),
      request_(std::move(request)),
      reload_(std::move(reload)) {}

LabelLatencyProbe::~LabelLatencyProbe() {
    if (thread_.joinable()) thread_.detach();
}

// Call it once: assigning over a thread that is still joinable ends the process.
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
    std::ofstream out(request_.out);
    for (int i = 0; i < request_.labels; ++i) {
        // With reloadEvery 10 and 25 labels, the page reloads before labels 10 and 20, never
        // before the first.
        if (request_.reloadEvery > 0 && i > 0 && i % request_.reloadEvery == 0) {
            std::this_thread::sleep_for(kAroundReload);
            reload_();
            std::this_thread::sleep_for(kAroundReload);
        }
        ProbeLabel label = probeLabel(request_.texts, i);
        std::unique_lock lock(mutex_);
        // Set before sending, because the paint may be reported before this thread starts to wait;
        // seen_ then remembers it. The lock is released for the send so that painted() can take it
        // meanwhile.
        awaited_ = label.shown;
        seen_ = false;
        lock.unlock();
        auto sent = Clock::now();
        // Voice words travel in the second argument of sendEvent, gesture names in the third.
        if (label.eventType.empty())
            shower_.showFeedback(label.kind, label.shown);
        else if (label.eventType == "voice")
            device_->sendEvent(label.eventType, label.eventValue, std::nullopt);
        else
            device_->sendEvent(label.eventType, std::nullopt, label.eventValue);
        lock.lock();
        // The limit counts from the send, so time spent sending uses it up too. The predicate
        // ignores spurious wake-ups and returns at once if the paint came first.
        bool seen = changed_.wait_until(lock, sent + kGiveUp, [this] { return seen_; });
        auto ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        // Flushed line by line: the process ends through _Exit, which would drop anything still
        // buffered in this stream.
        out << (seen ? std::to_string(ms) : std::string("lost")) << std::endl;
        // Released before the pause, or a paint report would block its caller for that long.
        lock.unlock();
        std::this_thread::sleep_for(kBetweenLabels);
    }
    out << "done" << std::endl;
}

}  // namespace kc::linux_main
#endif
