// The Linux backend with many drives: the start-up probe (drive numbers 0, 1,
// 2, ... until one does not open) followed by a read of every drive in turn,
// as kelvane-report does, over a fake /sys/block of N disks whose commands a
// fake kernel answers at once. What is measured is the drive list, the opens
// and the commands' own cost: with each read's commands in a child process of
// that read (as the program runs) and on the caller's thread, and with the
// program holding many descriptors that each read's child closes first (a
// window holds its display's socket, its event descriptors and its files).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/DiskInfo.h"
#include "platform/linux/LinuxDevice.h"
#include "platform/linux/SgAta.h"

using namespace disk;
namespace fs = std::filesystem;

namespace {

// sda ... sdz, sdaa, ... : the kernel's names for the first N SCSI disks.
std::string SdName(int n) {
  std::string suffix;
  for (++n; n > 0; n = (n - 1) / 26) suffix.insert(suffix.begin(), char('a' + (n - 1) % 26));
  return "sd" + suffix;
}

struct FakeDisks {
  fs::path root;
  explicit FakeDisks(int count) {
    std::string tmpl = (fs::temp_directory_path() / "kelvane-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    fs::create_directories(root / "sys-block");
    fs::create_directories(root / "dev");
    for (int i = 0; i < count; ++i) {
      const std::string name = SdName(i);
      const fs::path target =
          root / "devices" / ("ata" + std::to_string(i + 1)) / "host0" / "target0:0:0";
      fs::create_directories(target);
      std::ofstream(target / "vendor") << "ATA\n";
      fs::create_directories(root / "sys-block" / name);
      fs::create_directory_symlink(target, root / "sys-block" / name / "device");
      std::ofstream(root / "dev" / name) << "disk";
    }
  }
  ~FakeDisks() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

int FakeKernel(int, unsigned long request, void* arg) {
  if (request == SG_GET_VERSION_NUM) {
    *static_cast<int*>(arg) = 30527;
    return 0;
  }
  if (request != SG_IO) {
    errno = ENOTTY;
    return -1;
  }
  auto* io = static_cast<sg_io_hdr_t*>(arg);
  std::memset(io->dxferp, 0x20, io->dxfer_len);
  io->status = 0;
  return 0;
}

void BM_ProbeAndReadEveryDrive(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool isolate = state.range(1) != 0;
  const int extra_descriptors = static_cast<int>(state.range(2));
  FakeDisks disks(count);
  std::vector<int> held;
  for (int i = 0; i < extra_descriptors; ++i) held.push_back(::open("/dev/null", O_RDONLY));
  platform::linux_device::LinuxDeviceOptions o;
  o.sys_block_root = (disks.root / "sys-block").string();
  o.dev_root = (disks.root / "dev").string();
  o.block_devices_only = false;
  o.isolate_commands = isolate;
  o.sys_rawio = [] { return true; };
  o.ioctl = FakeKernel;
  platform::linux_device::LinuxDeviceBackend backend(o);
  DeviceBackend* previous = SetDeviceBackend(&backend);
  int listed = 0;
  for (auto _ : state) {
    listed = 0;
    for (;; ++listed) {
      const THandle h = OpenDevice(DrivePath(listed), kGenericRead | kGenericWrite,
                                   kFileShareRead | kFileShareWrite);
      if (h == kInvalidHandle) break;
      CloseDevice(h);
    }
    for (int i = 0; i < listed; ++i) ReadDiskInfo(i);
  }
  SetDeviceBackend(previous);
  for (const int fd : held) ::close(fd);
  if (listed != count || !CurrentDisk.SmartSupported)
    state.SkipWithError("the drives did not read");
  state.counters["drives"] = listed;
  state.counters["list_reads"] =
      benchmark::Counter(backend.ListReads(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProbeAndReadEveryDrive)
    ->ArgNames({"drives", "child_process", "open_descriptors"})
    ->Args({1000, 1, 0})
    ->Args({1000, 1, 1000})
    ->Args({1000, 0, 0})
    ->Args({100, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One read of one drive (open, the version query, the three commands, close)
// in its child process, with the program holding N more descriptors: what
// closing them in the child costs a read.
void BM_OneReadHoldingDescriptors(benchmark::State& state) {
  const int extra_descriptors = static_cast<int>(state.range(0));
  FakeDisks disks(1);
  std::vector<int> held;
  for (int i = 0; i < extra_descriptors; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY);
    if (fd < 0) {
      for (const int h : held) ::close(h);
      state.SkipWithError("cannot open that many descriptors (ulimit -n)");
      return;
    }
    held.push_back(fd);
  }
  platform::linux_device::LinuxDeviceOptions o;
  o.sys_block_root = (disks.root / "sys-block").string();
  o.dev_root = (disks.root / "dev").string();
  o.block_devices_only = false;
  o.sys_rawio = [] { return true; };
  o.ioctl = FakeKernel;
  platform::linux_device::LinuxDeviceBackend backend(o);
  DeviceBackend* previous = SetDeviceBackend(&backend);
  for (auto _ : state) ReadDiskInfo(0);
  SetDeviceBackend(previous);
  for (const int fd : held) ::close(fd);
  if (!CurrentDisk.SmartSupported) state.SkipWithError("the drive did not read");
}
BENCHMARK(BM_OneReadHoldingDescriptors)
    ->ArgNames({"open_descriptors"})
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
