#include "platform/linux/LinuxDevice.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <poll.h>
#include <scsi/sg.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include "platform/linux/SysfsView.h"

namespace platform::linux_device {

using namespace disk;  // the records and the device seam
namespace {

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "10 s", or "300 ms" for a bound that is not whole seconds.
std::string Seconds(unsigned ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// NVMe admin commands need CAP_SYS_ADMIN, which is close to root: no
// capability on the binary is offered for them.
constexpr const char* kNvmeRightsFix =
    "run it as root (sudo kelvane-report; pkexec for the window)";

constexpr const char* kRightsFix =
    "run it as root (sudo kelvane-report; pkexec for the window), or give the installed "
    "program the capability (setcap cap_sys_rawio+ep) and this user read access to the "
    "drive";

}  // namespace

LinuxDeviceBackend::LinuxDeviceBackend() = default;

LinuxDeviceBackend::LinuxDeviceBackend(LinuxDeviceOptions options) : options_(std::move(options)) {}

LinuxDeviceBackend::~LinuxDeviceBackend() {
  for (auto& [handle, drive] : open_) {
    EndChild(drive);
    if (drive.fd >= 0) ::close(drive.fd);
  }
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

bool LinuxDeviceBackend::IsRoot() const {
  if (options_.is_root) return options_.is_root();
  return ::geteuid() == 0;
}

bool LinuxDeviceBackend::SysAdmin() const {
  if (options_.sys_admin) return options_.sys_admin();
  return EffectiveSysAdmin(ReadWholeFile("/proc/self/status"));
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
    if (outcome.open_errno != EACCES && outcome.open_errno != EPERM) return kInvalidHandle;
    // The disk is there, but this user may not open it: a handle that
    // answers only from sysfs, so the disk is still listed and shows what
    // every user may see of it.
    OpenDrive drive{-1, name, ClassifyDisk(options_.sys_block_root, name), false, {}};
    drive.no_rights = true;
    drive.dead = true;  // no command is ever sent on it
    const THandle handle = next_handle_++;
    open_[handle] = std::move(drive);
    return handle;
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
  OpenDrive drive{fd, name, ClassifyDisk(options_.sys_block_root, name), false, {}};
  drive.read_deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.read_bound_ms);
  open_[handle] = std::move(drive);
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

  // The device descriptor and the temperature come from sysfs: nothing
  // reaches the drive, so they answer even while the drive is stuck, and on
  // a handle without rights.
  if (code == IOCTL_STORAGE_QUERY_PROPERTY) {
    TNvmeAdminCommand command;
    if (!NvmeAdminCommandOfQuery(in, in_len, command)) {
      TStorageQueryHeader header;
      std::memcpy(&header, in, sizeof header);
      // What sysfs shows every user stands in only for what this process
      // cannot read from the drive itself: a drive it may read shows exactly
      // what it showed before, and the kernel's hwmon is not asked.
      const bool sysfs_view =
          drive.no_rights || (drive.kind == DiskKind::Nvme ? !SysAdmin() : !SysRawio());
      if (header.PropertyId == kStorageDeviceTemperatureProperty)
        return sysfs_view && AnswerTemperatureQuery(drive, out, out_len, returned);
      return AnswerDeviceQuery(drive, sysfs_view, out, out_len, returned);
    }
  }
  // Without rights only IDENTIFY DEVICE of an ATA disk answers, from sysfs.
  if (drive.no_rights)
    return code == SMART_RCV_DRIVE_DATA && AnswerIdentifyFromSysfs(drive, in, out, returned);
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
  if (code == IOCTL_STORAGE_QUERY_PROPERTY)
    return SendNvmeQuery(drive, in, in_len, out, out_len, returned);
  if (code != SMART_RCV_DRIVE_DATA) return false;
  if (drive.kind == DiskKind::Nvme) {
    // An NVMe disk takes no ATA pass-through: nothing is sent.
    outcomes_[drive.name].ata_on_nvme = true;
    return false;
  }
  // Without CAP_SYS_RAWIO the kernel refuses every ATA command: IDENTIFY
  // DEVICE of an ATA disk is answered from sysfs as without rights, and
  // nothing is sent.
  if (drive.kind == DiskKind::Ata && !SysRawio())
    return AnswerIdentifyFromSysfs(drive, in, out, returned);
  return SendAtaCommand(drive, in, out, returned);
}

bool LinuxDeviceBackend::AnswerDeviceQuery(const OpenDrive& drive, bool texts, void* out,
                                           std::uint32_t out_len, std::uint32_t* returned) const {
  if (out_len < sizeof(TStorageDeviceDescriptor)) return false;
  // The fixed part, then each identity text sysfs gives, ended by a zero
  // byte, as far as the room holds; a text that does not fit is left out.
  // No offset is set for a text that is not there.
  TStorageDeviceDescriptor answer;
  std::memset(&answer, 0, sizeof answer);
  answer.Version = sizeof answer;
  answer.BusType = BusTypeOfKind(drive.kind);
  std::vector<std::uint8_t> bytes(sizeof answer, 0);
  const SysfsIdentity id =
      texts ? ReadSysfsIdentity(options_.sys_block_root, drive.name, drive.kind) : SysfsIdentity{};
  auto add = [&bytes, out_len](const std::string& text) -> std::uint32_t {
    // Cut at a zero byte of its own: the offset points to a zero-ended text.
    const std::string cut = text.substr(0, text.find('\0'));
    if (cut.empty() || bytes.size() + cut.size() + 1 > out_len) return 0;
    const auto at = static_cast<std::uint32_t>(bytes.size());
    bytes.insert(bytes.end(), cut.begin(), cut.end());
    bytes.push_back(0);
    return at;
  };
  answer.ProductIdOffset = add(id.model);
  answer.ProductRevisionOffset = add(id.firmware);
  answer.SerialNumberOffset = add(id.serial);
  answer.Size = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(bytes.data(), &answer, sizeof answer);
  std::memcpy(out, bytes.data(), bytes.size());
  if (returned != nullptr) *returned = static_cast<std::uint32_t>(bytes.size());
  return true;
}

bool LinuxDeviceBackend::AnswerTemperatureQuery(const OpenDrive& drive, void* out,
                                                std::uint32_t out_len,
                                                std::uint32_t* returned) const {
  if (out_len < sizeof(TStorageTemperatureDataDescriptor)) return false;
  const std::int32_t celsius = ReadHwmonCelsius(options_.sys_block_root, drive.name);
  if (celsius <= 0) return false;
  // One sensor, the drive's own; no thresholds are reported.
  TStorageTemperatureDataDescriptor answer;
  std::memset(&answer, 0, sizeof answer);
  answer.Version = sizeof answer;
  answer.Size = sizeof answer;
  answer.InfoCount = 1;
  answer.TemperatureInfo[0].Temperature = static_cast<std::uint16_t>(celsius);
  std::memcpy(out, &answer, sizeof answer);
  if (returned != nullptr) *returned = sizeof answer;
  return true;
}

bool LinuxDeviceBackend::AnswerIdentifyFromSysfs(const OpenDrive& drive, const void* in, void* out,
                                                 std::uint32_t* returned) const {
  if (drive.kind != DiskKind::Ata) return false;
  SENDCMDINPARAMS request;
  std::memcpy(&request, in, SENDCMDINPARAMS_SENT);
  if (request.irDriveRegs.bCommandReg != ID_CMD) return false;  // the SMART reads need rights
  std::string page;
  std::array<std::uint8_t, 512> identify{};
  if (!ReadSysfsFile(options_.sys_block_root + "/" + drive.name + "/device/vpd_pg89", page,
                     kVpd89Length) ||
      !IdentifyOfVpdPage89(page, identify))
    return false;
  SENDCMDOUTPARAMS result;
  std::memset(&result, 0, sizeof result);
  result.cBufferSize = SMART_PAGE_SIZE;
  std::memcpy(result.bBuffer, identify.data(), SMART_PAGE_SIZE);
  std::memcpy(out, &result, sizeof result);
  if (returned != nullptr) *returned = sizeof result;
  return true;
}

void LinuxDeviceBackend::DoSgIo(int fd, const Cdb16& cdb, Answer& r) {
  // No allocation here: in a child of a threaded program only
  // async-signal-safe work is sound.
  Cdb16 command = cdb;
  sg_io_hdr_t io;
  std::memset(&io, 0, sizeof io);
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = static_cast<unsigned char>(command.size());
  io.cmdp = command.data();
  io.dxfer_len = SMART_PAGE_SIZE;
  io.dxferp = r.data;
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
}

void LinuxDeviceBackend::DoNvmeAdmin(int fd, const TNvmeAdminCommand& command, Answer& r) {
  // Judged again at the last moment, whoever built the command: nothing but
  // the two reads reaches the controller.
  if (!IsPermittedNvmeAdminCommand(command) || command.DataLength > sizeof r.data) {
    r.ioctl_result = -1;
    r.ioctl_errno = EPERM;
    return;
  }
  nvme_admin_cmd cmd;
  std::memset(&cmd, 0, sizeof cmd);
  cmd.opcode = command.Opcode;
  cmd.flags = command.Flags;
  cmd.nsid = command.Nsid;
  cmd.cdw2 = command.Cdw2;
  cmd.cdw3 = command.Cdw3;
  cmd.metadata_len = command.MetadataLength;
  cmd.addr = reinterpret_cast<std::uintptr_t>(r.data);
  cmd.data_len = command.DataLength;
  cmd.cdw10 = command.Cdw10;
  cmd.cdw11 = command.Cdw11;
  cmd.cdw12 = command.Cdw12;
  cmd.cdw13 = command.Cdw13;
  cmd.cdw14 = command.Cdw14;
  cmd.cdw15 = command.Cdw15;
  // 0: the kernel's own admin timeout. The exchange's bounds answer the
  // caller long before it.
  cmd.timeout_ms = 0;
  errno = 0;
  const int result = Ioctl(fd, NVME_IOCTL_ADMIN_CMD, &cmd);
  // Below 0: the kernel refused or failed the call; above 0: the NVMe
  // status the controller completed the command with.
  r.ioctl_result = result < 0 ? -1 : result;
  r.ioctl_errno = result < 0 ? errno : 0;
}

void LinuxDeviceBackend::Perform(int fd, const Command& command, Answer& answer) {
  std::memset(&answer, 0, sizeof answer);
  switch (command.kind) {
    case CommandKind::SgIo:
      DoSgIo(fd, command.cdb, answer);
      return;
    case CommandKind::NvmeAdmin:
      DoNvmeAdmin(fd, command.nvme, answer);
      return;
  }
  answer.ioctl_result = -1;
  answer.ioctl_errno = EINVAL;
}

void LinuxDeviceBackend::ServeCommands(int drive_fd, int socket_fd) {
  // The child of a read. It keeps the drive and its socket as descriptors 3
  // and 4, puts /dev/null on 0, 1 and 2 and closes everything else before
  // the first command, so that a command stuck in the kernel holds no pipe,
  // socket or window of the program. Only async-signal-safe calls from here.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  const int drive = ::fcntl(drive_fd, F_DUPFD, 5);
  const int socket = ::fcntl(socket_fd, F_DUPFD, 5);
  if (drive < 0 || socket < 0 || ::dup2(drive, 3) != 3 || ::dup2(socket, 4) != 4) _exit(127);
  if (::close_range(5, ~0U, 0) != 0) {
    // Kernels before 5.9: one by one, up to the descriptor limit.
    rlimit limit{};
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? limit.rlim_cur
                           : 65536;
    for (rlim_t fd = 5; fd < top; ++fd) ::close(static_cast<int>(fd));
  }
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    if (null >= 0)
      ::dup2(null, fd);
    else
      ::close(fd);
  }
  if (null > 2) ::close(null);

  Command command;
  Answer answer;
  for (;;) {
    const ssize_t n = ::recv(4, &command, sizeof command, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof command)) _exit(0);  // the read is over
    Perform(3, command, answer);
    ssize_t sent;
    do {
      sent = ::send(4, &answer, sizeof answer, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A parent that gave up has closed its end: the send fails.
    if (sent != static_cast<ssize_t>(sizeof answer)) _exit(0);
  }
}

bool LinuxDeviceBackend::StartChild(OpenDrive& drive) {
  Outcome& outcome = outcomes_[drive.name];
  int sockets[2];
  // One socket pair, not two pipes: the child holds one descriptor for both
  // ways, and a send to a child that is gone fails instead of raising SIGPIPE.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
    outcome.start_failed =
        std::string("could not start the drive command: socketpair: ") + std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(sockets[0]);
    ::close(sockets[1]);
    outcome.start_failed =
        std::string("could not start the drive command: fork: ") + std::strerror(error);
    return false;
  }
  if (pid == 0) ServeCommands(drive.fd, sockets[1]);
  ::close(sockets[1]);
  drive.child = pid;
  drive.socket = sockets[0];
  return true;
}

void LinuxDeviceBackend::EndChild(OpenDrive& drive) {
  // Closing the socket ends a child waiting for its next command; it is
  // reaped later, without waiting here.
  if (drive.socket >= 0) ::close(drive.socket);
  drive.socket = -1;
  if (drive.child > 0) exiting_.push_back(drive.child);
  drive.child = 0;
}

LinuxDeviceBackend::Run LinuxDeviceBackend::Exchange(OpenDrive& drive, const Command& command,
                                                     Answer& answer) {
  if (!options_.isolate_commands) {
    Perform(drive.fd, command, answer);
    return Run::Done;
  }
  Outcome& outcome = outcomes_[drive.name];
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  if (drive.dead) return Run::Failed;
  if (start >= drive.read_deadline) {
    outcome.too_slow = true;
    return Run::Failed;
  }
  if (drive.child == 0 && !StartChild(drive)) {
    drive.dead = true;
    return Run::Failed;
  }
  ssize_t sent;
  do {
    sent = ::send(drive.socket, &command, sizeof command, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);

  // Given up at the command's bound or at the read's, whichever comes first.
  const Clock::time_point own = start + std::chrono::milliseconds(options_.bound_ms);
  const bool read_first = drive.read_deadline < own;
  const Clock::time_point deadline = read_first ? drive.read_deadline : own;
  Run run = Run::Failed;
  ssize_t got = -1;
  if (sent == static_cast<ssize_t>(sizeof command)) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        run = Run::Abandoned;
        break;
      }
      pollfd pfd{drive.socket, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;  // the deadline is checked at the top
      got = ::recv(drive.socket, &answer, sizeof answer, 0);
      if (got < 0 && errno == EINTR) continue;
      run = got == static_cast<ssize_t>(sizeof answer) ? Run::Done : Run::Failed;
      break;
    }
  }
  if (run == Run::Done) return run;

  drive.dead = true;
  const long child = drive.child;
  if (run == Run::Abandoned) {
    // The child ends by itself once the kernel lets go of its call: its
    // answer meets a closed socket. It is kept as a stuck call meanwhile.
    ::close(drive.socket);
    drive.socket = -1;
    drive.child = 0;
    stuck_.Abandon(drive.name, child);
    if (read_first)
      outcome.too_slow = true;
    else
      outcome.past_bound = true;
    return run;
  }
  // The child ended without an answer. It has closed its socket, so it is
  // gone or going: wait for it and say how it ended.
  ::close(drive.socket);
  drive.socket = -1;
  drive.child = 0;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(child), &status, 0);
  } while (r < 0 && errno == EINTR);
  std::string how = "its process ended without an answer";
  if (r == static_cast<pid_t>(child) && WIFSIGNALED(status))
    how += " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
  else if (r == static_cast<pid_t>(child) && WIFEXITED(status))
    how += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  outcome.start_failed = "the drive command failed: " + how;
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
  for (const auto& [handle, drive] : open_)
    if (drive.child > 0) pids.push_back(drive.child);
  for (const std::int64_t ticket : stuck_.Tickets()) pids.push_back(static_cast<long>(ticket));
  return pids;
}

bool LinuxDeviceBackend::SendAtaCommand(OpenDrive& drive, const void* in, void* out,
                                        std::uint32_t* returned) {
  if (drive.no_answer) return false;
  Outcome& outcome = outcomes_[drive.name];

  SENDCMDINPARAMS request;
  std::memcpy(&request, in, SENDCMDINPARAMS_SENT);
  Command command{};
  command.kind = CommandKind::SgIo;
  command.cdb = AtaPassThroughCdb(request);

  Answer r;
  if (Exchange(drive, command, r) != Run::Done) return false;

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
  std::memcpy(result.bBuffer, r.data, SMART_PAGE_SIZE);
  std::memcpy(out, &result, sizeof result);
  if (returned != nullptr) *returned = sizeof result;
  return true;
}

bool LinuxDeviceBackend::SendNvmeQuery(OpenDrive& drive, const void* in, std::uint32_t in_len,
                                       void* out, std::uint32_t out_len, std::uint32_t* returned) {
  Command command{};
  command.kind = CommandKind::NvmeAdmin;
  if (!NvmeAdminCommandOfQuery(in, in_len, command.nvme)) return false;
  if (!IsPermittedNvmeAdminCommand(command.nvme)) return false;
  const std::uint32_t length = command.nvme.DataLength;
  if (out_len < kNvmeQueryDataOffset + length) return false;
  // Only NVMe disks take it, and only with CAP_SYS_ADMIN in effect: without
  // it the kernel refuses both commands, so nothing is sent.
  if (drive.kind != DiskKind::Nvme || !SysAdmin()) return false;
  if (drive.no_answer) return false;
  Outcome& outcome = outcomes_[drive.name];

  Answer r;
  if (Exchange(drive, command, r) != Run::Done) return false;
  outcome.nvme_sent = true;
  if (r.ioctl_result < 0) {
    outcome.command_errno = r.ioctl_errno;
    if (r.ioctl_errno == ETIMEDOUT || r.ioctl_errno == EINTR) {
      drive.no_answer = true;
      outcome.no_answer = true;
    }
    return false;
  }
  if (r.ioctl_result > 0) {  // the controller failed the command
    outcome.refused = true;
    return false;
  }
  outcome.answered = true;

  // The answer in the shape of the query's: the descriptor with the
  // query's protocol-specific data, then the data at byte 48.
  auto* bytes = static_cast<std::uint8_t*>(out);
  TProtocolDataDescriptor descriptor;
  std::memset(&descriptor, 0, sizeof descriptor);
  descriptor.Version = sizeof descriptor;
  descriptor.Size = sizeof descriptor;
  std::memcpy(&descriptor.ProtocolSpecificData,
              static_cast<const std::uint8_t*>(in) + sizeof(TStorageQueryHeader),
              sizeof descriptor.ProtocolSpecificData);
  descriptor.ProtocolSpecificData.ProtocolDataOffset = sizeof(TProtocolSpecificData);
  descriptor.ProtocolSpecificData.ProtocolDataLength = length;
  std::memset(bytes, 0, out_len);
  std::memcpy(bytes, &descriptor, sizeof descriptor);
  std::memcpy(bytes + kNvmeQueryDataOffset, r.data, length);
  if (returned != nullptr) *returned = kNvmeQueryDataOffset + length;
  return true;
}

void LinuxDeviceBackend::Close(THandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapChildren();
  auto it = open_.find(handle);
  if (it == open_.end()) return;
  EndChild(it->second);
  if (it->second.fd >= 0) ::close(it->second.fd);
  open_.erase(it);
}

std::string LinuxDeviceBackend::DeviceNode(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string name = DiskOf(path);
  return name.empty() ? std::string() : DeviceNodeOf(name, options_.dev_root);
}

std::string LinuxDeviceBackend::Problem(const std::u16string& path) {
  std::string text;
  for (const Reason& r : Reasons(path)) text += (text.empty() ? "" : "; ") + r.full;
  return text;
}

std::string LinuxDeviceBackend::ShortProblem(const std::u16string& path) {
  const std::vector<Reason> reasons = Reasons(path);
  return reasons.empty() ? std::string() : reasons.front().brief;
}

std::vector<LinuxDeviceBackend::Reason> LinuxDeviceBackend::Reasons(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapChildren();
  const int n = DriveNumberOfPath(path);
  if (n < 0) return {{"not a drive path", "Not a drive path."}};
  const std::vector<std::string>& disks = Disks(false);
  if (disks.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options_.sys_block_root, ec))
      return {
          {"no block devices: " + options_.sys_block_root + " cannot be read (is sysfs mounted?)",
           "No drive found: " + options_.sys_block_root + " cannot be read."}};
    return {{"no disk drive: " + options_.sys_block_root +
                 " lists no physical disk (partitions, loop, RAM and optical drives are left out)",
             "No disk drive found: " + options_.sys_block_root + " lists no physical disk."}};
  }
  if (static_cast<std::size_t>(n) >= disks.size())
    return {{"there is no drive number " + std::to_string(n) + ": the machine has " +
                 std::to_string(disks.size()),
             "There is no drive number " + std::to_string(n) + "."}};
  const std::string name = disks[static_cast<std::size_t>(n)];
  const std::string node = DeviceNodeOf(name, options_.dev_root);
  const auto found = outcomes_.find(name);
  const Outcome outcome = found == outcomes_.end() ? Outcome{} : found->second;
  const bool root = IsRoot();
  // What the window's user is told to do to get the rest.
  const std::string become_root =
      "The SMART data needs administrator rights: use the menu's \"Run as administrator\", or "
      "sudo.";
  const std::string policy = " (a container or a security policy stands in the way)";

  if (found != outcomes_.end() && !outcome.opened) {
    if (outcome.not_block) return {{node + " is not a block device", node + " is not a disk."}};
    switch (outcome.open_errno) {
      case EACCES:
      case EPERM:
        // Root refused is no matter of rights this program could ask for.
        if (root)
          return {{"the system refuses even root access to " + node + policy,
                   "The system refuses even root access to " + node + policy + "."}};
        // A disk that has no SMART to read: rights would not change that.
        if (const DiskKind kind = ClassifyDisk(options_.sys_block_root, name);
            kind != DiskKind::Nvme && kind != DiskKind::UsbStorage && !AnswersVersionQuery(kind))
          return {{"no permission to open " + node + ": " + kRightsFix + "; " + node + " is " +
                       DiskKindWords(kind) +
                       ", not an ATA device: it has no ATA SMART pass-through",
                   node + " is " + DiskKindWords(kind) + ": it has no ATA SMART to read."}};
        return {{"no permission to open " + node + ": " + kRightsFix, become_root}};
      case ENOENT:
        return {{"there is no device node " + node + " for the disk " + name,
                 "There is no device node " + node + "."}};
      case ENOMEDIUM:
        return {{"no medium in " + node, "No medium in " + node + "."}};
      default:
        return {{"cannot open " + node + ": " + std::strerror(outcome.open_errno),
                 "Cannot open " + node + ": " + std::strerror(outcome.open_errno) + "."}};
    }
  }

  std::vector<Reason> reasons;
  if (!outcome.start_failed.empty())
    reasons.push_back({outcome.start_failed, "The read could not be started."});
  if (outcome.too_slow) {
    reasons.push_back({node + " answers, but too slowly: its read was given up after " +
                           Seconds(options_.read_bound_ms) +
                           " for all its commands together; Kelvane asks it again at the next read",
                       node + " answers too slowly; it is asked again at the next read."});
  } else if (stuck_.IsStuck(name) || outcome.past_bound) {
    reasons.push_back({node + " did not answer within " + Seconds(options_.bound_ms) +
                           " (its command is still in the kernel); Kelvane asks it again once the "
                           "kernel has let go of that command",
                       node + " did not answer in time; it is asked again later."});
  } else if (outcome.no_answer) {
    reasons.push_back({node + " did not answer in time (the kernel gave up on the command)",
                       node + " did not answer in time."});
  }
  const DiskKind kind = ClassifyDisk(options_.sys_block_root, name);
  if (kind == DiskKind::Nvme) {
    // NVMe admin commands take CAP_SYS_ADMIN: CAP_SYS_RAWIO and read access
    // to the node are not enough.
    const bool admin = SysAdmin();
    if (!admin) {
      if (root)
        reasons.push_back(
            {"this process runs as root without the right to send NVMe admin commands "
             "(CAP_SYS_ADMIN)" +
                 policy,
             "Root here lacks CAP_SYS_ADMIN" + policy + ": NVMe SMART cannot be read."});
      else
        reasons.push_back({"the right to send NVMe admin commands (CAP_SYS_ADMIN) is missing: " +
                               std::string(kNvmeRightsFix),
                           become_root});
    } else if (reasons.empty() && !outcome.answered) {
      if (outcome.command_errno == EACCES || outcome.command_errno == EPERM)
        reasons.push_back({node + " refused the NVMe admin command to this process: " +
                               (root ? std::string("the system refuses it even to root") + policy
                                     : std::string(kNvmeRightsFix)),
                           root ? node + " refuses NVMe admin commands even to root" + policy + "."
                                : become_root});
      else if (outcome.command_errno != 0)
        reasons.push_back(
            {node + " did not take the NVMe admin command: " + std::strerror(outcome.command_errno),
             node + " did not take the NVMe admin command."});
      else if (outcome.refused)
        reasons.push_back({node + " failed Identify Controller", node + " failed Identify."});
      else if (outcome.ata_on_nvme)
        reasons.push_back({node + " is " + DiskKindWords(kind) +
                               ", not an ATA device: it takes NVMe admin commands, not ATA "
                               "pass-through",
                           node + " is " + DiskKindWords(kind) + ", not an ATA device."});
    }
  } else {
    const bool rawio = SysRawio();
    if (!rawio) {
      if (root)
        reasons.push_back(
            {"this process runs as root without the capability to send ATA commands "
             "(CAP_SYS_RAWIO)" +
                 policy,
             "Root here lacks CAP_SYS_RAWIO" + policy + ": SMART cannot be read."});
      else
        reasons.push_back({std::string("the capability to send ATA commands (CAP_SYS_RAWIO) is ") +
                               "missing: " + kRightsFix,
                           become_root});
    }
    if (kind == DiskKind::UsbStorage) {
      if (rawio && !outcome.answered && (outcome.refused || outcome.command_errno != 0))
        reasons.push_back(
            {node + " is USB storage whose bridge does not pass ATA commands through",
             node + " is USB storage whose bridge does not pass SMART commands through."});
    } else if (!AnswersVersionQuery(kind)) {
      reasons.push_back({node + " is " + DiskKindWords(kind) +
                             ", not an ATA device: it has no ATA SMART pass-through",
                         node + " is " + DiskKindWords(kind) + ": it has no ATA SMART to read."});
    } else if (rawio && reasons.empty() && !outcome.answered) {
      if (outcome.command_errno != 0)
        reasons.push_back(
            {node + " did not take the ATA command: " + std::strerror(outcome.command_errno),
             node + " did not take the ATA command."});
      else if (outcome.refused)
        reasons.push_back({node + " refused IDENTIFY DEVICE", node + " refused IDENTIFY DEVICE."});
    }
  }
  return reasons;
}

int LinuxDeviceBackend::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_.size());
}

}  // namespace platform::linux_device
