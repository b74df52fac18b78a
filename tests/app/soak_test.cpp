// A long run of the main window on simulated drives: 10,000 refreshes, by the
// timer and by the user's picks, over three drives of which one vanishes and
// comes back. What the program holds at the end of the run must be what it
// held after the warm-up: heap, open drive handles, file descriptors.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/HDUnit.h"
#include "disk/DiskInfo.h"
#include "icons/AppIcon.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/sim/SimDevice.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_SOAK_ASAN 1
#endif
#endif
#if defined(KELVANE_SOAK_ASAN)
// From the AddressSanitizer runtime (<sanitizer/allocator_interface.h>, which
// not every compiler installs).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Bytes the program holds on the heap now; -1 where it cannot be told.
long long HeapInUse() {
#if defined(KELVANE_SOAK_ASAN)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  return static_cast<long long>(mallinfo2().uordblks);
#else
  return -1;
#endif
}

// Open file descriptors of this process; -1 where it cannot be told. A
// Windows program has none: under Wine the path reaches the host's
// /proc/self/fd, which counts Wine's own descriptors, and those move with
// the other Wine programs that share its server.
int OpenDescriptors() {
#ifdef _WIN32
  return -1;
#endif
  std::error_code error;
  std::filesystem::directory_iterator it("/proc/self/fd", error);
  if (error) return -1;
  int n = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) ++n;
  return n;
}

struct Figures {
  long long heap;
  int handles;
  int descriptors;
};

TEST(Soak, TenThousandRefreshesEndWhereTheyBegan) {
  constexpr int kRefreshes = 10000;
  constexpr int kCycle = 100;  // refreshes in one cycle of picks and a vanishing drive
  constexpr int kWarmUp = 20;  // cycles before the first measurement
  // The heap grows over the first twenty cycles or so, as buffers reach the
  // largest size they will need, then moves by a few hundred bytes between
  // the ends of two cycles: texts keep the capacity of what they held last.
  // A leak of the smallest block (16 bytes) once a cycle adds 1,280 bytes in
  // the 80 measured cycles, once a refresh over 100,000.
  constexpr long long kHeapSlack = 1024;

  sim::SimDeviceBackend devices;
  for (const char* file : {"desktop-hdd.drive", "ssd.drive", "thirty-attributes.drive"})
    devices.drives.push_back(sim::LoadSimDrive(std::string(KELVANE_FIXTURE_DIR) + "/" + file));
  disk::DeviceBackend* previous = disk::SetDeviceBackend(&devices);
  ui::HeadlessBackend screen;
  Figures first{}, last{};
  int refreshes = 0;
  int reads_of_vanished = 0;
  {
    ui::TApplication application(screen);
    application.Title = u"Kelvane";
    application.Icon.SetHandle(CreateApplicationIcon(32));
    THDForm form(nullptr);
    application.SetMainForm(&form);
    application.Run();
    ASSERT_EQ(form.DriveComboBox.Items().Count(), 3);

    // One refresh in every step of a cycle: mostly the 30-second timer, a
    // user's pick of the next drive every eleventh (nine picks: each cycle
    // ends on the drive it began with); the third drive is gone for the
    // second half of each cycle and back for the first.
    auto step = [&](int k) {
      const int in_cycle = k % kCycle;
      devices.drives[2].fail_open = in_cycle >= kCycle / 2;
      if (in_cycle % 11 == 10) {
        form.DriveComboBox.UserSelect((form.DriveComboBox.ItemIndex() + 1) % 3);
      } else {
        screen.Advance(30000);
      }
      if (devices.drives[2].fail_open && form.DriveComboBox.ItemIndex() == 2) ++reads_of_vanished;
      ++refreshes;
    };
    // The simulated drives' and the screen's records of every call are test
    // machinery: emptied after every cycle, they keep the capacity of one.
    auto forget_records = [&] {
      devices.exchanges.clear();
      devices.open_calls.clear();
      screen.notify_calls.clear();
    };
    auto measure = [&] { return Figures{HeapInUse(), devices.OpenHandles(), OpenDescriptors()}; };

    measure();  // what a first look at /proc/self/fd sets up once is not the program's
    const int opens_before = devices.Opens();
    for (int k = 0; k < kRefreshes; ++k) {
      step(k);
      if (k % kCycle != kCycle - 1) continue;
      forget_records();
      if (k == kWarmUp * kCycle - 1) first = measure();
    }
    last = measure();

    // Every refresh read its drive once, unless the drive was gone.
    EXPECT_EQ(devices.Opens() - opens_before, kRefreshes - reads_of_vanished);
    EXPECT_GT(reads_of_vanished, 0);
    // The window still shows a drive and the timer still runs.
    EXPECT_FALSE(form.ModelNumberEdit.GetText().empty());
    EXPECT_EQ(screen.RunningTimers(), 1);
    EXPECT_TRUE(screen.error_reports.empty());
    application.SetMainForm(nullptr);
  }
  disk::SetDeviceBackend(previous);

  std::printf("soak: %d refreshes (%d of a vanished drive)\n", refreshes, reads_of_vanished);
  std::printf("soak: heap in use after %d refreshes %lld bytes, after %d: %lld bytes\n",
              kWarmUp * kCycle, first.heap, kRefreshes, last.heap);
  std::printf("soak: open drive handles %d -> %d, file descriptors %d -> %d\n", first.handles,
              last.handles, first.descriptors, last.descriptors);
  EXPECT_EQ(refreshes, kRefreshes);
  EXPECT_EQ(first.handles, 0);
  EXPECT_EQ(last.handles, 0);
  EXPECT_EQ(last.descriptors, first.descriptors);
  if (first.heap >= 0) {
    EXPECT_LE(last.heap - first.heap, kHeapSlack);
  }
}

}  // namespace
