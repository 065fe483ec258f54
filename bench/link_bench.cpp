// What one device report costs the Bluetooth thread before any page sees it.
#include <benchmark/benchmark.h>

#include "ble/device_settings.h"
#include "ble/link_message.h"
#include "device/device_state.h"

namespace {

// Parses the same report text on every pass, so the cost includes reading the JSON as well as
// filling the Status.
void BM_StatusReportDecode(benchmark::State& state) {
    const std::string text =
        R"({"battery":87,"charging":false,"state":"ready","pointer":"head","speech":"on","scroll":false,"drag":false})";
    for (auto _ : state) benchmark::DoNotOptimize(kc::json::read<kc::device::Status>(text));
}
BENCHMARK(BM_StatusReportDecode);

// Fills one connected device with every part present, then times both steps of each pass: building
// the JSON value and writing it out as compact text.
void BM_DeviceStatePayload(benchmark::State& state) {
    kc::device::DeviceState device;
    device.name = "Kestrov";
    device.info = kc::device::Info{1, "1.4.2", "KV-0001"};
    device.status = kc::device::Status{87, false, "ready", "head", "on", false, false};
    device.lastEvent = kc::device::DeviceEvent{12, "voice", "open mail", std::nullopt};
    device.connection = kc::device::ConnectionState::Connected;
    for (auto _ : state) benchmark::DoNotOptimize(kc::json::compact(kc::device::toJson(device)));
}
BENCHMARK(BM_DeviceStatePayload);

// Sends and receives on the same thread, one message at a time. The figure is the cost of the
// queue itself, without a switch between threads, and the queue does not grow as iterations add
// up.
void BM_QueueHop(benchmark::State& state) {
    kc::SteadyClock clock;
    kc::ble::LinkReceiver queue;
    kc::ble::LinkSender sender = queue.sender();
    // 120 copies of one character: only the size of the message matters here, as this benchmark
    // doesn't parse it.
    const kc::ports::Bytes bytes(120, '{');
    for (auto _ : state) {
        sender.send(kc::ble::StatusBytes{bytes});
        // The message is already in the queue when receive is called, and the time passed is the
        // present moment.
        benchmark::DoNotOptimize(queue.receive(clock, clock.now()));
    }
}
BENCHMARK(BM_QueueHop);

// Reads a number setting that has a range, a unit and a shownIf condition. The two raw literals
// are joined by the compiler into one JSON object.
void BM_SettingDescriptorDecode(benchmark::State& state) {
    const std::string text =
        R"({"n":12,"i":5,"key":"dwellTime","group":"Clicks","title":"Dwell time","kind":"number","default":800,)"
        R"("min":200,"max":3000,"step":100,"decimals":3,"unit":"s","shownIf":{"k":"dwell","v":1}})";
    for (auto _ : state) benchmark::DoNotOptimize(kc::json::read<kc::ble::SettingInfo>(text));
}
BENCHMARK(BM_SettingDescriptorDecode);

}  // namespace
