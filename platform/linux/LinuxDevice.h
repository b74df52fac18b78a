// The Linux drive backend: "\\.\PhysicalDrive" N is the N-th physical whole
// disk of /sys/block (see SgAta.h for the order), opened read-only, and every
// drive command goes to it as one SG_IO ATA PASS-THROUGH (16) command, made
// in a short-lived child process and given up after a wall-clock bound (see
// disk/ExchangeDeadline.h).
//
// Needs CAP_SYS_RAWIO and read access to the device node; without them the
// open or the commands fail, the reader shows what little it got, and
// Problem() says why.
#ifndef KELVANE_PLATFORM_LINUX_LINUXDEVICE_H_
#define KELVANE_PLATFORM_LINUX_LINUXDEVICE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "disk/Device.h"
#include "disk/ExchangeDeadline.h"
#include "platform/linux/SgAta.h"

namespace platform::linux_device {

using namespace disk;  // the records and the device seam

// How long the kernel lets a drive work on a command it has taken before it
// gives up on it. It is longer than the exchange's own bound on purpose: a
// disk spinning up from standby is left to finish (an abort would start the
// kernel's error handling and reset a healthy disk), while the caller has
// long been answered; see kExchangeBoundMs.
inline constexpr unsigned kCommandTimeoutMs = 15'000;

struct LinuxDeviceOptions {
  std::string sys_block_root = "/sys/block";
  std::string dev_root = "/dev";
  // Opens only block devices; tests switch it off to open plain files.
  bool block_devices_only = true;
  unsigned timeout_ms = kCommandTimeoutMs;
  // The wall-clock bound of one drive command.
  unsigned bound_ms = kExchangeBoundMs;
  // Each drive command in a child process, within the bound. Tests that
  // watch the fake kernel from the inside switch it off; the command is then
  // made on the caller's thread, without a bound.
  bool isolate_commands = true;
  // The ioctl call, for tests that play the kernel's part; empty: ::ioctl.
  std::function<int(int fd, unsigned long request, void* arg)> ioctl;
  // The open call (node, flags), for tests; empty: ::open. -1 with errno set on failure.
  std::function<int(const std::string& node, int flags)> open;
  // Whether CAP_SYS_RAWIO is in effect; empty: CapEff of /proc/self/status.
  std::function<bool()> sys_rawio;
};

class LinuxDeviceBackend : public DeviceBackend {
 public:
  LinuxDeviceBackend();
  explicit LinuxDeviceBackend(LinuxDeviceOptions options);
  // Closes whatever is still open and reaps the child processes that have
  // ended; one still stuck in the kernel is left to finish on its own.
  ~LinuxDeviceBackend() override;
  LinuxDeviceBackend(const LinuxDeviceBackend&) = delete;
  LinuxDeviceBackend& operator=(const LinuxDeviceBackend&) = delete;

  THandle Open(const std::u16string& path, std::uint32_t access, std::uint32_t share) override;
  bool Control(THandle handle, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
               std::uint32_t out_len, std::uint32_t* returned) override;
  void Close(THandle handle) override;
  std::string DeviceNode(const std::u16string& path) override;
  std::string Problem(const std::u16string& path) override;

  int OpenHandles() const;
  // The child processes of commands that have not been reaped yet (those
  // that have ended are reaped first).
  std::vector<long> CommandsInFlight();
  // How many times the drive list was read from sysfs.
  int ListReads() const { return list_reads_; }

 private:
  // What the last open and commands of one disk met, for Problem().
  struct Outcome {
    bool opened = false;
    int open_errno = 0;       // the open failed with this
    bool not_block = false;   // the node is not a block device
    int command_errno = 0;    // the last command's ioctl failed with this
    bool refused = false;     // a command came back with an error status
    bool no_answer = false;   // the kernel's command timeout ran out
    bool past_bound = false;  // a command was given up at the bound
    bool answered = false;    // a command came back good
  };
  struct OpenDrive {
    int fd;
    std::string name;  // in /sys/block
    DiskKind kind;
    bool no_answer;  // a command timed out in the kernel: send nothing more on this handle
  };
  // What one SG_IO call gave back, as it crosses the pipe from the child.
  struct SgResult {
    std::int32_t ioctl_result;
    std::int32_t ioctl_errno;
    std::uint8_t status;
    std::uint16_t host_status;
    std::uint16_t driver_status;
    std::uint8_t sense_length;
    std::uint8_t sense[32];
    std::uint8_t page[SMART_PAGE_SIZE];
  };
  enum class Run : std::uint8_t { Done, Abandoned, Failed };

  bool SendAtaCommand(OpenDrive& drive, const void* in, void* out, std::uint32_t* returned);
  SgResult DoSgIo(int fd, const Cdb16& cdb);
  Run RunIsolated(int fd, const Cdb16& cdb, SgResult& result, long& child);
  void ReapChildren();
  int Ioctl(int fd, unsigned long request, void* arg);
  bool SysRawio() const;
  const std::vector<std::string>& Disks(bool fresh);
  std::string DiskOf(const std::u16string& path);

  LinuxDeviceOptions options_;
  mutable std::mutex mutex_;
  std::map<THandle, OpenDrive> open_;
  THandle next_handle_ = 1;

  // The drive list, read at the first open of a probe or a read and kept
  // while the opens run on to the next drive number.
  std::vector<std::string> disks_;
  bool listed_ = false;
  int last_opened_number_ = -2;
  int list_reads_ = 0;

  StuckCalls stuck_;           // commands given up at the bound, by disk name
  std::vector<long> exiting_;  // children that answered and are not reaped yet
  std::map<std::string, Outcome> outcomes_;
};

}  // namespace platform::linux_device

#endif  // KELVANE_PLATFORM_LINUX_LINUXDEVICE_H_
