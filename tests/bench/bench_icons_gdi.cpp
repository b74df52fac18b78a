// The tray's 101-entry icon set (the application icon, then the temperature
// icons 1 to 100) drawn through the Windows drawing calls. Google Benchmark
// is not built for Windows here, so this is a plain program: it draws the
// set a number of times (argument 1, default 200) and prints the figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "icons/AppIcon.h"
#include "icons/MakeIcon.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  using Clock = std::chrono::steady_clock;
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(rounds));
  std::size_t failed = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    std::vector<ui::HICON> set;
    set.reserve(101);
    set.push_back(CreateApplicationIcon(16));
    for (int k = 1; k <= 100; ++k) set.push_back(CreateTemperatureIcon(k));
    set.clear();  // the icons are destroyed as part of the round
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  // One more set, checked, so the figure is not of a set that failed.
  for (int k = 1; k <= 100; ++k)
    if (CreateTemperatureIcon(k) == nullptr) ++failed;
  std::printf(
      "icon set (101 icons, GDI): %d rounds, median %.3f ms, min %.3f ms, mean %.3f ms, "
      "per temperature icon %.1f us\n",
      rounds, ms[ms.size() / 2], ms.front(), sum / static_cast<double>(rounds),
      ms[ms.size() / 2] * 1000.0 / 101.0);
  if (failed != 0) {
    std::printf("%zu of 100 icons could not be made\n", failed);
    return 1;
  }
  return 0;
}
