// Simulated drives for the tests, the report tool and the fixture window: each
// drive is its three ATA pages, or its two NVMe pages, and the list of steps
// that fail. It keeps a record
// of every exchange and counts the handles left open.
#ifndef KELVANE_PLATFORM_SIM_SIMDEVICE_H_
#define KELVANE_PLATFORM_SIM_SIMDEVICE_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disk/Device.h"
#include "platform/sim/Pages.h"

namespace sim {

struct SimDrive {
  Page identify{};
  Page smart_data{};
  Page thresholds{};
  // An NVMe drive: the device descriptor query reports an NVMe bus, and the
  // drive answers Identify Controller and the health log from these pages. An
  // ATA drive's descriptor reports a SATA bus.
  bool nvme = false;
  long bus_type = -1;  // what the descriptor reports instead, when 0 or more
  NvmeIdentifyPage nvme_identify{};
  NvmeHealthPage nvme_health{};
  // How the answers to the two NVMe queries are laid out: the descriptor's
  // data offset (40 puts the data right behind it; anything else points
  // elsewhere, outside the buffer too) and how many bytes of the health log
  // the answer holds (fewer than 512: a log shorter than asked).
  std::uint32_t nvme_data_offset = 40;
  std::uint32_t nvme_health_length = 512;
  // Which steps fail. A drive whose open fails stands for a number with no drive.
  bool fail_open = false;
  // A drive that exists but that the program has no rights to: it opens, and
  // its handle answers only the device descriptor (with the identity texts
  // below) and the temperature query.
  bool no_rights = false;
  // What the system keeps of the drive without asking it: the descriptor's
  // texts (none given: the descriptor holds the bus type alone) and the
  // temperature query's degrees Celsius (0: the query fails).
  std::string system_model, system_serial, system_firmware;
  std::int32_t system_temperature = 0;
  bool fail_descriptor = false;
  bool fail_version = false;
  bool fail_identify = false;  // IDENTIFY, or Identify Controller on NVMe
  bool fail_smart_data = false;
  bool fail_thresholds = false;
  bool fail_health = false;
  std::uint8_t ide_device_map = 0x01;  // the version answer's device map
  std::string device_node;             // what DeviceNode reports ("sim0" when empty)
  std::string problem;                 // what Problem reports for this drive
  std::string short_problem;           // what ShortProblem reports for this drive
};

// One exchange as it reached the drive (after the read-only guard).
struct Exchange {
  int drive;
  std::uint32_t code;
  std::array<std::uint8_t, 32> request{};  // zero for SMART_GET_VERSION
};

class SimDeviceBackend : public disk::DeviceBackend {
 public:
  // drives[N] answers "\\.\PhysicalDrive" N; numbers past the end do not open.
  std::vector<SimDrive> drives;

  disk::THandle Open(const std::u16string& path, std::uint32_t access,
                     std::uint32_t share) override;
  bool Control(disk::THandle handle, std::uint32_t code, const void* in, std::uint32_t in_len,
               void* out, std::uint32_t out_len, std::uint32_t* returned) override;
  void Close(disk::THandle handle) override;
  std::string DeviceNode(const std::u16string& path) override;
  // The drive's `problem` text; for drive 0 with no drives at all, `no_drive_problem`.
  std::string Problem(const std::u16string& path) override;
  // The drive's `short_problem`; for drive 0 with no drives at all, `no_drive_short_problem`.
  std::string ShortProblem(const std::u16string& path) override;

  int OpenHandles() const { return static_cast<int>(open_.size()); }
  int Opens() const { return opens_; }
  std::vector<Exchange> exchanges;
  struct OpenCall {
    std::u16string path;
    std::uint32_t access;
    std::uint32_t share;
  };
  std::vector<OpenCall> open_calls;
  std::string no_drive_problem;
  std::string no_drive_short_problem;

  // The drive number a device path names, or -1.
  static int DriveNumberOf(const std::u16string& path);

 private:
  std::map<disk::THandle, int> open_;  // handle -> drive number
  disk::THandle next_handle_ = 100;
  int opens_ = 0;
};

// The largest fixture file read: a drive with every key several times over
// fits in a few kilobytes.
inline constexpr std::uintmax_t kMaxFixtureFileSize = 64 * 1024;

// A drive from a fixture file (see tests/fixtures/README.md for the format).
// Throws std::runtime_error naming the file and line of anything it cannot
// read; only a regular file of at most kMaxFixtureFileSize bytes is read, and
// the message quotes at most a short printable excerpt of what it met.
SimDrive LoadSimDrive(const std::string& file);
SimDrive ParseSimDrive(const std::string& text, const std::string& source_name);

}  // namespace sim

#endif  // KELVANE_PLATFORM_SIM_SIMDEVICE_H_
