// The Linux drive backend: "\\.\PhysicalDrive" N is the N-th physical whole
// disk of /sys/block (see SgAta.h for the order), opened read-only. A drive
// command goes to it as one SG_IO ATA PASS-THROUGH (16) command, an NVMe
// query as one NVME_IOCTL_ADMIN_CMD; the storage device descriptor is
// answered from sysfs without touching the drive.
//
// The commands of one read (one handle, from Open to Close) are made in one
// child process, started at the first command that needs the drive and
// serving each command over a socket until Close. The child holds nothing of
// the program but the drive's descriptor and that socket (standard input,
// output and error on /dev/null, every other descriptor closed), so a command
// stuck in the kernel keeps no pipe, socket or window of the program open.
// Each command is given up after a wall-clock bound (see
// disk/ExchangeDeadline.h), and the whole read after kReadBoundMs.
//
// ATA needs CAP_SYS_RAWIO and read access to the device node; NVMe admin
// commands need CAP_SYS_ADMIN. Without them the commands fail, the reader
// shows what little it got, and Problem() says why. A disk whose node this
// user may not open still opens: its handle answers only what the kernel
// shows every user in sysfs (see SysfsView.h) — the device descriptor with
// the identity texts, the temperature of the disk's hwmon device, and for an
// ATA disk IDENTIFY DEVICE from the copy in its ATA Information VPD page.
// The same sysfs texts and hwmon temperature stand in on a handle that may
// open the node but lacks the capability its commands need (CAP_SYS_RAWIO
// for ATA, CAP_SYS_ADMIN for NVMe); a process that can read the drive itself
// gets the device descriptor without texts and no temperature answer, as
// before. Reading an NVMe disk's hwmon input makes the kernel read the
// health log itself (Get Log Page 02h, without Retain Asynchronous Event).
#ifndef KELVANE_PLATFORM_LINUX_LINUXDEVICE_H_
#define KELVANE_PLATFORM_LINUX_LINUXDEVICE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "disk/Device.h"
#include "disk/ExchangeDeadline.h"
#include "disk/nvme.h"
#include "platform/linux/SgAta.h"

namespace platform::linux_device {

// How long the kernel lets a drive work on a command it has taken before it
// gives up on it. It is longer than the exchange's own bound on purpose: a
// disk spinning up from standby is left to finish (an abort would start the
// kernel's error handling and reset a healthy disk), while the caller has
// long been answered; see kExchangeBoundMs.
inline constexpr unsigned kCommandTimeoutMs = 15'000;

// The wall-clock bound of one read, all its commands together. A disk in
// standby spends up to one command's bound (kExchangeBoundMs) spinning up on
// the first command; after that it answers IDENTIFY and the SMART reads from
// its memory in milliseconds. 2 s more than one spin-up leaves the rest of
// the read forty times what a spun-up disk needs, and keeps a drive that
// takes seconds over every command from holding the window for the sum of
// the per-command bounds (three commands at 9 s each would be 27 s). A drive
// that answers but runs past it is reported as too slow.
inline constexpr unsigned kReadBoundMs = 12'000;

struct LinuxDeviceOptions {
  std::string sys_block_root = "/sys/block";
  std::string dev_root = "/dev";
  // Opens only block devices; tests switch it off to open plain files.
  bool block_devices_only = true;
  unsigned timeout_ms = kCommandTimeoutMs;
  // The wall-clock bound of one drive command.
  unsigned bound_ms = disk::kExchangeBoundMs;
  // The wall-clock bound of one read (Open to Close), all commands together.
  unsigned read_bound_ms = kReadBoundMs;
  // The commands of each read in a child process, within the bounds. Tests
  // that watch the fake kernel from the inside switch it off; the commands
  // are then made on the caller's thread, without a bound.
  bool isolate_commands = true;
  // The ioctl call, for tests that play the kernel's part; empty: ::ioctl.
  std::function<int(int fd, unsigned long request, void* arg)> ioctl;
  // The open call (node, flags), for tests; empty: ::open. -1 with errno set on failure.
  std::function<int(const std::string& node, int flags)> open;
  // Whether CAP_SYS_RAWIO is in effect; empty: CapEff of /proc/self/status.
  std::function<bool()> sys_rawio;
  // Whether CAP_SYS_ADMIN is in effect; empty: CapEff of /proc/self/status.
  std::function<bool()> sys_admin;
  // Whether the process runs as root (effective user id 0); empty: geteuid().
  // Root is never told to become root: what refuses it is a container or a
  // security policy, and the reasons say so.
  std::function<bool()> is_root;
};

class LinuxDeviceBackend : public disk::DeviceBackend {
 public:
  LinuxDeviceBackend();
  explicit LinuxDeviceBackend(LinuxDeviceOptions options);
  // Closes whatever is still open (which ends the children serving it) and
  // reaps the child processes that have ended; one still stuck in the kernel
  // is left to finish on its own.
  ~LinuxDeviceBackend() override;
  LinuxDeviceBackend(const LinuxDeviceBackend&) = delete;
  LinuxDeviceBackend& operator=(const LinuxDeviceBackend&) = delete;

  disk::THandle Open(const std::u16string& path, std::uint32_t access,
                     std::uint32_t share) override;
  bool Control(disk::THandle handle, std::uint32_t code, const void* in, std::uint32_t in_len,
               void* out, std::uint32_t out_len, std::uint32_t* returned) override;
  void Close(disk::THandle handle) override;
  std::string DeviceNode(const std::u16string& path) override;
  std::string Problem(const std::u16string& path) override;
  std::string ShortProblem(const std::u16string& path) override;

  int OpenHandles() const;
  // The child processes of reads that have not been reaped yet (those that
  // have ended are reaped first): one per open handle that has sent a
  // command, and one per command still stuck in the kernel.
  std::vector<long> CommandsInFlight();
  // How many times the drive list was read from sysfs.
  int ListReads() const { return list_reads_; }

 private:
  // What the last open and commands of one disk met, for Problem().
  struct Outcome {
    bool opened = false;
    int open_errno = 0;        // the open failed with this
    bool not_block = false;    // the node is not a block device
    int command_errno = 0;     // the last command's ioctl failed with this
    bool refused = false;      // a command came back with an error status
    bool no_answer = false;    // the kernel's command timeout ran out
    bool past_bound = false;   // a command was given up at the bound
    bool too_slow = false;     // the read ran out of its bound with the drive answering
    bool answered = false;     // a command came back good
    bool nvme_sent = false;    // an NVMe admin command reached the kernel
    bool ata_on_nvme = false;  // an ATA command was asked of an NVMe disk
    std::string start_failed;  // why the read's child process could not serve it
  };
  struct OpenDrive {
    int fd;            // -1 on a handle without rights
    std::string name;  // in /sys/block
    DiskKind kind;
    bool no_answer;  // a command timed out in the kernel: send nothing more on this handle
    std::chrono::steady_clock::time_point read_deadline;  // the read's bound
    long child = 0;     // the process serving this read's commands, 0 before the first
    int socket = -1;    // this side of its socket
    bool dead = false;  // the child is gone or given up: send nothing more on this handle
    // The node could not be opened for lack of rights: the handle answers
    // only from sysfs.
    bool no_rights = false;
  };

  // One command as it crosses to the child, and its answer as it comes back.
  // Plain bytes: the child only copies them.
  enum class CommandKind : std::uint8_t { SgIo = 1, NvmeAdmin = 2 };
  struct Command {
    CommandKind kind;
    Cdb16 cdb;
    disk::TNvmeAdminCommand nvme;
  };
  struct Answer {
    std::int32_t ioctl_result;  // 0, -1 (errno in ioctl_errno), or an NVMe status > 0
    std::int32_t ioctl_errno;
    std::uint8_t status;
    std::uint16_t host_status;
    std::uint16_t driver_status;
    std::uint8_t sense_length;
    std::uint8_t sense[32];
    std::uint8_t data[disk::kNvmeIdentifySize];  // SG_IO: the first SMART_PAGE_SIZE bytes
  };
  enum class Run : std::uint8_t { Done, Abandoned, Failed };

  bool SendAtaCommand(OpenDrive& drive, const void* in, void* out, std::uint32_t* returned);
  bool SendNvmeQuery(OpenDrive& drive, const void* in, std::uint32_t in_len, void* out,
                     std::uint32_t out_len, std::uint32_t* returned);
  // The bus type, and with `texts` the identity texts from sysfs.
  bool AnswerDeviceQuery(const OpenDrive& drive, bool texts, void* out, std::uint32_t out_len,
                         std::uint32_t* returned) const;
  bool AnswerTemperatureQuery(const OpenDrive& drive, void* out, std::uint32_t out_len,
                              std::uint32_t* returned) const;
  // IDENTIFY DEVICE on a handle without rights, from the VPD page's copy.
  bool AnswerIdentifyFromSysfs(const OpenDrive& drive, const void* in, void* out,
                               std::uint32_t* returned) const;
  // Why the drive at `path` cannot be read: each reason in full and cut
  // short for the window's panel.
  struct Reason {
    std::string full, brief;
  };
  std::vector<Reason> Reasons(const std::u16string& path);
  // Makes one command: in the read's child (started first if need be) within
  // the bounds, or here when commands are not isolated.
  Run Exchange(OpenDrive& drive, const Command& command, Answer& answer);
  bool StartChild(OpenDrive& drive);
  [[noreturn]] void ServeCommands(int drive_fd, int socket_fd);
  void Perform(int fd, const Command& command, Answer& answer);
  void DoSgIo(int fd, const Cdb16& cdb, Answer& answer);
  void DoNvmeAdmin(int fd, const disk::TNvmeAdminCommand& command, Answer& answer);
  void EndChild(OpenDrive& drive);
  void ReapChildren();
  int Ioctl(int fd, unsigned long request, void* arg);
  bool SysRawio() const;
  bool SysAdmin() const;
  bool IsRoot() const;
  const std::vector<std::string>& Disks(bool fresh);
  std::string DiskOf(const std::u16string& path);

  LinuxDeviceOptions options_;
  mutable std::mutex mutex_;
  std::map<disk::THandle, OpenDrive> open_;
  disk::THandle next_handle_ = 1;

  // The drive list, read at the first open of a probe or a read and kept
  // while the opens run on to the next drive number.
  std::vector<std::string> disks_;
  bool listed_ = false;
  int last_opened_number_ = -2;
  int list_reads_ = 0;

  disk::StuckCalls stuck_;     // commands given up at the bound, by disk name
  std::vector<long> exiting_;  // children that ended their read and are not reaped yet
  std::map<std::string, Outcome> outcomes_;
};

}  // namespace platform::linux_device

#endif  // KELVANE_PLATFORM_LINUX_LINUXDEVICE_H_
