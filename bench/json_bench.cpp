/*
 * Times turning settings into file text and back, in memory and with default values.
 */
#include <benchmark/benchmark.h>

#include "settings/settings.h"

namespace {

void BM_ReadSettingsFile(benchmark::State& state) {
    // Made once before the loop, so only the reading is timed.
    std::string text = kc::settings::toFileText(kc::settings::Settings{});
    for (auto _ : state) benchmark::DoNotOptimize(kc::settings::fromFileText(text));
}
BENCHMARK(BM_ReadSettingsFile);

void BM_WriteSettingsFile(benchmark::State& state) {
    kc::settings::Settings settings;
    for (auto _ : state) benchmark::DoNotOptimize(kc::settings::toFileText(settings));
}
BENCHMARK(BM_WriteSettingsFile);

}  // namespace
