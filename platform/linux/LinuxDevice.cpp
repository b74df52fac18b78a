#include "platform/linux/LinuxDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <scsi/sg.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "disk/smart.h"

namespace platform::linux_device {
namespace {

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes all of `data` to a pipe; async-signal-safe, for the child.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr const char* kRightsFix =
    "run it as root (sudo kelvane-report; pkexec for the window), or give the installed "
    "program the capability (setcap cap_sys_rawio+ep) and this user read access to the "
    "drive";

}  // namespace

LinuxDeviceBackend::LinuxDeviceBackend() = default;

LinuxDeviceBackend::LinuxDeviceBackend(LinuxDeviceOptions options) : options_(std::move(options)) {}

LinuxDeviceBackend::~LinuxDeviceBackend() {
  for (auto& [handle, drive] : open_) ::close(drive.fd);
  ReapChildren();
}

int LinuxDeviceBackend::Ioctl(int fd, unsigned long request, void* arg) {
  if (options_.ioctl) return options_.ioctl(fd, request, arg);
  return ::ioctl(fd, request, arg);
}

bool LinuxDeviceBackend::SysRawio() const {
  if (options_.sys_rawio) return options_.sys_rawio();
  return EffectiveSysRawio(ReadWholeFile("/proc/self/status"));
}

const std::vector<std::string>& LinuxDeviceBackend::Disks(bool fresh) {
  if (fresh || !listed_) {
    disks_ = ListPhysicalDisks(options_.sys_block_root);
    listed_ = true;
    ++list_reads_;
  }
  return disks_;
}

std::string LinuxDeviceBackend::DiskOf(const std::u16string& path) {
  const int n = DriveNumberOfPath(path);
  if (n < 0) return std::string();
  const std::vector<std::string>& disks = Disks(false);
  return static_cast<std::size_t>(n) < disks.size() ? disks[static_cast<std::size_t>(n)]
                                                    : std::string();
}

THandle LinuxDeviceBackend::Open(const std::u16string& path, std::uint32_t /*access*/,
                                 std::uint32_t /*share*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapChildren();
  const int n = DriveNumberOfPath(path);
  if (n < 0) return kInvalidHandle;
  // The list is read once per probe or read: afresh unless this open goes
  // on to the next drive number, as the probe does (0, 1, 2, ...) and as a
  // report reading every drive in turn does. Opening each drive with a list
  // of its own would read and sort /sys/block once per drive.
  const bool fresh = !(listed_ && n == last_opened_number_ + 1);
  last_opened_number_ = n;
  const std::vector<std::string>& disks = Disks(fresh);
  if (static_cast<std::size_t>(n) >= disks.size()) return kInvalidHandle;
  const std::string name = disks[static_cast<std::size_t>(n)];
  const std::string node = DeviceNodeOf(name, options_.dev_root);

  Outcome& outcome = outcomes_[name];
  outcome = Outcome{};
  // Read-only whatever access the caller asks for. ATA pass-through needs
  // CAP_SYS_RAWIO, not write access, and a disk opened for writing is synced
  // when it is closed, which can spin a sleeping drive up again. O_NONBLOCK
  // keeps the open from waiting on removable media.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  const int fd = options_.open ? options_.open(node, flags) : ::open(node.c_str(), flags);
  if (fd < 0) {
    outcome.open_errno = errno;
    return kInvalidHandle;
  }
  if (options_.block_devices_only) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) {
      ::close(fd);
      outcome.not_block = true;
      return kInvalidHandle;
    }
  }
  outcome.opened = true;

  const THandle handle = next_handle_++;
  open_[handle] = OpenDrive{fd, name, ClassifyDisk(options_.sys_block_root, name), false};
  return handle;
}

bool LinuxDeviceBackend::Control(THandle handle, std::uint32_t code, const void* in,
                                 std::uint32_t in_len, void* out, std::uint32_t out_len,
                                 std::uint32_t* returned) {
  if (returned != nullptr) *returned = 0;
  // The same read-only guard as the device seam's: a caller that reaches the
  // backend directly cannot send anything else either.
  if (!IsPermittedExchange(code, in, in_len, out_len) || out == nullptr) return false;

  std::lock_guard<std::mutex> lock(mutex_);
  ReapChildren();
  auto it = open_.find(handle);
  if (it == open_.end()) return false;
  OpenDrive& drive = it->second;
  if (stuck_.IsStuck(drive.name)) return false;  // still in the kernel: fail at once

  if (code == SMART_GET_VERSION) {
    // The version query answers where a Windows driver would: for an ATA
    // disk that takes ATA pass-through, and only when this process may send
    // it (CAP_SYS_RAWIO in effect). SCSI, virtio, NVMe and USB disks, and
    // any disk without the capability, do not answer. SG_GET_VERSION_NUM is
    // answered by the kernel without the device and cannot hang.
    if (!AnswersVersionQuery(drive.kind) || !SysRawio()) return false;
    int version = 0;
    if (Ioctl(drive.fd, SG_GET_VERSION_NUM, &version) != 0 || version < 30000) return false;
    const GETVERSIONINPARAMS answer = VersionAnswer();
    std::memcpy(out, &answer, sizeof answer);
    if (returned != nullptr) *returned = sizeof answer;
    return true;
  }
  if (code != SMART_RCV_DRIVE_DATA) return false;  // no NVMe path yet
  return SendAtaCommand(drive, in, out, returned);
}

LinuxDeviceBackend::SgResult LinuxDeviceBackend::DoSgIo(int fd, const Cdb16& cdb) {
  // No allocation here: in a child of a threaded program only
  // async-signal-safe work is sound.
  SgResult r;
  std::memset(&r, 0, sizeof r);
  Cdb16 command = cdb;
  sg_io_hdr_t io;
  std::memset(&io, 0, sizeof io);
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = static_cast<unsigned char>(command.size());
  io.cmdp = command.data();
  io.dxfer_len = sizeof r.page;
  io.dxferp = r.page;
  io.mx_sb_len = sizeof r.sense;
  io.sbp = r.sense;
  io.timeout = options_.timeout_ms;
  errno = 0;
  r.ioctl_result = Ioctl(fd, SG_IO, &io) == 0 ? 0 : -1;
  r.ioctl_errno = r.ioctl_result == 0 ? 0 : errno;
  if (r.ioctl_result == 0) {
    r.status = io.status;
    r.host_status = io.host_status;
    r.driver_status = io.driver_status;
    r.sense_length = io.sb_len_wr <= sizeof r.sense ? io.sb_len_wr : sizeof r.sense;
  }
  return r;
}

LinuxDeviceBackend::Run LinuxDeviceBackend::RunIsolated(int fd, const Cdb16& cdb, SgResult& result,
                                                        long& child) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Run::Failed;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return Run::Failed;
  }
  if (pid == 0) {
    // The child: one command, the answer into the pipe, and out. A parent
    // that gave up has closed its end; the write then just fails.
    ::close(pipe_fds[0]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    const SgResult r = DoSgIo(fd, cdb);
    _exit(WriteAll(pipe_fds[1], &r, sizeof r) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  child = pid;

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.bound_ms);
  auto* p = reinterpret_cast<std::uint8_t*>(&result);
  std::size_t got = 0;
  Run run = Run::Failed;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run = Run::Abandoned;
      break;
    }
    pollfd pfd{pipe_fds[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;  // the deadline is checked at the top
    const ssize_t n = ::read(pipe_fds[0], p + got, sizeof result - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child ended without a whole answer
    got += static_cast<std::size_t>(n);
    if (got == sizeof result) {
      run = Run::Done;
      break;
    }
  }
  ::close(pipe_fds[0]);
  // An abandoned child ends by itself once the kernel lets go of its call:
  // its answer meets a closed pipe. The caller keeps it as a stuck call.
  if (run != Run::Abandoned) exiting_.push_back(pid);
  return run;
}

void LinuxDeviceBackend::ReapChildren() {
  auto reaped = [](long pid) {
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    // ECHILD: someone else reaped it (SIGCHLD set to be ignored, say).
    return r == static_cast<pid_t>(pid) || (r < 0 && errno == ECHILD);
  };
  for (std::size_t i = 0; i < exiting_.size();) {
    if (reaped(exiting_[i])) {
      exiting_.erase(exiting_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (const std::int64_t ticket : stuck_.Tickets())
    if (reaped(static_cast<long>(ticket))) stuck_.Returned(ticket);
}

std::vector<long> LinuxDeviceBackend::CommandsInFlight() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapChildren();
  std::vector<long> pids = exiting_;
  for (const std::int64_t ticket : stuck_.Tickets()) pids.push_back(static_cast<long>(ticket));
  return pids;
}

bool LinuxDeviceBackend::SendAtaCommand(OpenDrive& drive, const void* in, void* out,
                                        std::uint32_t* returned) {
  if (drive.no_answer) return false;
  Outcome& outcome = outcomes_[drive.name];

  SENDCMDINPARAMS request;
  std::memcpy(&request, in, SENDCMDINPARAMS_SENT);
  const Cdb16 cdb = AtaPassThroughCdb(request);

  SgResult r;
  if (options_.isolate_commands) {
    long child = 0;
    switch (RunIsolated(drive.fd, cdb, r, child)) {
      case Run::Done:
        break;
      case Run::Abandoned:
        stuck_.Abandon(drive.name, child);
        outcome.past_bound = true;
        return false;
      case Run::Failed:
        return false;
    }
  } else {
    r = DoSgIo(drive.fd, cdb);
  }

  SgAnswer answer;
  answer.ioctl_result = r.ioctl_result;
  answer.ioctl_errno = r.ioctl_errno;
  if (r.ioctl_result == 0) {
    answer.status = r.status;
    answer.host_status = r.host_status;
    answer.driver_status = r.driver_status;
    answer.sense = r.sense;
    answer.sense_length = r.sense_length;
  }
  const SgVerdict verdict = JudgeSgAnswer(answer);
  if (verdict == SgVerdict::NoAnswer) {
    drive.no_answer = true;
    outcome.no_answer = true;
  }
  // A failed command leaves the answer block as it was.
  if (verdict != SgVerdict::Good) {
    if (r.ioctl_result != 0)
      outcome.command_errno = r.ioctl_errno;
    else
      outcome.refused = true;
    return false;
  }
  outcome.answered = true;

  SENDCMDOUTPARAMS result;
  std::memset(&result, 0, sizeof result);
  result.cBufferSize = SMART_PAGE_SIZE;
  std::memcpy(result.bBuffer, r.page, sizeof r.page);
  std::memcpy(out, &result, sizeof result);
  if (returned != nullptr) *returned = sizeof result;
  return true;
}

void LinuxDeviceBackend::Close(THandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapChildren();
  auto it = open_.find(handle);
  if (it == open_.end()) return;
  ::close(it->second.fd);
  open_.erase(it);
}

std::string LinuxDeviceBackend::DeviceNode(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string name = DiskOf(path);
  return name.empty() ? std::string() : DeviceNodeOf(name, options_.dev_root);
}

std::string LinuxDeviceBackend::Problem(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapChildren();
  const int n = DriveNumberOfPath(path);
  if (n < 0) return "not a drive path";
  const std::vector<std::string>& disks = Disks(false);
  if (disks.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options_.sys_block_root, ec))
      return "no block devices: " + options_.sys_block_root + " cannot be read (is sysfs mounted?)";
    return "no disk drive: " + options_.sys_block_root +
           " lists no physical disk (partitions, loop, RAM and optical drives are left out)";
  }
  if (static_cast<std::size_t>(n) >= disks.size())
    return "there is no drive number " + std::to_string(n) + ": the machine has " +
           std::to_string(disks.size());
  const std::string name = disks[static_cast<std::size_t>(n)];
  const std::string node = DeviceNodeOf(name, options_.dev_root);
  const auto found = outcomes_.find(name);
  const Outcome outcome = found == outcomes_.end() ? Outcome{} : found->second;

  if (found != outcomes_.end() && !outcome.opened) {
    if (outcome.not_block) return node + " is not a block device";
    switch (outcome.open_errno) {
      case EACCES:
      case EPERM:
        return "no permission to open " + node + ": " + kRightsFix;
      case ENOENT:
        return "there is no device node " + node + " for the disk " + name;
      case ENOMEDIUM:
        return "no medium in " + node;
      default:
        return "cannot open " + node + ": " + std::strerror(outcome.open_errno);
    }
  }

  std::vector<std::string> reasons;
  if (stuck_.IsStuck(name) || outcome.past_bound) {
    const unsigned ms = options_.bound_ms;
    const std::string bound =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    reasons.push_back(node + " did not answer within " + bound +
                      " (its command is still in the kernel); Kelvane asks it again once the "
                      "kernel has let go of that command");
  } else if (outcome.no_answer) {
    reasons.push_back(node + " did not answer in time (the kernel gave up on the command)");
  }
  const DiskKind kind = ClassifyDisk(options_.sys_block_root, name);
  const bool rawio = SysRawio();
  if (!rawio)
    reasons.push_back(std::string("the capability to send ATA commands (CAP_SYS_RAWIO) is ") +
                      "missing: " + kRightsFix);
  if (kind == DiskKind::UsbStorage) {
    if (rawio && !outcome.answered && (outcome.refused || outcome.command_errno != 0))
      reasons.push_back(node + " is USB storage whose bridge does not pass ATA commands through");
  } else if (!AnswersVersionQuery(kind)) {
    reasons.push_back(node + " is " + DiskKindWords(kind) +
                      ", not an ATA device: it has no ATA SMART pass-through");
  } else if (rawio && reasons.empty() && !outcome.answered) {
    if (outcome.command_errno != 0)
      reasons.push_back(node +
                        " did not take the ATA command: " + std::strerror(outcome.command_errno));
    else if (outcome.refused)
      reasons.push_back(node + " refused IDENTIFY DEVICE");
  }
  std::string text;
  for (const std::string& r : reasons) text += (text.empty() ? "" : "; ") + r;
  return text;
}

int LinuxDeviceBackend::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_.size());
}

}  // namespace platform::linux_device
