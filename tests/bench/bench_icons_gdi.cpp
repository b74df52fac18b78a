// The tray's 101-entry icon set (the application icon, then the temperature
// icons 1 to 100) drawn through the Windows drawing calls and put into the
// system's image list, the two ways the program can build it: one icon at a
// time (each drawn, read back and inserted alone) and the numbers in one
// strip (drawn at once, added in one call). Google Benchmark is not built for
// Windows here, so this is a plain program that prints its figures:
//
//   bench_icons_gdi [ROUNDS [each|strip|both|none]]
//
// ROUNDS (default 200) sets of each kind. "none" builds only the window and
// the list, for counting what the set itself costs (wineserver -d1).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "icons/AppIcon.h"
#include "icons/MakeIcon.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageList.h"
#include "platform/win32/Win32Backend.h"

namespace {

// Builds the set into a fresh list; false when the list does not end with
// 101 entries.
bool BuildSet(ui::TForm& form, ui::Win32Backend& backend, bool strip) {
  ui::TImageList list{&form, "ImageList"};
  form.CreatePeers(backend);
  ui::TIcon application;
  application.SetHandle(CreateApplicationIcon(16));
  list.InsertIcon(0, application);
  if (strip) {
    list.AddIcons(CreateTemperatureIconStrip(1, 100, 16));
  } else {
    for (int k = 1; k <= 100; ++k) {
      ui::TIcon icon;
      icon.SetHandle(CreateTemperatureIcon(k));
      list.InsertIcon(k, icon);
    }
  }
  HIMAGELIST handle = backend.ImageListHandle(list);
  return list.Count() == 101 && handle != nullptr && ImageList_GetImageCount(handle) == 101;
}

int Measure(const char* name, int rounds, ui::TForm& form, ui::Win32Backend& backend, bool strip) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ms;
  int failed = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    failed += !BuildSet(form, backend, strip);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (rounds == 0) return 0;
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf(
      "icon set into the image list (%s, GDI): %d rounds, median %.3f ms, min %.3f ms, "
      "mean %.3f ms\n",
      name, rounds, ms[ms.size() / 2], ms.front(), sum / rounds);
  if (failed != 0) std::printf("%d sets did not end with 101 entries\n", failed);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 200;
  const std::string mode = argc > 2 ? argv[2] : "both";
  ui::Win32Backend backend;
  ui::TApplication app(backend);
  ui::TForm form{nullptr, "Form"};
  form.CreatePeers(backend);
  int failed = 0;
  if (mode == "each" || mode == "both")
    failed += Measure("one at a time", rounds, form, backend, false);
  if (mode == "strip" || mode == "both")
    failed += Measure("one strip", rounds, form, backend, true);
  return failed != 0 ? 1 : 0;
}
