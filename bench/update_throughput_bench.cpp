// An 8 MiB transfer to the simulated Kestrov over a link of MTU 247, 7.5 ms
// connection interval and 6 packets per interval, on virtual time: the
// achieved rate as a share of what the link model can carry.
#include <benchmark/benchmark.h>

#include <random>

#include "firmware/crypto.h"
#include "firmware/update_transfer.h"
#include "sim/simulated_update_session.h"

namespace {

using namespace std::chrono_literals;

const kc::firmware::FirmwareImage& image() {
    static kc::firmware::FirmwareImage out = [] {
        kc::firmware::FirmwareImage image;
        image.bytes.resize(std::size_t{8} * 1024 * 1024);
        std::mt19937 random(5);  // NOLINT(cert-msc51-cpp): the same image on every run, so runs compare
        for (auto& b : image.bytes) b = static_cast<std::uint8_t>(random());
        image.version = "0.11";
        image.sha256 = kc::firmware::toHex(kc::firmware::sha256(image.bytes));
        return image;
    }();
    return out;
}

void BM_UpdateThroughput8MiB(benchmark::State& state) {
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    double ratio = 0;
    for (auto _ : state) {
        kc::ManualClock clock;
        kc::ports::NoEvents events;
        kc::firmware::UpdateStateHolder updates(events);
        kc::sim::LinkModel model;  // MTU 247, 7.5 ms, 6 packets per interval
        kc::sim::SimulatedUpdateSession session(clock, updates, model);
        session.device().setFaults({.lossRate = loss});
        session.connect();
        updates.beginInstall("0.11", image().bytes.size(), "app0");
        session.request({kc::firmware::StartUpdate{image()}});
        const kc::TimePoint began = clock.now();
        bool sent =
            session.runUntil([&] { return updates.snapshot().stage == kc::firmware::UpdateStage::Verifying; }, 600s);
        if (!sent) state.SkipWithError("the transfer did not finish");
        const double seconds = std::chrono::duration<double>(clock.now() - began).count();
        ratio = static_cast<double>(image().bytes.size()) / seconds / model.capacity();
    }
    state.counters["link_ratio"] = ratio;
    state.SetLabel(loss > 0 ? "1% loss" : "no loss");
}
BENCHMARK(BM_UpdateThroughput8MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
