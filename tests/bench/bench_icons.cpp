// Building the tray's 101-entry icon set: the application icon, then the
// temperature icons 1 to 100. The aim is well under 2 ms for the whole set.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "icons/AppIcon.h"
#include "icons/MakeIcon.h"

namespace {

void BM_IconSet(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ui::HICON> set;
    set.reserve(101);
    set.push_back(CreateApplicationIcon(16));
    for (int k = 1; k <= 100; ++k) set.push_back(CreateTemperatureIcon(k));
    benchmark::DoNotOptimize(set.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 101);
}
BENCHMARK(BM_IconSet)->Unit(benchmark::kMicrosecond);

// The same set with the numbers drawn at once into one strip and cut.
void BM_IconSetStrip(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ui::HICON> set;
    set.reserve(101);
    set.push_back(CreateApplicationIcon(16));
    for (ui::HICON& icon : CreateTemperatureIconStrip(1, 100)) set.push_back(std::move(icon));
    benchmark::DoNotOptimize(set.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 101);
}
BENCHMARK(BM_IconSetStrip)->Unit(benchmark::kMicrosecond);

void BM_TemperatureIcon(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    ui::HICON icon = CreateTemperatureIcon(value);
    benchmark::DoNotOptimize(icon.get());
    value = (value + 1) & 0xFF;
  }
}
BENCHMARK(BM_TemperatureIcon);

void BM_ApplicationIcon32(benchmark::State& state) {
  for (auto _ : state) {
    ui::HICON icon = CreateApplicationIcon(32);
    benchmark::DoNotOptimize(icon.get());
  }
}
BENCHMARK(BM_ApplicationIcon32);

}  // namespace
