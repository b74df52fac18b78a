// The Linux drive backend without a disk: the drive list from a fake
// /sys/block tree, the command block, the judgement of SG_IO answers, and the
// backend itself with the kernel's part played by a fake ioctl.
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <poll.h>
#include <scsi/sg.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "disk/Device.h"
#include "disk/nvme.h"
#include "disk/smart.h"
#include "platform/linux/LinuxDevice.h"
#include "platform/linux/SgAta.h"
#include "platform/linux/SysfsView.h"

using namespace disk;

namespace fs = std::filesystem;
using namespace platform::linux_device;

namespace {

// A private directory, removed again at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kelvane-sysfs-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A fake /sys/block with the given entries (a `device` link for those listed
// with one) and a fake /dev with a plain file for each entry.
struct FakeMachine {
  TempDir dir;
  std::string sys() const { return (dir.path() / "sys-block").string(); }
  std::string dev() const { return (dir.path() / "dev").string(); }

  FakeMachine(const std::vector<std::string>& with_device,
              const std::vector<std::string>& without_device = {}) {
    fs::create_directories(sys());
    fs::create_directories(dev());
    fs::create_directories(dir.path() / "devices" / "target");
    for (const std::string& name : with_device) {
      fs::create_directories(fs::path(sys()) / name);
      fs::create_directory_symlink(dir.path() / "devices" / "target",
                                   fs::path(sys()) / name / "device");
      MakeNode(name);
    }
    for (const std::string& name : without_device) {
      fs::create_directories(fs::path(sys()) / name / "queue");
      MakeNode(name);
    }
  }
  // A disk whose `device` link resolves to `device` under the fake
  // /sys/devices, with a SCSI vendor file when `vendor` is given.
  void AddDisk(const std::string& name, const std::string& device,
               const char* vendor = nullptr) const {
    const fs::path target = dir.path() / "devices" / device;
    fs::create_directories(target);
    if (vendor != nullptr) std::ofstream(target / "vendor") << vendor << "\n";
    fs::create_directories(fs::path(sys()) / name);
    fs::create_directory_symlink(target, fs::path(sys()) / name / "device");
    MakeNode(name);
  }
  void MakeNode(std::string name) const {
    for (char& c : name)
      if (c == '!') c = '/';
    const fs::path node = fs::path(dev()) / name;
    fs::create_directories(node.parent_path());
    std::ofstream(node) << "not a disk";
  }
};

std::u16string Drive(const std::string& n) {
  return u"\\\\.\\PhysicalDrive" + std::u16string(n.begin(), n.end());
}

// ---- Drive list and path mapping --------------------------------------------

TEST(LinuxDriveList, WholeDisksInDriveNumberOrder) {
  // Created out of order; readdir order is the file system's business.
  FakeMachine m({"vdb", "sdaa", "nvme10n1", "sdb", "sr0", "nvme0n1", "sdz", "vda", "sda", "nvme1n1",
                 "nvme0n2", "sdab", "hda", "sr1"},
                {"loop0", "dm-0", "md127", "zram0"});
  EXPECT_EQ(ListPhysicalDisks(m.sys()),
            (std::vector<std::string>{"sda", "sdb", "sdz", "sdaa", "sdab", "hda", "nvme0n1",
                                      "nvme0n2", "nvme1n1", "nvme10n1", "vda", "vdb"}));
}

TEST(LinuxDriveList, OrderOfNames) {
  struct Case {
    const char* a;
    const char* b;
  };
  const Case before[] = {{"sda", "sdb"},         {"sdz", "sdaa"},         {"sdaz", "sdba"},
                         {"sdzz", "sdaaa"},      {"sdz", "nvme0n1"},      {"sdaaa", "hda"},
                         {"nvme0n1", "nvme0n2"}, {"nvme9n1", "nvme10n1"}, {"nvme1n9", "nvme1n10"},
                         {"nvme0n1", "vda"},     {"vdz", "vdaa"},         {"mmcblk0", "nvme0n1"},
                         {"mmcblk2", "mmcblk10"}};
  for (const Case& c : before) {
    EXPECT_TRUE(DiskNameLess(c.a, c.b)) << c.a << " before " << c.b;
    EXPECT_FALSE(DiskNameLess(c.b, c.a)) << c.b << " not before " << c.a;
  }
  EXPECT_FALSE(DiskNameLess("sda", "sda"));
}

TEST(LinuxDriveList, KernelNameFormsInDriveNumberOrder) {
  // Every form the kernel gives whole disks, shuffled, sorts into one order.
  const std::vector<std::string> sorted = {
      "sda",      "sdb",     "sdz",        "sdaa",       "sdab",        "sdaz",    "sdba",
      "sdzz",     "sdaaa",   "cciss!c0d0", "cciss!c0d1", "cciss!c0d10", "hda",     "hdb",
      "hdz",      "hdaa",    "mmcblk0",    "mmcblk1",    "mmcblk10",    "nvme0n1", "nvme0n2",
      "nvme0n10", "nvme1n1", "nvme2n1",    "nvme10n1",   "vda",         "vdb",     "vdz",
      "vdaa",     "xvda",    "xvdb",       "xvdaa"};
  std::vector<std::string> names = sorted;
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(names.begin(), names.end(), rng);
    std::sort(names.begin(), names.end(), DiskNameLess);
    ASSERT_EQ(names, sorted);
  }
}

// A strict weak ordering over names that kernels never give, mixed freely
// with those they do: letter runs of every length, digit runs with leading
// zeros, the kinds' prefixes with and without suffixes.
TEST(LinuxDriveList, NameOrderIsAStrictWeakOrdering) {
  std::mt19937 rng(20240607);
  const std::vector<std::string> prefixes = {"sd",     "hd", "vd", "xvd", "nvme",
                                             "mmcblk", "",   "s",  "x"};
  const std::string alphabet = "abdnz0019";
  std::vector<std::string> names = {"sdz",      "sdaa", "sdab0",  "sd",       "sd0",
                                    "sda0",     "sd00", "sd000a", "nvme01n1", "nvme1n1",
                                    "nvme1n01", "vd",   "vda1"};
  while (names.size() < 120) {
    std::string n = prefixes[rng() % prefixes.size()];
    const std::size_t len = rng() % 5;
    for (std::size_t i = 0; i < len; ++i) n += alphabet[rng() % alphabet.size()];
    names.push_back(n);
  }
  auto less = [](const std::string& a, const std::string& b) { return DiskNameLess(a, b); };
  auto equiv = [&](const std::string& a, const std::string& b) {
    return !less(a, b) && !less(b, a);
  };
  int failures = 0;
  for (const std::string& a : names) {
    if (less(a, a)) ADD_FAILURE() << "irreflexive: " << a << " < " << a, ++failures;
    for (const std::string& b : names) {
      if (less(a, b) && less(b, a)) ADD_FAILURE() << "asymmetric: " << a << ", " << b, ++failures;
      for (const std::string& c : names) {
        if (less(a, b) && less(b, c) && !less(a, c))
          ADD_FAILURE() << "transitive: " << a << " < " << b << " < " << c, ++failures;
        if (equiv(a, b) && equiv(b, c) && !equiv(a, c))
          ADD_FAILURE() << "incomparability: " << a << " ~ " << b << " ~ " << c, ++failures;
        if (failures > 10) return;
      }
    }
  }
  // Distinct names are never equivalent: the order is total.
  for (const std::string& a : names)
    for (const std::string& b : names)
      if (a != b) {
        EXPECT_FALSE(equiv(a, b)) << a << " ~ " << b;
      }
}

TEST(LinuxDriveList, MissingRootGivesNoDisks) {
  TempDir t;
  EXPECT_TRUE(ListPhysicalDisks((t.path() / "nothing").string()).empty());
}

TEST(LinuxDrivePath, MapsNumbersToDeviceNodes) {
  FakeMachine m({"sdb", "sda", "nvme0n1", "cciss!c0d0"}, {"loop0"});
  struct Case {
    std::u16string path;
    std::string node;  // under the fake /dev; empty: maps to nothing
  };
  const Case cases[] = {
      {Drive("0"), "/sda"},
      {Drive("1"), "/sdb"},
      {Drive("2"), "/cciss/c0d0"},
      {Drive("3"), "/nvme0n1"},
      {Drive("4"), ""},  // one past the last disk
      {Drive("99"), ""},
      {Drive(""), ""},
      {Drive("01"), ""},
      {Drive("-1"), ""},
      {Drive("+1"), ""},
      {Drive("1x"), ""},
      {Drive(" 1"), ""},
      {Drive("99999999999999999999"), ""},
      {u"\\\\.\\physicaldrive0", ""},
      {u"\\\\?\\PhysicalDrive0", ""},
      {u"/dev/sda", ""},
      {u"", ""},
  };
  for (const Case& c : cases) {
    const std::string expected = c.node.empty() ? "" : m.dev() + c.node;
    EXPECT_EQ(MapDrivePath(c.path, m.sys(), m.dev()), expected)
        << std::string(c.path.begin(), c.path.end());
  }
  EXPECT_EQ(DriveNumberOfPath(Drive("0")), 0);
  EXPECT_EQ(DriveNumberOfPath(Drive("10")), 10);
  EXPECT_EQ(DriveNumberOfPath(Drive("999999")), 999999);
  EXPECT_EQ(DriveNumberOfPath(Drive("1000000")), -1);
}

// ---- The command block ----------------------------------------------------

TEST(LinuxCdb, AtaPassThrough16FromEachRequest) {
  struct Case {
    const char* name;
    SENDCMDINPARAMS request;
    Cdb16 expected;
  };
  auto identify = [](std::uint8_t opcode, std::uint8_t drive) {
    SENDCMDINPARAMS r;
    BuildIdentifyRequest(r, opcode, drive);
    return r;
  };
  auto smart = [](std::uint8_t feature, std::uint8_t drive) {
    SENDCMDINPARAMS r;
    BuildSmartReadRequest(r, feature, drive);
    return r;
  };
  //                 op    prot  flags feat       count      lba low    lba mid    lba high   dev
  //                 cmd   ctl
  const Case cases[] = {
      {"IDENTIFY DEVICE",
       identify(ID_CMD, 0),
       {0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xEC,
        0x00}},
      {"SMART READ DATA",
       smart(READ_ATTRIBUTES, 0),
       {0x85, 0x08, 0x0E, 0x00, 0xD0, 0x00, 0x01, 0x00, 0x01, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0xB0,
        0x00}},
      {"SMART READ ATTRIBUTE THRESHOLDS",
       smart(READ_THRESHOLDS, 0),
       {0x85, 0x08, 0x0E, 0x00, 0xD1, 0x00, 0x01, 0x00, 0x01, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0xB0,
        0x00}},
      {"IDENTIFY PACKET DEVICE, device 1",
       identify(ATAPI_ID_CMD, 1),
       {0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xB0, 0xA1,
        0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(AtaPassThroughCdb(c.request), c.expected) << c.name;
}

// ---- The judgement of SG_IO answers ------------------------------------------

TEST(LinuxSgJudgement, GoodOnlyWhenEverythingSaysSo) {
  // Fixed format: response code 0x70, sense key in byte 2, ASC/ASCQ in 12/13.
  const std::vector<std::uint8_t> fixed_aborted = {0x70, 0, 0x0B, 0, 0, 0,    0,
                                                   10,   0, 0,    0, 0, 0x00, 0x00};
  // Descriptor format: 0x72, sense key in byte 1, then an ATA status return
  // descriptor (09h) as libata writes it for a command the drive aborted.
  const std::vector<std::uint8_t> descriptor_aborted = {
      0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 14, 0x09, 0x0C, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x51};
  const std::vector<std::uint8_t> recovered_info = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0};
  const std::vector<std::uint8_t> no_sense_fixed = {0x70, 0, 0x00, 0, 0, 0, 0, 10};
  const std::vector<std::uint8_t> medium_error = {0x71, 0, 0x03, 0, 0, 0, 0, 10};
  const std::vector<std::uint8_t> short_fixed = {0x70, 0};
  struct Case {
    const char* name;
    int ioctl_result, ioctl_errno;
    std::uint8_t status;
    std::uint16_t host, driver;
    std::vector<std::uint8_t> sense;
    SgVerdict verdict;
  };
  const Case cases[] = {
      {"good", 0, 0, 0x00, 0, 0, {}, SgVerdict::Good},
      {"good with no-sense data", 0, 0, 0x00, 0, 0x08, no_sense_fixed, SgVerdict::Good},
      {"good with recovered-error info", 0, 0, 0x00, 0, 0x08, recovered_info, SgVerdict::Good},
      {"good with unreadable sense", 0, 0, 0x00, 0, 0x08, short_fixed, SgVerdict::Good},
      {"check condition, aborted, fixed", 0, 0, 0x02, 0, 0x08, fixed_aborted, SgVerdict::Failed},
      {"check condition, aborted, descriptor", 0, 0, 0x02, 0, 0x08, descriptor_aborted,
       SgVerdict::Failed},
      {"check condition without sense", 0, 0, 0x02, 0, 0, {}, SgVerdict::Failed},
      {"check condition, recovered info", 0, 0, 0x02, 0, 0x08, recovered_info, SgVerdict::Failed},
      {"good status but aborted sense", 0, 0, 0x00, 0, 0x08, descriptor_aborted, SgVerdict::Failed},
      {"good status but medium error", 0, 0, 0x00, 0, 0x08, medium_error, SgVerdict::Failed},
      {"busy", 0, 0, 0x08, 0, 0, {}, SgVerdict::Failed},
      {"host error (DID_ERROR)", 0, 0, 0x00, 0x07, 0, {}, SgVerdict::Failed},
      {"host gone (DID_NO_CONNECT)", 0, 0, 0x00, 0x01, 0, {}, SgVerdict::Failed},
      {"driver error", 0, 0, 0x00, 0, 0x04, {}, SgVerdict::Failed},
      {"driver error with suggestion", 0, 0, 0x00, 0, 0x24, {}, SgVerdict::Failed},
      {"ioctl fails (no SG_IO)", -1, ENOTTY, 0, 0, 0, {}, SgVerdict::Failed},
      {"ioctl fails (no right)", -1, EPERM, 0, 0, 0, {}, SgVerdict::Failed},
      {"ioctl times out", -1, ETIMEDOUT, 0, 0, 0, {}, SgVerdict::NoAnswer},
      {"host timeout", 0, 0, 0x00, 0x03, 0, {}, SgVerdict::NoAnswer},
      {"driver timeout", 0, 0, 0x00, 0, 0x06, {}, SgVerdict::NoAnswer},
  };
  for (const Case& c : cases) {
    SgAnswer a;
    a.ioctl_result = c.ioctl_result;
    a.ioctl_errno = c.ioctl_errno;
    a.status = c.status;
    a.host_status = c.host;
    a.driver_status = c.driver;
    a.sense = c.sense.empty() ? nullptr : c.sense.data();
    a.sense_length = c.sense.size();
    EXPECT_EQ(JudgeSgAnswer(a), c.verdict) << c.name;
  }
  EXPECT_EQ(SenseKey(fixed_aborted.data(), fixed_aborted.size()), 0x0B);
  EXPECT_EQ(SenseKey(descriptor_aborted.data(), descriptor_aborted.size()), 0x0B);
  EXPECT_EQ(SenseKey(short_fixed.data(), short_fixed.size()), -1);
}

// ---- The backend, with a fake kernel ------------------------------------------

// Plays the kernel: answers SG_GET_VERSION_NUM and SG_IO as told, records
// every call and what it was given.
struct FakeKernel {
  int version_result = 0;
  // SG_IO: what comes back.
  int sg_result = 0;
  int sg_errno = 0;
  std::uint8_t status = 0;
  std::uint16_t host = 0, driver = 0;
  std::vector<std::uint8_t> sense;
  std::array<std::uint8_t, 512> page{};

  // NVME_IOCTL_ADMIN_CMD: -1 with nvme_errno, or the NVMe status (0: done).
  int nvme_result = 0;
  int nvme_errno = 0;
  std::vector<nvme_admin_cmd> nvme_commands;
  std::vector<unsigned long> requests;  // every call's request, in order

  int calls = 0;
  int sg_calls = 0;
  std::vector<std::uint8_t> cdb;
  unsigned timeout = 0, dxfer_len = 0;
  int direction = 0, interface_id = 0;
  int fd_flags = -1, fd_fd_flags = -1;

  int operator()(int fd, unsigned long request, void* arg) {
    ++calls;
    requests.push_back(request);
    fd_flags = ::fcntl(fd, F_GETFL);
    fd_fd_flags = ::fcntl(fd, F_GETFD);
    if (request == NVME_IOCTL_ADMIN_CMD) {
      auto* cmd = static_cast<nvme_admin_cmd*>(arg);
      nvme_commands.push_back(*cmd);
      if (nvme_result < 0) return errno = nvme_errno, -1;
      // The page: each byte its offset's low byte, the first the opcode.
      auto* data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(cmd->addr));
      for (std::uint32_t i = 0; i < cmd->data_len; ++i) data[i] = static_cast<std::uint8_t>(i);
      if (cmd->data_len > 0) data[0] = cmd->opcode;
      return nvme_result;
    }
    if (request == SG_GET_VERSION_NUM) {
      if (version_result != 0) {
        errno = ENOTTY;
        return -1;
      }
      *static_cast<int*>(arg) = 30527;
      return 0;
    }
    if (request != SG_IO) {
      errno = ENOTTY;
      return -1;
    }
    ++sg_calls;
    auto* io = static_cast<sg_io_hdr_t*>(arg);
    interface_id = io->interface_id;
    direction = io->dxfer_direction;
    timeout = io->timeout;
    dxfer_len = io->dxfer_len;
    cdb.assign(io->cmdp, io->cmdp + io->cmd_len);
    if (sg_result != 0) {
      errno = sg_errno;
      return -1;
    }
    std::memcpy(io->dxferp, page.data(), std::min<unsigned>(io->dxfer_len, 512));
    io->status = status;
    io->masked_status = static_cast<unsigned char>(status >> 1);
    io->host_status = host;
    io->driver_status = driver;
    io->sb_len_wr = static_cast<unsigned char>(std::min<std::size_t>(sense.size(), io->mx_sb_len));
    if (io->sb_len_wr > 0) std::memcpy(io->sbp, sense.data(), io->sb_len_wr);
    return 0;
  }
};

class LinuxBackendTest : public ::testing::Test {
 protected:
  LinuxBackendTest() : machine_({}) {
    machine_.AddDisk("sda", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "ATA");
    machine_.AddDisk("sdb", "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "ATA");
  }

  LinuxDeviceBackend& Backend(bool block_devices_only = false) {
    LinuxDeviceOptions o;
    o.sys_block_root = machine_.sys();
    o.dev_root = machine_.dev();
    o.block_devices_only = block_devices_only;
    o.isolate_commands = false;  // the fake kernel is watched from inside this process
    o.sys_rawio = [this] { return rawio_; };
    o.is_root = [this] { return root_; };
    o.ioctl = [this](int fd, unsigned long request, void* arg) {
      return kernel_(fd, request, arg);
    };
    backend_ = std::make_unique<LinuxDeviceBackend>(o);
    return *backend_;
  }

  static SENDCMDINPARAMS Request(std::uint8_t command, std::uint8_t feature = 0) {
    SENDCMDINPARAMS r;
    if (command == SMART_CMD)
      BuildSmartReadRequest(r, feature, 0);
    else
      BuildIdentifyRequest(r, command, 0);
    return r;
  }

  FakeMachine machine_;
  FakeKernel kernel_;
  bool rawio_ = true;
  bool root_ = false;  // an ordinary user, whoever runs the tests
  std::unique_ptr<LinuxDeviceBackend> backend_;
};

TEST_F(LinuxBackendTest, OpensReadOnlyWhateverAccessIsAsked) {
  LinuxDeviceBackend& b = Backend();
  const disk::THandle h = b.Open(Drive("1"), disk::kGenericRead | disk::kGenericWrite,
                                 disk::kFileShareRead | disk::kFileShareWrite);
  ASSERT_NE(h, disk::kInvalidHandle);
  EXPECT_EQ(b.OpenHandles(), 1);
  EXPECT_EQ(b.DeviceNode(Drive("1")), machine_.dev() + "/sdb");
  GETVERSIONINPARAMS v{};
  ASSERT_TRUE(b.Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, nullptr));
  EXPECT_EQ(kernel_.fd_flags & O_ACCMODE, O_RDONLY);
  EXPECT_NE(kernel_.fd_flags & O_NONBLOCK, 0);
  EXPECT_NE(kernel_.fd_fd_flags & FD_CLOEXEC, 0);
  b.Close(h);
  EXPECT_EQ(b.OpenHandles(), 0);
  // A closed handle is not used again.
  EXPECT_FALSE(b.Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, nullptr));
}

TEST_F(LinuxBackendTest, OpenFailsForPathsThatMapToNoDisk) {
  LinuxDeviceBackend& b = Backend();
  for (const std::u16string& path : {Drive("2"), Drive("01"), std::u16string(u"/dev/sda")})
    EXPECT_EQ(b.Open(path, disk::kGenericRead, 0), disk::kInvalidHandle);
  fs::remove(fs::path(machine_.dev()) / "sdb");  // listed, but no device node
  EXPECT_EQ(b.Open(Drive("1"), disk::kGenericRead, 0), disk::kInvalidHandle);
  EXPECT_EQ(b.OpenHandles(), 0);
  EXPECT_EQ(kernel_.calls, 0);
}

TEST_F(LinuxBackendTest, OpensOnlyBlockDevicesByDefault) {
  LinuxDeviceBackend& b = Backend(/*block_devices_only=*/true);
  EXPECT_EQ(b.Open(Drive("0"), disk::kGenericRead, 0), disk::kInvalidHandle);
  EXPECT_EQ(b.OpenHandles(), 0);
  // And the real machine's backend finds no drive in an empty tree.
  LinuxDeviceOptions o;
  o.sys_block_root = (machine_.dir.path() / "none").string();
  LinuxDeviceBackend real(o);
  EXPECT_EQ(real.Open(Drive("0"), disk::kGenericRead, 0), disk::kInvalidHandle);
  EXPECT_EQ(real.DeviceNode(Drive("0")), "");
}

TEST_F(LinuxBackendTest, VersionAnswersWhenTheDeviceTakesSgIo) {
  LinuxDeviceBackend& b = Backend();
  const disk::THandle h = b.Open(Drive("0"), disk::kGenericRead, 0);
  GETVERSIONINPARAMS v;
  std::memset(&v, 0, sizeof v);
  std::uint32_t returned = 99;
  ASSERT_TRUE(b.Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, &returned));
  EXPECT_EQ(returned, sizeof v);
  EXPECT_EQ(v.bIDEDeviceMap, 0x01);
  EXPECT_EQ(v.bIDEDeviceMap & IDE_DEVICE_MAP_PACKET_0, 0);
  kernel_.version_result = -1;  // e.g. an NVMe disk: no SG_IO
  EXPECT_FALSE(b.Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, &returned));
  EXPECT_EQ(returned, 0u);
  b.Close(h);
}

TEST_F(LinuxBackendTest, DriveCommandBecomesOneAtaPassThrough) {
  LinuxDeviceBackend& b = Backend();
  const disk::THandle h = b.Open(Drive("0"), disk::kGenericRead, 0);
  for (std::size_t i = 0; i < 512; ++i) kernel_.page[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const SENDCMDINPARAMS r = Request(SMART_CMD, READ_THRESHOLDS);
  SENDCMDOUTPARAMS out;
  std::memset(&out, 0xEE, sizeof out);
  std::uint32_t returned = 0;
  ASSERT_TRUE(
      b.Control(h, SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, &out, sizeof out, &returned));
  EXPECT_EQ(kernel_.sg_calls, 1);
  EXPECT_EQ(kernel_.interface_id, 'S');
  EXPECT_EQ(kernel_.direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(kernel_.dxfer_len, 512u);
  EXPECT_EQ(kernel_.timeout, kCommandTimeoutMs);
  const Cdb16 cdb = AtaPassThroughCdb(r);
  EXPECT_EQ(kernel_.cdb, std::vector<std::uint8_t>(cdb.begin(), cdb.end()));
  EXPECT_EQ(returned, sizeof out);
  EXPECT_EQ(static_cast<std::uint32_t>(out.cBufferSize), 512u);
  EXPECT_EQ(out.DriverStatus.bDriverError, 0);
  EXPECT_EQ(0, std::memcmp(out.bBuffer, kernel_.page.data(), 512));
  b.Close(h);
}

TEST_F(LinuxBackendTest, FailedCommandLeavesTheAnswerAlone) {
  struct Case {
    const char* name;
    std::uint8_t status;
    std::uint16_t driver;
    std::vector<std::uint8_t> sense;
    int sg_result, sg_errno;
  };
  const Case cases[] = {
      {"aborted (SMART switched off)", 0x02, 0x08, {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 0}, 0, 0},
      {"no right to pass through", 0, 0, {}, -1, EPERM},
      {"not a SCSI device", 0, 0, {}, -1, ENOTTY},
  };
  for (const Case& c : cases) {
    LinuxDeviceBackend& b = Backend();
    kernel_ = FakeKernel{};
    kernel_.status = c.status;
    kernel_.driver = c.driver;
    kernel_.sense = c.sense;
    kernel_.sg_result = c.sg_result;
    kernel_.sg_errno = c.sg_errno;
    kernel_.page.fill(0x5A);
    const disk::THandle h = b.Open(Drive("0"), disk::kGenericRead, 0);
    const SENDCMDINPARAMS r = Request(SMART_CMD, READ_ATTRIBUTES);
    SENDCMDOUTPARAMS out;
    std::memset(&out, 0, sizeof out);
    std::uint32_t returned = 7;
    EXPECT_FALSE(
        b.Control(h, SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, &out, sizeof out, &returned))
        << c.name;
    EXPECT_EQ(returned, 0u) << c.name;
    EXPECT_EQ(out.bBuffer[0], 0) << c.name;
    // The next command on the same handle is still sent.
    EXPECT_FALSE(
        b.Control(h, SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, &out, sizeof out, nullptr));
    EXPECT_EQ(kernel_.sg_calls, 2) << c.name;
    b.Close(h);
  }
}

TEST_F(LinuxBackendTest, AfterATimeoutTheHandleSendsNothingMore) {
  LinuxDeviceBackend& b = Backend();
  kernel_.host = 0x03;  // DID_TIME_OUT
  const disk::THandle h = b.Open(Drive("0"), disk::kGenericRead, 0);
  const SENDCMDINPARAMS id = Request(ID_CMD), data = Request(SMART_CMD, READ_ATTRIBUTES);
  SENDCMDOUTPARAMS out{};
  EXPECT_FALSE(
      b.Control(h, SMART_RCV_DRIVE_DATA, &id, SENDCMDINPARAMS_SENT, &out, sizeof out, nullptr));
  kernel_.host = 0;
  EXPECT_FALSE(
      b.Control(h, SMART_RCV_DRIVE_DATA, &data, SENDCMDINPARAMS_SENT, &out, sizeof out, nullptr));
  EXPECT_EQ(kernel_.sg_calls, 1);
  b.Close(h);
  // The next read opens the drive again and asks it afresh.
  const disk::THandle again = b.Open(Drive("0"), disk::kGenericRead, 0);
  EXPECT_TRUE(b.Control(again, SMART_RCV_DRIVE_DATA, &data, SENDCMDINPARAMS_SENT, &out, sizeof out,
                        nullptr));
  EXPECT_EQ(kernel_.sg_calls, 2);
  b.Close(again);
}

TEST_F(LinuxBackendTest, RefusesWhatTheGuardRefusesWithoutReachingTheKernel) {
  LinuxDeviceBackend& b = Backend();
  const disk::THandle h = b.Open(Drive("0"), disk::kGenericRead, 0);
  std::vector<SENDCMDINPARAMS> refused;
  SENDCMDINPARAMS r = Request(SMART_CMD, ENABLE_SMART);
  refused.push_back(r);
  r = Request(SMART_CMD, READ_ATTRIBUTES);
  r.irDriveRegs.bCylLowReg = 0;  // no SMART signature
  refused.push_back(r);
  for (std::uint8_t write : {0x30, 0x35, 0xCA, 0xC5, 0x3F, 0xF4, 0x92, 0xEF}) {
    r = Request(ID_CMD);
    r.irDriveRegs.bCommandReg = write;
    refused.push_back(r);
  }
  SENDCMDOUTPARAMS out{};
  for (const SENDCMDINPARAMS& req : refused)
    EXPECT_FALSE(
        b.Control(h, SMART_RCV_DRIVE_DATA, &req, SENDCMDINPARAMS_SENT, &out, sizeof out, nullptr))
        << "command " << int(req.irDriveRegs.bCommandReg) << " feature "
        << int(req.irDriveRegs.bFeaturesReg);
  const SENDCMDINPARAMS good = Request(ID_CMD);
  EXPECT_FALSE(b.Control(h, 0x0007C084 /* SMART_SEND_DRIVE_COMMAND */, &good, SENDCMDINPARAMS_SENT,
                         &out, sizeof out, nullptr));
  EXPECT_FALSE(b.Control(h, SMART_RCV_DRIVE_DATA, &good, SENDCMDINPARAMS_SENT - 1, &out, sizeof out,
                         nullptr));
  EXPECT_FALSE(b.Control(h, SMART_RCV_DRIVE_DATA, &good, SENDCMDINPARAMS_SENT, &out, sizeof out - 1,
                         nullptr));
  EXPECT_FALSE(b.Control(h, SMART_RCV_DRIVE_DATA, &good, SENDCMDINPARAMS_SENT, nullptr, sizeof out,
                         nullptr));
  EXPECT_EQ(kernel_.calls, 0);
  // The allowed command still goes through on the same handle.
  EXPECT_TRUE(
      b.Control(h, SMART_RCV_DRIVE_DATA, &good, SENDCMDINPARAMS_SENT, &out, sizeof out, nullptr));
  EXPECT_EQ(kernel_.sg_calls, 1);
  b.Close(h);
}

// ---- NVMe: the device descriptor and the two admin commands -------------------

class LinuxNvmeTest : public LinuxBackendTest {
 protected:
  LinuxNvmeTest() {
    machine_.AddDisk("sdc", "pci0000:00/0000:00:06.0/usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0",
                     "SanDisk");  // drive 2
    machine_.AddDisk("sdd", "pci0000:00/0000:00:07.0/host4/target4:0:0/4:0:0:0",
                     "QEMU");                                           // drive 3
    machine_.AddDisk("nvme0n1", "pci0000:00/0000:00:04.0/nvme/nvme0");  // drive 4
    machine_.AddDisk("vda", "pci0000:00/0000:00:05.0/virtio1");         // drive 5
  }
  std::unique_ptr<LinuxDeviceBackend> Make() {
    LinuxDeviceOptions o;
    o.sys_block_root = machine_.sys();
    o.dev_root = machine_.dev();
    o.block_devices_only = false;
    o.isolate_commands = false;
    o.sys_rawio = [this] { return rawio_; };
    o.sys_admin = [this] { return admin_; };
    o.is_root = [this] { return root_; };
    o.ioctl = [this](int fd, unsigned long request, void* arg) {
      return kernel_(fd, request, arg);
    };
    return std::make_unique<LinuxDeviceBackend>(o);
  }
  static std::vector<std::uint8_t> IdentifyQuery() {
    std::vector<std::uint8_t> q(kNvmeIdentifyQuerySize);
    BuildNvmeIdentifyQuery(q.data(), static_cast<std::uint32_t>(q.size()));
    return q;
  }
  static std::vector<std::uint8_t> HealthQuery() {
    std::vector<std::uint8_t> q(kNvmeHealthQuerySize);
    BuildNvmeHealthQuery(q.data(), static_cast<std::uint32_t>(q.size()));
    return q;
  }
  // Sends query `q` in a buffer of its own size, in and out alike.
  static bool Query(LinuxDeviceBackend& b, THandle h, std::vector<std::uint8_t>& q,
                    std::uint32_t* returned = nullptr) {
    const std::vector<std::uint8_t> in = q;
    return b.Control(h, IOCTL_STORAGE_QUERY_PROPERTY, in.data(),
                     static_cast<std::uint32_t>(in.size()), q.data(),
                     static_cast<std::uint32_t>(q.size()), returned);
  }

  bool admin_ = true;
};

TEST_F(LinuxNvmeTest, DeviceDescriptorFromSysfsAloneWithTheBusTypeOfTheKind) {
  struct Case {
    const char* drive;
    std::uint32_t bus;
  };
  const Case cases[] = {
      {"0", kBusTypeSata}, {"2", kBusTypeUsb}, {"3", kBusTypeScsi}, {"4", kBusTypeNvme}, {"5", 0}};
  auto b = Make();
  for (const Case& c : cases) {
    const THandle h = b->Open(Drive(c.drive), kGenericRead, 0);
    ASSERT_NE(h, kInvalidHandle) << c.drive;
    std::uint8_t query[kDevicePropertyQuerySize];
    BuildDevicePropertyQuery(query);
    std::vector<std::uint8_t> out(kDeviceDescriptorAnswerSize, 0xEE);
    std::uint32_t returned = 0;
    ASSERT_TRUE(b->Control(h, IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, out.data(),
                           static_cast<std::uint32_t>(out.size()), &returned))
        << c.drive;
    EXPECT_EQ(returned, sizeof(TStorageDeviceDescriptor));
    EXPECT_EQ(DeviceDescriptorBusType(out.data(), returned), static_cast<long>(c.bus)) << c.drive;
    TStorageDeviceDescriptor d;
    std::memcpy(&d, out.data(), sizeof d);
    EXPECT_EQ(d.Version, 36u);
    EXPECT_EQ(d.Size, 36u);
    EXPECT_EQ(d.VendorIdOffset + d.ProductIdOffset + d.ProductRevisionOffset + d.SerialNumberOffset,
              0u);
    // Too small a buffer for the descriptor: refused.
    EXPECT_FALSE(
        b->Control(h, IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, out.data(), 35, nullptr));
    b->Close(h);
  }
  EXPECT_EQ(kernel_.calls, 0);  // nothing reached the drives
}

TEST_F(LinuxNvmeTest, EachQueryIsExactlyOneAdminCommandAnsweredInTheQueryShape) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> query;
    std::uint8_t opcode;
    std::uint32_t nsid, cdw10, length;
  };
  const Case cases[] = {
      {"identify", IdentifyQuery(), kNvmeAdminIdentify, 0, 1, 4096},
      {"health log", HealthQuery(), kNvmeAdminGetLogPage, 0xFFFFFFFFu, 0x007F8002u, 512},
  };
  auto b = Make();
  const THandle h = b->Open(Drive("4"), kGenericRead, 0);
  ASSERT_NE(h, kInvalidHandle);
  for (const Case& c : cases) {
    kernel_.nvme_commands.clear();
    std::vector<std::uint8_t> q = c.query;
    std::uint32_t returned = 0;
    ASSERT_TRUE(Query(*b, h, q, &returned)) << c.what;
    ASSERT_EQ(kernel_.nvme_commands.size(), 1u) << c.what;
    const nvme_admin_cmd& sent = kernel_.nvme_commands[0];
    EXPECT_EQ(sent.opcode, c.opcode) << c.what;
    EXPECT_EQ(sent.nsid, c.nsid) << c.what;
    EXPECT_EQ(sent.cdw10, c.cdw10) << c.what;
    EXPECT_EQ(sent.data_len, c.length) << c.what;
    EXPECT_EQ(sent.flags | sent.cdw2 | sent.cdw3 | sent.metadata | sent.metadata_len | sent.cdw11 |
                  sent.cdw12 | sent.cdw13 | sent.cdw14 | sent.cdw15,
              0u)
        << c.what;
    EXPECT_EQ(returned, kNvmeQueryDataOffset + c.length) << c.what;
    const std::uint8_t* data = ProtocolAnswerData(q.data(), returned, c.length);
    ASSERT_NE(data, nullptr) << c.what;
    EXPECT_EQ(data - q.data(), 48) << c.what;
    EXPECT_EQ(data[0], c.opcode) << c.what;
    EXPECT_EQ(data[c.length - 1], static_cast<std::uint8_t>(c.length - 1)) << c.what;
    // The descriptor keeps the query's protocol-specific data.
    EXPECT_EQ(std::memcmp(q.data() + 8, c.query.data() + 8, 16), 0) << c.what;
  }
  // Only the admin command reached the kernel: no SG_IO, no other NVMe ioctl.
  for (const unsigned long request : kernel_.requests)
    EXPECT_EQ(request, static_cast<unsigned long>(NVME_IOCTL_ADMIN_CMD));
  b->Close(h);
}

TEST_F(LinuxNvmeTest, FailuresLeaveTheBufferAndSayWhy) {
  struct Case {
    const char* what;
    bool admin;  // CAP_SYS_ADMIN in effect
    const char* drive;
    int result, error;     // what the kernel answers
    bool sent;             // whether a command reaches the kernel
    const char* expected;  // a part of the problem
  };
  const Case cases[] = {
      {"no CAP_SYS_ADMIN: nothing sent", false, "4", 0, 0, false,
       "the right to send NVMe admin commands (CAP_SYS_ADMIN) is missing: run it as root"},
      {"the kernel refuses this process", true, "4", -1, EACCES, true,
       "refused the NVMe admin command to this process: run it as root"},
      {"the controller fails it", true, "4", 0x4002, 0, true, "failed Identify Controller"},
      {"an I/O error", true, "4", -1, EIO, true, "did not take the NVMe admin command"},
      {"not an NVMe disk", true, "0", 0, 0, false, nullptr},
      {"an ATA command to an NVMe disk", true, "4", 0, 0, false,
       "is an NVMe disk, not an ATA device: it takes NVMe admin commands"},
      {"a virtio disk", true, "5", 0, 0, false, "not an ATA device"},
  };
  for (const Case& c : cases) {
    kernel_ = FakeKernel{};
    kernel_.nvme_result = c.result;
    kernel_.nvme_errno = c.error;
    admin_ = c.admin;
    auto b = Make();
    const THandle h = b->Open(Drive(c.drive), kGenericRead, 0);
    ASSERT_NE(h, kInvalidHandle) << c.what;
    // The query as the reader builds it (its room for the answer zeroed, as
    // the guard wants it); the answer buffer marked to show nothing comes back.
    const std::vector<std::uint8_t> in = IdentifyQuery();
    std::vector<std::uint8_t> q = in;
    std::fill(q.begin() + kNvmeQueryDataOffset, q.end(), 0xAB);
    std::uint32_t returned = 77;
    if (std::strstr(c.what, "ATA command") != nullptr) {
      const SENDCMDINPARAMS r = Request(ID_CMD);
      SENDCMDOUTPARAMS out{};
      EXPECT_FALSE(b->Control(h, SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, &out, sizeof out,
                              &returned));
    } else {
      EXPECT_FALSE(b->Control(h, IOCTL_STORAGE_QUERY_PROPERTY, in.data(),
                              static_cast<std::uint32_t>(in.size()), q.data(),
                              static_cast<std::uint32_t>(q.size()), &returned))
          << c.what;
    }
    EXPECT_EQ(returned, 0u) << c.what;
    EXPECT_EQ(q[kNvmeQueryDataOffset], 0xAB) << c.what;  // no data handed back
    EXPECT_EQ(kernel_.nvme_commands.size(), c.sent ? 1u : 0u) << c.what;
    if (!c.sent) EXPECT_EQ(kernel_.calls, 0) << c.what;
    b->Close(h);
    const std::string problem = b->Problem(Drive(c.drive));
    if (c.expected == nullptr)
      EXPECT_EQ(problem.find("NVMe"), std::string::npos) << c.what << ": " << problem;
    else
      EXPECT_NE(problem.find(c.expected), std::string::npos) << c.what << ": " << problem;
  }
}

// Every storage query but the three permitted ones, and every other control
// code, is refused before the kernel is called; only SG_GET_VERSION_NUM,
// SG_IO and NVME_IOCTL_ADMIN_CMD ever reach it.
TEST_F(LinuxNvmeTest, ForbiddenQueriesNeverReachTheKernel) {
  struct Change {
    const char* what;
    std::size_t offset;  // of a 32-bit field in the query
    std::uint32_t value;
  };
  // Fields: PropertyId 0, QueryType 4, then the protocol-specific data at 8:
  // ProtocolType 8, DataType 12, RequestValue 16, SubValue 20, Offset 24,
  // Length 28, FixedReturn 32, SubValue2 36, SubValue3 40, SubValue4 44.
  const Change identify_changes[] = {
      {"device property id", 0, kStorageDeviceProperty},
      {"temperature property", 0, kStorageDeviceTemperatureProperty},
      {"property 1 (adapter)", 0, 1},
      {"exists query", 4, 1},
      {"ATA protocol", 8, 2},
      {"SCSI protocol", 8, 1},
      {"log page data type", 12, kNvmeDataTypeLogPage},
      {"data type 3 (feature)", 12, 3},
      {"identify namespace (CNS 0)", 16, 0},
      {"identify namespace list (CNS 2)", 16, 2},
      {"sub-value", 20, 1},
      {"data offset 0", 24, 0},
      {"data length 4095", 28, 4095},
      {"sub-value 2", 36, 1},
      {"sub-value 3", 40, 1},
      {"sub-value 4", 44, 1},
  };
  const Change health_changes[] = {
      {"error log (01h)", 16, 1},
      {"firmware slot log (03h)", 16, 3},
      {"self-test log (06h)", 16, 6},
      {"vendor log (C0h)", 16, 0xC0},
      {"without retaining the event", 44, 0},
      {"sub-value (offset in the log)", 20, 512},
      {"data length 4096", 28, 4096},
      {"adapter property", 0, kStorageAdapterProtocolSpecificProperty},
  };
  auto b = Make();
  const THandle h = b->Open(Drive("4"), kGenericRead, 0);
  ASSERT_NE(h, kInvalidHandle);
  auto refused = [&](const char* what, std::vector<std::uint8_t> in, std::uint32_t in_len,
                     std::uint32_t out_len, std::uint32_t code = IOCTL_STORAGE_QUERY_PROPERTY) {
    std::vector<std::uint8_t> out(std::max<std::size_t>(out_len, 8));
    in.resize(std::max<std::size_t>(in.size(), in_len));
    EXPECT_FALSE(b->Control(h, code, in.data(), in_len, out.data(), out_len, nullptr)) << what;
  };
  auto changed = [](std::vector<std::uint8_t> q, const Change& c) {
    le32 v;
    v = c.value;
    std::memcpy(q.data() + c.offset, &v, 4);
    return q;
  };
  for (const Change& c : identify_changes)
    refused(c.what, changed(IdentifyQuery(), c), kNvmeIdentifyQuerySize, kNvmeIdentifyQuerySize);
  for (const Change& c : health_changes)
    refused(c.what, changed(HealthQuery(), c), kNvmeHealthQuerySize, kNvmeHealthQuerySize);
  refused("identify, short input", IdentifyQuery(), kNvmeIdentifyQuerySize - 1,
          kNvmeIdentifyQuerySize);
  refused("identify, short output", IdentifyQuery(), kNvmeIdentifyQuerySize,
          kNvmeIdentifyQuerySize - 1);
  refused("health, identify's size", HealthQuery(), kNvmeIdentifyQuerySize, kNvmeIdentifyQuerySize);
  refused("health, short output", HealthQuery(), kNvmeHealthQuerySize, kNvmeHealthQuerySize - 1);
  refused("header only", IdentifyQuery(), 8, kNvmeIdentifyQuerySize);
  std::vector<std::uint8_t> device(kDevicePropertyQuerySize);
  BuildDevicePropertyQuery(
      *reinterpret_cast<std::uint8_t(*)[kDevicePropertyQuerySize]>(device.data()));
  device[11] = 1;  // padding not 0
  refused("device query with padding", device, kDevicePropertyQuerySize, 1024);
  // Other control codes that carry a storage query or a pass-through.
  for (const std::uint32_t code :
       {0x002D1401u /* IOCTL_STORAGE_SET_PROPERTY-like neighbour */, 0x0004D004u /* ATA PT */,
        0x0004D008u /* SCSI PT */, 0x002D5140u /* PROTOCOL_COMMAND */, 0x0007C088u})
    refused("another control code", IdentifyQuery(), kNvmeIdentifyQuerySize, kNvmeIdentifyQuerySize,
            code);
  EXPECT_EQ(kernel_.calls, 0);
  // The permitted ones do reach it, each as one admin command.
  std::vector<std::uint8_t> q = IdentifyQuery();
  EXPECT_TRUE(Query(*b, h, q));
  q = HealthQuery();
  EXPECT_TRUE(Query(*b, h, q));
  EXPECT_EQ(kernel_.nvme_commands.size(), 2u);
  b->Close(h);
  for (const unsigned long request : kernel_.requests)
    EXPECT_TRUE(request == static_cast<unsigned long>(NVME_IOCTL_ADMIN_CMD) ||
                request == static_cast<unsigned long>(SG_IO) ||
                request == static_cast<unsigned long>(SG_GET_VERSION_NUM));
}

// ---- What kind of disk: the version-query rule -------------------------------

TEST(LinuxDiskKind, VersionQueryAnswersOnlyForAtaDisksWithTheCapability) {
  struct Case {
    const char* what;
    const char* name;
    const char* device;  // under /sys/devices
    const char* vendor;  // nullptr: no vendor file
    DiskKind kind;
  };
  const Case cases[] = {
      {"SATA disk (AHCI)", "sda", "pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0", "ATA",
       DiskKind::Ata},
      {"IDE disk (PIIX)", "sdb", "pci0000:00/0000:00:01.1/ata1/host0/target0:0:1/0:0:1:0",
       "ATA     ", DiskKind::Ata},
      {"SATA disk on a SAS host", "sdc",
       "pci0000:00/0000:00:03.0/host3/port-3:0/end_device-3:0/target3:0:0/3:0:0:0", "ATA",
       DiskKind::Ata},
      {"LSI SCSI disk", "sdd", "pci0000:00/0000:00:04.0/host4/target4:0:0/4:0:0:0", "QEMU    ",
       DiskKind::Scsi},
      {"scsi_debug disk", "sde", "pseudo_0/adapter0/host5/target5:0:0/5:0:0:0", "Linux",
       DiskKind::Scsi},
      {"USB-to-SATA bridge calling itself ATA", "sdf",
       "pci0000:00/0000:00:05.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "ATA",
       DiskKind::UsbStorage},
      {"USB stick", "sdg", "pci0000:00/0000:00:05.0/usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0",
       "SanDisk", DiskKind::UsbStorage},
      {"virtio SCSI disk", "sdh", "pci0000:00/0000:00:06.0/virtio2/host8/target8:0:0/8:0:0:0",
       "QEMU", DiskKind::VirtioScsi},
      {"virtio-blk disk", "vda", "pci0000:00/0000:00:07.0/virtio3", nullptr, DiskKind::VirtioBlock},
      {"NVMe disk", "nvme0n1", "pci0000:00/0000:00:08.0/nvme/nvme0", nullptr, DiskKind::Nvme},
      {"SD card", "mmcblk0", "platform/sdhci/mmc_host/mmc0/mmc0:0001", nullptr, DiskKind::Mmc},
      {"Xen disk", "xvda", "vbd-51712", nullptr, DiskKind::Other},
  };
  FakeMachine m({});
  for (const Case& c : cases) m.AddDisk(c.name, c.device, c.vendor);
  bool rawio = true;
  LinuxDeviceOptions o;
  o.sys_block_root = m.sys();
  o.dev_root = m.dev();
  o.block_devices_only = false;
  o.isolate_commands = false;
  o.sys_rawio = [&rawio] { return rawio; };
  o.sys_admin = [&rawio] { return rawio; };  // each kind's right, in or out together
  o.ioctl = [](int, unsigned long request, void* arg) {
    if (request != SG_GET_VERSION_NUM) return errno = ENOTTY, -1;
    *static_cast<int*>(arg) = 30527;
    return 0;
  };
  LinuxDeviceBackend b(o);
  const std::vector<std::string> disks = ListPhysicalDisks(m.sys());
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyDisk(m.sys(), c.name), c.kind) << c.what;
    const auto at = std::find(disks.begin(), disks.end(), c.name);
    ASSERT_NE(at, disks.end()) << c.what;
    const std::u16string path = Drive(std::to_string(at - disks.begin()));
    for (const bool with : {true, false}) {
      rawio = with;
      const THandle h = b.Open(path, kGenericRead, 0);
      ASSERT_NE(h, kInvalidHandle) << c.what;
      GETVERSIONINPARAMS v{};
      EXPECT_EQ(b.Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, nullptr),
                with && c.kind == DiskKind::Ata)
          << c.what << (with ? " with" : " without") << " CAP_SYS_RAWIO";
      b.Close(h);
      const std::string problem = b.Problem(path);
      const bool nvme = c.kind == DiskKind::Nvme;
      EXPECT_EQ(problem.find("CAP_SYS_RAWIO") != std::string::npos, !with && !nvme)
          << c.what << ": " << problem;
      // NVMe disks take admin commands, which need CAP_SYS_ADMIN instead.
      EXPECT_EQ(problem.find("CAP_SYS_ADMIN") != std::string::npos, !with && nvme)
          << c.what << ": " << problem;
      const bool says_not_ata = problem.find("not an ATA device") != std::string::npos;
      EXPECT_EQ(says_not_ata, c.kind != DiskKind::Ata && c.kind != DiskKind::UsbStorage && !nvme)
          << c.what << ": " << problem;
      if (says_not_ata) {
        EXPECT_NE(problem.find(DiskKindWords(c.kind)), std::string::npos) << problem;
      }
    }
  }
}

TEST(LinuxDiskKind, CapabilityFromTheStatusText) {
  struct Case {
    const char* status;
    bool rawio;
    bool admin;  // CAP_SYS_ADMIN, bit 21
  };
  const Case cases[] = {
      {"Name:\tx\nCapInh:\t0000000000000000\nCapPrm:\t000001ffffffffff\n"
       "CapEff:\t000001ffffffffff\n",
       true, true},
      {"CapEff:\t0000000000020000\n", true, false},  // CAP_SYS_RAWIO alone
      {"CapEff:\t0000000000200000\n", false, true},  // CAP_SYS_ADMIN alone
      {"CapEff:\t000001fffffdffff\n", false, true},  // everything but CAP_SYS_RAWIO
      {"CapEff:\t000001ffffdfffff\n", true, false},  // everything but CAP_SYS_ADMIN
      {"CapPrm:\t0000000000220000\nCapEff:\t0000000000000000\n", false,
       false},  // permitted, not in effect
      {"CapEff:\t0000000000010000\n", false, false},
      {"CapEff:\t0000000000100000\n", false, false},
      {"CapEff:\t00000000002200000000000000000000\n", false, false},  // too long to be a mask
      {"CapEff:\t00000000002g0000\n", false, false},
      {"CapEff:\t\n", false, false},
      {"Name:\tx\n", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EffectiveSysRawio(c.status), c.rawio) << c.status;
    EXPECT_EQ(EffectiveSysAdmin(c.status), c.admin) << c.status;
  }
  // Bit numbers outside a 64-bit mask are never in effect.
  for (const int bad : {-1, 64, 1000})
    EXPECT_FALSE(EffectiveCapability("CapEff:\tffffffffffffffff\n", bad)) << bad;
}

// ---- Without rights: what sysfs shows every user --------------------------------

TEST(LinuxSysfsView, MillidegreesRoundedToWholePlausibleDegrees) {
  const struct {
    const char* text;
    std::int32_t celsius;
  } cases[] = {
      {"49850\n", 50},  // QEMU's NVMe: 323 K
      {"49850", 50},
      {"49499\n", 49},
      {"49500\n", 50},
      {"500\n", 1},
      {"499\n", 0},
      {"0\n", 0},
      {"-5000\n", 0},
      {"-0\n", 0},
      {"255499\n", 255},
      {"255500\n", 0},
      {"300000\n", 0},
      {"999999999\n", 0},
      {"99999999999999999999\n", 0},
      {"", 0},
      {"\n", 0},
      {"abc\n", 0},
      {"49.850\n", 0},
      {"49850\n\n", 0},
      {" 49850\n", 0},
      {"49850 \n", 0},
      {"+49850\n", 0},
      {"4985O\n", 0},
      {"49850\r\n", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CelsiusOfMillidegrees(c.text), c.celsius) << "\"" << c.text << "\"";
  EXPECT_EQ(CelsiusOfMillidegrees(std::string("49850\0", 6)), 0);  // a zero byte is garbage
}

// A VPD page 89h as the SCSI-ATA translation builds it, with `identify` at
// byte 60.
std::string Vpd89(const std::array<std::uint8_t, 512>& identify, std::size_t size = 572,
                  std::uint8_t code = 0x89, std::uint8_t command = 0xEC,
                  std::uint16_t length = 0x238) {
  std::string page(size, '\0');
  if (size > 1) page[1] = static_cast<char>(code);
  if (size > 3) {
    page[2] = static_cast<char>(length >> 8);
    page[3] = static_cast<char>(length & 0xFF);
  }
  if (size > 56) page[56] = static_cast<char>(command);
  for (std::size_t i = 0; i < 512 && 60 + i < size; ++i)
    page[60 + i] = static_cast<char>(identify[i]);
  return page;
}

std::array<std::uint8_t, 512> SomeIdentify() {
  std::array<std::uint8_t, 512> id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return id;
}

TEST(LinuxSysfsView, VpdPagesAreCheckedBeforeAByteIsTaken) {
  const std::array<std::uint8_t, 512> id = SomeIdentify();
  const struct {
    const char* what;
    std::string page;
    bool ok;
  } pages89[] = {
      {"as the kernel shows it", Vpd89(id), true},
      {"longer than the page", Vpd89(id, 600), true},
      {"one byte short", Vpd89(id, 571), false},
      {"empty", std::string(), false},
      {"another page", Vpd89(id, 572, 0x80), false},
      {"page length too small", Vpd89(id, 572, 0x89, 0xEC, 0x237), false},
      {"IDENTIFY PACKET DEVICE data", Vpd89(id, 572, 0x89, 0xA1), false},
      {"no command code", Vpd89(id, 572, 0x89, 0x00), false},
  };
  for (const auto& c : pages89) {
    std::array<std::uint8_t, 512> out;
    out.fill(0xEE);
    EXPECT_EQ(IdentifyOfVpdPage89(c.page, out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out, id) << c.what;
    } else {
      EXPECT_EQ(out[0], 0xEE) << c.what << ": written although refused";
    }
  }
  const struct {
    const char* what;
    std::string page;
    std::string serial;
  } pages80[] = {
      {"a serial", std::string("\0\x80\0\x08QM000017", 12), "QM000017"},
      {"length shorter than the file", std::string("\0\x80\0\x02QM000017", 12), "QM"},
      {"length longer than the file", std::string("\0\x80\0\xFFQM", 6), "QM"},
      {"cut at 40 bytes", std::string("\0\x80\0\x40", 4) + std::string(64, 'S'),
       std::string(40, 'S')},
      {"another page", std::string("\0\x83\0\x02QM", 6), ""},
      {"header only", std::string("\0\x80\0", 3), ""},
  };
  for (const auto& c : pages80) EXPECT_EQ(SerialOfVpdPage80(c.page), c.serial) << c.what;
}

// A machine with an ATA disk (sda), an NVMe disk (nvme0n1) and a virtio
// disk (vda), whose device nodes this user may not open: the open fails
// with EACCES, as for a user outside the disk group.
class LinuxNoRightsTest : public ::testing::Test {
 protected:
  LinuxNoRightsTest() : machine_({}) {
    machine_.AddDisk("sda", kAtaDevice, "ATA");
    machine_.AddDisk("nvme0n1", kNvmeDevice);
    machine_.AddDisk("vda", "pci0000:00/0000:00:05.0/virtio1");
  }
  static constexpr const char* kAtaDevice =
      "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
  static constexpr const char* kNvmeDevice = "pci0000:00/0000:00:04.0/nvme/nvme0";

  fs::path Device(const char* device) const { return machine_.dir.path() / "devices" / device; }
  void Write(const fs::path& file, const std::string& bytes) const {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  std::unique_ptr<LinuxDeviceBackend> Make() {
    LinuxDeviceOptions o;
    o.sys_block_root = machine_.sys();
    o.dev_root = machine_.dev();
    o.block_devices_only = false;
    o.isolate_commands = false;
    o.sys_rawio = [this] { return rawio_; };
    o.sys_admin = [this] { return admin_; };
    o.is_root = [this] { return root_; };
    o.open = [this](const std::string& node, int flags) {
      ++opens_;
      if (open_errno_ != 0) return errno = open_errno_, -1;
      return ::open(node.c_str(), flags);
    };
    o.ioctl = [this](int fd, unsigned long request, void* arg) {
      return kernel_(fd, request, arg);
    };
    return std::make_unique<LinuxDeviceBackend>(o);
  }

  static std::int32_t Temperature(LinuxDeviceBackend& b, THandle h) {
    std::uint8_t q[kDevicePropertyQuerySize];
    BuildTemperatureQuery(q);
    std::vector<std::uint8_t> out(kTemperatureAnswerSize, 0xEE);
    std::uint32_t returned = 0;
    if (!b.Control(h, IOCTL_STORAGE_QUERY_PROPERTY, q, sizeof q, out.data(),
                   static_cast<std::uint32_t>(out.size()), &returned))
      return -1;
    return TemperatureAnswerCelsius(out.data(), returned);
  }

  static std::vector<std::string> Texts(LinuxDeviceBackend& b, THandle h) {
    std::uint8_t q[kDevicePropertyQuerySize];
    BuildDevicePropertyQuery(q);
    std::vector<std::uint8_t> out(kDeviceDescriptorAnswerSize, 0xEE);
    std::uint32_t returned = 0;
    if (!b.Control(h, IOCTL_STORAGE_QUERY_PROPERTY, q, sizeof q, out.data(),
                   static_cast<std::uint32_t>(out.size()), &returned))
      return {"failed"};
    return {DeviceDescriptorText(out.data(), returned, TDescriptorText::ProductId),
            DeviceDescriptorText(out.data(), returned, TDescriptorText::SerialNumber),
            DeviceDescriptorText(out.data(), returned, TDescriptorText::ProductRevision)};
  }

  FakeMachine machine_;
  FakeKernel kernel_;
  int open_errno_ = EACCES;
  int opens_ = 0;
  bool rawio_ = false, admin_ = false, root_ = false;
};

TEST_F(LinuxNoRightsTest, EveryDiskOpensAndNothingButSysfsAnswers) {
  Write(Device(kAtaDevice) / "vpd_pg89", Vpd89(SomeIdentify()));
  Write(Device(kNvmeDevice) / "hwmon1" / "temp1_input", "49850\n");
  auto b = Make();
  // The probe lists all three and stops at the first number with no disk.
  int listed = 0;
  while (true) {
    const THandle h = b->Open(Drive(std::to_string(listed)), kGenericRead | kGenericWrite, 0);
    if (h == kInvalidHandle) break;
    b->Close(h);
    ++listed;
  }
  EXPECT_EQ(listed, 3);
  EXPECT_EQ(b->OpenHandles(), 0);
  // An open that fails for another reason than rights lists nothing.
  for (const int e : {ENOENT, ENXIO, EIO, ENOMEDIUM}) {
    open_errno_ = e;
    EXPECT_EQ(b->Open(Drive("0"), kGenericRead, 0), kInvalidHandle) << e;
  }
  open_errno_ = EACCES;

  // On each handle: IDENTIFY DEVICE of the ATA disk from its VPD page, and
  // nothing else of ATA or NVMe; no ioctl ever reaches the kernel.
  for (const char* drive : {"0", "1", "2"}) {
    const THandle h = b->Open(Drive(drive), kGenericRead, 0);
    ASSERT_NE(h, kInvalidHandle) << drive;
    GETVERSIONINPARAMS v{};
    EXPECT_FALSE(b->Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, nullptr)) << drive;
    const std::pair<std::uint8_t, std::uint8_t> commands[] = {
        {ID_CMD, 0}, {ATAPI_ID_CMD, 0}, {SMART_CMD, READ_ATTRIBUTES}, {SMART_CMD, READ_THRESHOLDS}};
    for (const auto& [command, feature] : commands) {
      SENDCMDINPARAMS r;
      if (command == SMART_CMD)
        BuildSmartReadRequest(r, feature, 0);
      else
        BuildIdentifyRequest(r, command, 0);
      SENDCMDOUTPARAMS out{};
      std::uint32_t returned = 0;
      const bool answered = b->Control(h, SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, &out,
                                       sizeof out, &returned);
      const bool expected = std::string(drive) == "0" && command == ID_CMD;
      EXPECT_EQ(answered, expected) << drive << " command " << int(command) << "/" << int(feature);
      if (expected) {
        EXPECT_EQ(returned, sizeof out);
        EXPECT_EQ(0, std::memcmp(out.bBuffer, SomeIdentify().data(), 512));
      }
    }
    for (std::vector<std::uint8_t> q : {std::vector<std::uint8_t>(kNvmeIdentifyQuerySize),
                                        std::vector<std::uint8_t>(kNvmeHealthQuerySize)}) {
      if (q.size() == kNvmeIdentifyQuerySize)
        BuildNvmeIdentifyQuery(q.data(), static_cast<std::uint32_t>(q.size()));
      else
        BuildNvmeHealthQuery(q.data(), static_cast<std::uint32_t>(q.size()));
      std::vector<std::uint8_t> out(q.size());
      EXPECT_FALSE(b->Control(h, IOCTL_STORAGE_QUERY_PROPERTY, q.data(),
                              static_cast<std::uint32_t>(q.size()), out.data(),
                              static_cast<std::uint32_t>(out.size()), nullptr))
          << drive;
    }
    b->Close(h);
  }
  EXPECT_EQ(kernel_.calls, 0);
  EXPECT_TRUE(b->CommandsInFlight().empty());
}

TEST_F(LinuxNoRightsTest, WithoutTheCapabilityIdentifyComesFromSysfsAndNothingIsSent) {
  // The node opens (a user in the disk group, or root without the
  // capability), but the kernel would refuse every ATA command.
  open_errno_ = 0;
  SENDCMDINPARAMS identify;
  BuildIdentifyRequest(identify, ID_CMD, 0);
  for (const bool page : {true, false}) {
    if (page)
      Write(Device(kAtaDevice) / "vpd_pg89", Vpd89(SomeIdentify()));
    else
      fs::remove(Device(kAtaDevice) / "vpd_pg89");
    for (const bool rawio : {false, true}) {
      rawio_ = rawio;
      kernel_ = FakeKernel{};
      kernel_.page.fill(0x5A);
      auto b = Make();
      const THandle h = b->Open(Drive("0"), kGenericRead, 0);
      ASSERT_NE(h, kInvalidHandle);
      SENDCMDOUTPARAMS out{};
      const bool answered = b->Control(h, SMART_RCV_DRIVE_DATA, &identify, SENDCMDINPARAMS_SENT,
                                       &out, sizeof out, nullptr);
      // With the capability the drive itself answers; without it the page,
      // when there is one, and the kernel sees nothing.
      EXPECT_EQ(answered, rawio || page) << page << rawio;
      EXPECT_EQ(kernel_.sg_calls, rawio ? 1 : 0) << page << rawio;
      if (answered) {
        EXPECT_EQ(out.bBuffer[0], rawio ? 0x5A : SomeIdentify()[0]) << page << rawio;
      }
      b->Close(h);
    }
  }
}

TEST_F(LinuxNoRightsTest, TemperatureFromTheDisksHwmonDevice) {
  struct Case {
    const char* what;
    const char* device;
    std::vector<std::pair<std::string, std::string>> files;  // under the device folder
    std::int32_t expected;                                   // -1: the query fails
  };
  const std::string in = "temp1_input";
  const Case cases[] = {
      {"NVMe, as QEMU's reads", kNvmeDevice, {{"hwmon1/" + in, "49850\n"}}, 50},
      {"ATA with drivetemp", kAtaDevice, {{"hwmon/hwmon3/" + in, "37000\n"}}, 37},
      {"no hwmon", kNvmeDevice, {}, -1},
      {"hwmon without temp1_input", kNvmeDevice, {{"hwmon1/name", "nvme\n"}}, -1},
      {"drivetemp's folder empty", kAtaDevice, {{"hwmon/name", "x\n"}}, -1},
      {"garbage", kNvmeDevice, {{"hwmon1/" + in, "hot\n"}}, -1},
      {"below zero", kNvmeDevice, {{"hwmon1/" + in, "-12000\n"}}, -1},
      {"huge", kNvmeDevice, {{"hwmon1/" + in, "2147483647000\n"}}, -1},
      {"0", kNvmeDevice, {{"hwmon1/" + in, "0\n"}}, -1},
      {"the first that gives one",
       kNvmeDevice,
       {{"hwmon2/" + in, "41000\n"}, {"hwmon1/" + in, "junk"}, {"hwmon3/" + in, "60000\n"}},
       41},
      {"a folder that is not hwmon", kNvmeDevice, {{"power/" + in, "41000\n"}}, -1},
  };
  for (const Case& c : cases) {
    fs::remove_all(Device(kNvmeDevice));
    fs::remove_all(Device(kAtaDevice));
    fs::create_directories(Device(kNvmeDevice));
    fs::create_directories(Device(kAtaDevice));
    std::ofstream(Device(kAtaDevice) / "vendor") << "ATA\n";
    for (const auto& [file, bytes] : c.files) Write(Device(c.device) / file, bytes);
    auto b = Make();
    const THandle h = b->Open(Drive(c.device == kAtaDevice ? "0" : "1"), kGenericRead, 0);
    ASSERT_NE(h, kInvalidHandle) << c.what;
    EXPECT_EQ(Temperature(*b, h), c.expected) << c.what;
    b->Close(h);
  }
  // An input that cannot be read (a folder in its place; root reads any
  // file whatever its mode, so a mode cannot stand for it here).
  fs::create_directories(Device(kNvmeDevice) / "hwmon9" / in);
  auto b = Make();
  const THandle h = b->Open(Drive("1"), kGenericRead, 0);
  EXPECT_EQ(Temperature(*b, h), -1);
  b->Close(h);
  EXPECT_EQ(kernel_.calls, 0);
}

TEST_F(LinuxNoRightsTest, IdentityTextsFromSysfs) {
  Write(Device(kNvmeDevice) / "model", "QEMU NVMe Ctrl                          \n");
  Write(Device(kNvmeDevice) / "serial", "deadbeef            \n");
  Write(Device(kNvmeDevice) / "firmware_rev", "9.2.0   \n");
  Write(Device(kAtaDevice) / "model", "QEMU HARDDISK   \n");
  Write(Device(kAtaDevice) / "rev", "2.5+\n");
  Write(Device(kAtaDevice) / "vpd_pg80", std::string("\0\x80\0\x08QM000017", 12));
  auto b = Make();
  for (const bool rights : {false, true}) {
    open_errno_ = rights ? 0 : EACCES;
    const THandle nvme = b->Open(Drive("1"), kGenericRead, 0);
    // Each text at most 40 bytes: the model's line end falls off.
    EXPECT_EQ(Texts(*b, nvme), (std::vector<std::string>{"QEMU NVMe Ctrl                          ",
                                                         "deadbeef            \n", "9.2.0   \n"}));
    b->Close(nvme);
    const THandle ata = b->Open(Drive("0"), kGenericRead, 0);
    EXPECT_EQ(Texts(*b, ata),
              (std::vector<std::string>{"QEMU HARDDISK   \n", "QM000017", "2.5+\n"}));
    b->Close(ata);
  }
  // A process that can read the drive itself (the node opens, the
  // capability is there) gets no sysfs texts and no hwmon answer: it sees
  // what it saw before.
  Write(Device(kNvmeDevice) / "hwmon1" / "temp1_input", "49850\n");
  open_errno_ = 0;
  rawio_ = admin_ = true;
  for (const char* drive : {"0", "1"}) {
    const THandle h = b->Open(Drive(drive), kGenericRead, 0);
    EXPECT_EQ(Texts(*b, h), (std::vector<std::string>{"", "", ""})) << drive;
    EXPECT_EQ(Temperature(*b, h), -1) << drive;
    b->Close(h);
  }
  rawio_ = admin_ = false;
  // Hostile files: a zero byte ends a text, a long one is cut at 40 bytes,
  // a missing one gives no offset at all.
  open_errno_ = EACCES;
  Write(Device(kNvmeDevice) / "model", std::string("EVIL\0MORE", 9));
  Write(Device(kNvmeDevice) / "serial", std::string(5000, 'S'));
  fs::remove(Device(kNvmeDevice) / "firmware_rev");
  const THandle h = b->Open(Drive("1"), kGenericRead, 0);
  EXPECT_EQ(Texts(*b, h), (std::vector<std::string>{"EVIL", std::string(40, 'S'), ""}));
  b->Close(h);
  // virtio-blk: only its serial, beside the disk's own folder.
  Write(fs::path(machine_.sys()) / "vda" / "serial", "KVV-BLK");
  const THandle vda = b->Open(Drive("2"), kGenericRead, 0);
  EXPECT_EQ(Texts(*b, vda), (std::vector<std::string>{"", "KVV-BLK", ""}));
  b->Close(vda);
  EXPECT_EQ(kernel_.calls, 0);
}

TEST_F(LinuxNoRightsTest, ReasonsAreTrueForRootAndForAnOrdinaryUser) {
  struct Case {
    const char* what;
    const char* drive;
    int open_errno;
    bool root, rawio, admin;
    const char* full;   // a part of Problem
    const char* brief;  // a part of ShortProblem
  };
  const Case cases[] = {
      {"user, no rights to the ATA node", "0", EACCES, false, false, false, "no permission to open",
       "\"Run as administrator\", or sudo"},
      {"user, no rights to the NVMe node", "1", EACCES, false, false, false,
       "no permission to open", "\"Run as administrator\", or sudo"},
      {"root refused the node", "0", EACCES, true, true, true,
       "the system refuses even root access to", "container or a security policy"},
      {"root refused the node, EPERM", "1", EPERM, true, true, true,
       "the system refuses even root access to", "container or a security policy"},
      {"user in the disk group, no capability", "0", 0, false, false, false,
       "(CAP_SYS_RAWIO) is missing", "\"Run as administrator\", or sudo"},
      {"root without CAP_SYS_RAWIO", "0", 0, true, false, false,
       "runs as root without the capability", "lacks CAP_SYS_RAWIO"},
      {"root without CAP_SYS_ADMIN", "1", 0, true, true, false,
       "runs as root without the right to send NVMe", "lacks CAP_SYS_ADMIN"},
      {"user, NVMe node readable", "1", 0, false, false, false, "(CAP_SYS_ADMIN) is missing",
       "\"Run as administrator\", or sudo"},
      {"virtio disk", "2", 0, true, true, true, "not an ATA device", "a virtio disk"},
      // Rights would not give a virtio disk SMART: the panel says that.
      {"user, no rights to the virtio node", "2", EACCES, false, false, false,
       "no permission to open", "it has no ATA SMART to read"},
  };
  for (const Case& c : cases) {
    open_errno_ = c.open_errno;
    root_ = c.root;
    rawio_ = c.rawio;
    admin_ = c.admin;
    auto b = Make();
    const THandle h = b->Open(Drive(c.drive), kGenericRead, 0);
    ASSERT_NE(h, kInvalidHandle) << c.what;
    b->Close(h);
    const std::string full = b->Problem(Drive(c.drive));
    const std::string brief = b->ShortProblem(Drive(c.drive));
    EXPECT_NE(full.find(c.full), std::string::npos) << c.what << ": " << full;
    EXPECT_NE(brief.find(c.brief), std::string::npos) << c.what << ": " << brief;
    // Root is never told to become root.
    if (c.root) {
      for (const std::string& text : {full, brief})
        for (const char* word : {"sudo", "run it as root", "Run as administrator", "pkexec"})
          EXPECT_EQ(text.find(word), std::string::npos) << c.what << ": " << text;
    }
    // Short enough for three lines of the panel.
    EXPECT_LE(brief.size() - std::min(brief.size(), machine_.dev().size()), 200u)
        << c.what << ": " << brief;
  }
  // No disk at all: the panel says why too.
  TempDir t;
  LinuxDeviceOptions o;
  o.sys_block_root = (t.path() / "missing").string();
  LinuxDeviceBackend none(o);
  EXPECT_NE(none.ShortProblem(Drive("0")).find("No drive found"), std::string::npos);
}

// ---- The drive list, read once per probe or read -------------------------------

TEST(LinuxDriveList, ReadOncePerProbeAndPerReadingInTurn) {
  FakeMachine m({"sdc", "sda", "sdb", "sdd"});
  LinuxDeviceOptions o;
  o.sys_block_root = m.sys();
  o.dev_root = m.dev();
  o.block_devices_only = false;
  LinuxDeviceBackend b(o);
  // The probe: 0, 1, 2, ... until a number does not open.
  int n = 0;
  for (;; ++n) {
    const THandle h = b.Open(Drive(std::to_string(n)), kGenericRead, 0);
    if (h == kInvalidHandle) break;
    b.Close(h);
  }
  EXPECT_EQ(n, 4);
  EXPECT_EQ(b.ListReads(), 1);
  // Reading every drive in turn, each naming its own disk.
  for (int i = 0; i < 4; ++i) {
    const THandle h = b.Open(Drive(std::to_string(i)), kGenericRead, 0);
    ASSERT_NE(h, kInvalidHandle);
    b.Close(h);
    EXPECT_EQ(b.DeviceNode(Drive(std::to_string(i))),
              m.dev() + "/sd" + std::string(1, static_cast<char>('a' + i)));
  }
  EXPECT_EQ(b.ListReads(), 2);
  // A read of the same drive again (the timer's refresh) sees a disk that
  // came meanwhile.
  m.AddDisk("sd0", "extra");  // "sd0" sorts first
  const THandle h = b.Open(Drive("3"), kGenericRead, 0);
  b.Close(h);
  EXPECT_EQ(b.ListReads(), 3);
  EXPECT_EQ(b.DeviceNode(Drive("0")), m.dev() + "/sd0");
  EXPECT_EQ(b.DeviceNode(Drive("4")), m.dev() + "/sdd");
}

// ---- Why a drive cannot be read ----------------------------------------------------

TEST_F(LinuxBackendTest, ProblemSaysWhyInWords) {
  struct Case {
    const char* what;
    int open_errno;  // 0: the open succeeds
    bool rawio;
    int identify_errno;  // SG_IO fails with this; 0: it answers
    std::uint8_t status;
    const char* expected;  // a part of the text; nullptr: no problem
  };
  const Case cases[] = {
      {"all well", 0, true, 0, 0, nullptr},
      {"no permission", EACCES, true, 0, 0, "no permission to open "},
      {"no permission names the fix", EACCES, false, 0, 0, "run it as root"},
      {"no node", ENOENT, true, 0, 0, "there is no device node"},
      {"no capability", 0, false, EPERM, 0,
       "the capability to send ATA commands (CAP_SYS_RAWIO) is missing"},
      {"refused", 0, true, 0, 0x02, "refused IDENTIFY DEVICE"},
      {"ioctl error", 0, true, EIO, 0, "did not take the ATA command"},
  };
  for (const Case& c : cases) {
    LinuxDeviceOptions o;
    o.sys_block_root = machine_.sys();
    o.dev_root = machine_.dev();
    o.block_devices_only = false;
    o.isolate_commands = false;
    o.sys_rawio = [&c] { return c.rawio; };
    o.is_root = [] { return false; };
    o.open = [&c](const std::string& node, int flags) {
      if (c.open_errno != 0) return errno = c.open_errno, -1;
      return ::open(node.c_str(), flags);
    };
    kernel_ = FakeKernel{};
    kernel_.sg_result = c.identify_errno != 0 ? -1 : 0;
    kernel_.sg_errno = c.identify_errno;
    kernel_.status = c.status;
    o.ioctl = [this](int fd, unsigned long request, void* arg) {
      return kernel_(fd, request, arg);
    };
    LinuxDeviceBackend b(o);
    const THandle h = b.Open(Drive("1"), kGenericRead, 0);
    // A disk this user may not open still opens, without rights.
    EXPECT_EQ(h != kInvalidHandle, c.open_errno == 0 || c.open_errno == EACCES) << c.what;
    if (h != kInvalidHandle) {
      const SENDCMDINPARAMS r = Request(ID_CMD);
      SENDCMDOUTPARAMS out{};
      b.Control(h, SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, &out, sizeof out, nullptr);
      b.Close(h);
    }
    const std::string problem = b.Problem(Drive("1"));
    if (c.expected == nullptr) {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_NE(problem.find(c.expected), std::string::npos) << c.what << ": " << problem;
      if (c.rawio || c.open_errno != 0) {
        EXPECT_NE(problem.find(machine_.dev() + "/sdb"), std::string::npos)
            << c.what << ": " << problem;
      }
    }
  }
}

TEST(LinuxProblem, NoDriveAtAll) {
  TempDir t;
  fs::create_directories(t.path() / "empty");
  fs::create_directories(t.path() / "only-partitions" / "loop0");
  struct Case {
    std::string root;
    const char* expected;
  };
  const Case cases[] = {
      {(t.path() / "missing").string(), "cannot be read"},
      {(t.path() / "empty").string(), "lists no physical disk"},
      {(t.path() / "only-partitions").string(), "lists no physical disk"},
  };
  for (const Case& c : cases) {
    LinuxDeviceOptions o;
    o.sys_block_root = c.root;
    LinuxDeviceBackend b(o);
    EXPECT_EQ(b.Open(Drive("0"), kGenericRead, 0), kInvalidHandle);
    const std::string problem = b.Problem(Drive("0"));
    EXPECT_NE(problem.find(c.expected), std::string::npos) << c.root << ": " << problem;
  }
  FakeMachine m({"sda"});
  LinuxDeviceOptions o;
  o.sys_block_root = m.sys();
  o.dev_root = m.dev();
  LinuxDeviceBackend b(o);
  EXPECT_NE(b.Problem(Drive("1")).find("there is no drive number 1"), std::string::npos);
  // A plain file where the device node should be.
  EXPECT_EQ(b.Open(Drive("0"), kGenericRead, 0), kInvalidHandle);
  EXPECT_NE(b.Problem(Drive("0")).find("is not a block device"), std::string::npos);
}

// ---- Commands in a child process, within a bound -----------------------------------

// A fake kernel for commands made in a child process: it counts its SG_IO
// calls in a file and takes what to answer from another (the child's memory
// is a copy from when it started, at the read's first command), and, when
// told, blocks until the test creates the file `release`. It uses no
// descriptor of the test's: the child keeps none.
class IsolatedCommandTest : public ::testing::Test {
 protected:
  IsolatedCommandTest() : machine_({}) {
    machine_.AddDisk("sda", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "ATA");
    machine_.AddDisk("sdb", "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "ATA");
    counter_ = (machine_.dir.path() / "sg-calls").string();
    release_ = (machine_.dir.path() / "release").string();
    behaviour_ = (machine_.dir.path() / "behaviour").string();
    Behave(false);
  }
  // What the fake kernel does from its next call on: block until released,
  // and the SCSI status and the page's first byte it answers with.
  // Or take `delay_ms` over each command, or die in the middle of it.
  void Behave(bool block, std::uint8_t status = 0, std::uint8_t first_byte = 0x17, int delay_ms = 0,
              bool die = false) {
    std::ofstream(behaviour_) << int(block) << ' ' << int(status) << ' ' << int(first_byte) << ' '
                              << delay_ms << ' ' << int(die);
  }
  ~IsolatedCommandTest() override { Release(); }

  std::unique_ptr<LinuxDeviceBackend> Make(unsigned bound_ms,
                                           unsigned read_bound_ms = kReadBoundMs) {
    LinuxDeviceOptions o;
    o.sys_block_root = machine_.sys();
    o.dev_root = machine_.dev();
    o.block_devices_only = false;
    o.bound_ms = bound_ms;
    o.read_bound_ms = read_bound_ms;
    o.sys_rawio = [] { return true; };
    o.ioctl = [this](int, unsigned long request, void* arg) {
      if (request == SG_GET_VERSION_NUM) return *static_cast<int*>(arg) = 30527, 0;
      if (request != SG_IO) return errno = ENOTTY, -1;
      std::ofstream(counter_, std::ios::app) << ::getpid() << '\n';
      auto* io = static_cast<sg_io_hdr_t*>(arg);
      int block = 0, status = 0, first_byte = 0, delay_ms = 0, die = 0;
      std::ifstream(behaviour_) >> block >> status >> first_byte >> delay_ms >> die;
      if (die != 0) ::raise(SIGKILL);
      // Blocked until released, or until the test's files are gone: a
      // child must not outlive the test spinning.
      if (block != 0)
        while (::access(release_.c_str(), F_OK) != 0 && ::access(behaviour_.c_str(), F_OK) == 0)
          ::usleep(2'000);
      if (delay_ms > 0) ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
      std::memset(io->dxferp, 0x42, io->dxfer_len);
      static_cast<std::uint8_t*>(io->dxferp)[0] = static_cast<std::uint8_t>(first_byte);
      io->status = static_cast<std::uint8_t>(status);
      return 0;
    };
    return std::make_unique<LinuxDeviceBackend>(o);
  }
  // The process of each SG_IO call so far, in order.
  std::vector<long> SgCallers() const {
    std::ifstream in(counter_);
    std::vector<long> pids;
    for (long pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  int SgCalls() const { return static_cast<int>(SgCallers().size()); }
  void Release() {
    if (released_) return;
    released_ = true;
    std::ofstream(release_) << 1;
  }
  static bool Identify(LinuxDeviceBackend& b, THandle h, SENDCMDOUTPARAMS& out) {
    SENDCMDINPARAMS r;
    BuildIdentifyRequest(r, ID_CMD, 0);
    return b.Control(h, SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, &out, sizeof out, nullptr);
  }
  // Waits, up to a generous ceiling, for every child to be reaped.
  static bool AllReaped(LinuxDeviceBackend& b) {
    for (int i = 0; i < 500; ++i) {
      if (b.CommandsInFlight().empty()) return true;
      ::usleep(20'000);
    }
    return false;
  }

  FakeMachine machine_;
  std::string release_;
  bool released_ = false;
  std::string counter_;
  std::string behaviour_;
};

TEST_F(IsolatedCommandTest, TheAnswerComesBackFromTheChild) {
  auto b = Make(10'000);
  const THandle h = b->Open(Drive("0"), kGenericRead, 0);
  SENDCMDOUTPARAMS out{};
  ASSERT_TRUE(Identify(*b, h, out));
  EXPECT_EQ(out.bBuffer[0], 0x17);
  EXPECT_EQ(out.bBuffer[511], 0x42);
  Behave(false, 0x02, 0x99);  // CHECK CONDITION: fails, the block stays as it was
  EXPECT_FALSE(Identify(*b, h, out));
  EXPECT_EQ(out.bBuffer[0], 0x17);
  EXPECT_EQ(SgCalls(), 2);
  b->Close(h);
  EXPECT_TRUE(AllReaped(*b));
}

TEST_F(IsolatedCommandTest, AStuckCommandFailsAtTheBoundAndTheDriveWaitsForIt) {
  auto b = Make(300);
  Behave(true);
  const THandle h = b->Open(Drive("0"), kGenericRead, 0);
  SENDCMDOUTPARAMS out{};
  EXPECT_FALSE(Identify(*b, h, out));  // it came back, at the bound
  for (int i = 0; i < 200 && SgCalls() < 1; ++i) ::usleep(10'000);
  EXPECT_EQ(SgCalls(), 1);
  const std::vector<long> stuck = b->CommandsInFlight();
  ASSERT_EQ(stuck.size(), 1u);
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(stuck[0])));
  EXPECT_NE(b->Problem(Drive("0")).find("did not answer within 300 ms"), std::string::npos)
      << b->Problem(Drive("0"));

  // Later exchanges with that drive fail at once: nothing new is started,
  // on this handle or on a new one; the version query fails too.
  EXPECT_FALSE(Identify(*b, h, out));
  b->Close(h);
  const THandle again = b->Open(Drive("0"), kGenericRead, 0);
  EXPECT_FALSE(Identify(*b, again, out));
  GETVERSIONINPARAMS v{};
  EXPECT_FALSE(b->Control(again, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, nullptr));
  b->Close(again);
  EXPECT_EQ(SgCalls(), 1);
  EXPECT_EQ(b->CommandsInFlight(), stuck);
  // Another drive still answers meanwhile.
  Behave(false);
  const THandle other = b->Open(Drive("1"), kGenericRead, 0);
  EXPECT_TRUE(Identify(*b, other, out));
  b->Close(other);
  EXPECT_EQ(SgCalls(), 2);

  // The stuck call returns: its child is reaped, and the drive is asked again.
  Release();
  ASSERT_TRUE(AllReaped(*b));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(stuck[0])));  // no zombie left
  EXPECT_EQ(b->Problem(Drive("0")).find("did not answer"), std::string::npos);
  const THandle later = b->Open(Drive("0"), kGenericRead, 0);
  EXPECT_TRUE(Identify(*b, later, out));
  b->Close(later);
  EXPECT_EQ(SgCalls(), 3);
}

TEST_F(IsolatedCommandTest, TheProgramEndsWhileACommandIsStuck) {
  Behave(true);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // The program: one read that sticks, then it ends normally.
    ::close(report[0]);
    long stuck = 0;
    {
      auto b = Make(200);
      const THandle h = b->Open(Drive("0"), kGenericRead, 0);
      SENDCMDOUTPARAMS out{};
      const bool answered = Identify(*b, h, out);
      b->Close(h);
      const std::vector<long> in_flight = b->CommandsInFlight();
      if (!answered && in_flight.size() == 1) stuck = in_flight[0];
    }
    (void)!::write(report[1], &stuck, sizeof stuck);
    _exit(7);
  }
  ::close(report[1]);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 1000 && ended == 0; ++i) {
    ended = ::waitpid(program, &status, WNOHANG);
    if (ended == 0) ::usleep(10'000);
  }
  long stuck = 0;
  ASSERT_EQ(::read(report[0], &stuck, sizeof stuck), static_cast<ssize_t>(sizeof stuck));
  ::close(report[0]);
  ASSERT_EQ(ended, program) << "the program did not end while its command was stuck";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  ASSERT_GT(stuck, 0);
  // Its command's process was still there, in the fake kernel, when it ended.
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(stuck)));
  Release();
}

// The child of a read keeps the drive's descriptor and its socket, and
// /dev/null for standard input, output and error: a reader of the program's
// output sees its end when the program ends, not when a stuck command does.
TEST_F(IsolatedCommandTest, AStuckCommandHoldsNothingOfTheProgram) {
  Behave(true);
  int output[2], report[2];
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(report), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // The program: its output on the pipe, one more descriptor it holds
    // open (as a window holds its display's socket), one read that sticks.
    ::close(output[0]);
    ::close(report[0]);
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    const int display = ::dup(output[1]);
    long stuck = 0;
    {
      auto b = Make(200);
      const THandle h = b->Open(Drive("0"), kGenericRead, 0);
      SENDCMDOUTPARAMS out{};
      const bool answered = Identify(*b, h, out);
      b->Close(h);
      const std::vector<long> in_flight = b->CommandsInFlight();
      if (!answered && in_flight.size() == 1) stuck = in_flight[0];
    }
    (void)!::write(report[1], &stuck, sizeof stuck);
    (void)!::write(1, "report\n", 7);
    ::close(display);
    _exit(0);
  }
  ::close(output[1]);
  ::close(report[1]);
  long stuck = 0;
  ASSERT_EQ(::read(report[0], &stuck, sizeof stuck), static_cast<ssize_t>(sizeof stuck));
  ::close(report[0]);
  ASSERT_GT(stuck, 0);

  // Read the program's output to its end, within a generous ceiling.
  std::string seen;
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    pollfd pfd{output[0], POLLIN, 0};
    if (::poll(&pfd, 1, 10) <= 0) continue;
    char buffer[64];
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    if (n <= 0)
      ended = true;
    else
      seen.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  const std::string proc = "/proc/" + std::to_string(stuck);
  const bool still_stuck = fs::exists(proc) && !fs::exists(release_);
  EXPECT_TRUE(ended) << "the output pipe stayed open while the command was stuck";
  EXPECT_EQ(seen, "report\n");
  ASSERT_TRUE(still_stuck);

  // What the stuck child holds: exactly the drive and its socket, and
  // /dev/null on 0, 1 and 2.
  std::map<int, std::string> held;
  for (const auto& entry : fs::directory_iterator(proc + "/fd")) {
    std::error_code ec;
    held[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), ec).string();
  }
  ASSERT_EQ(held.size(), 5u);
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(held[fd], "/dev/null") << fd;
  EXPECT_EQ(held[3], machine_.dev() + "/sda");
  EXPECT_EQ(held[4].rfind("socket:", 0), 0u) << held[4];
  Release();
  int status = 0;
  EXPECT_EQ(::waitpid(program, &status, 0), program);
}

// One child serves every command of a read, and a new read starts another.
TEST_F(IsolatedCommandTest, OneChildPerRead) {
  auto b = Make(10'000);
  for (int read = 0; read < 2; ++read) {
    const THandle h = b->Open(Drive("0"), kGenericRead, 0);
    SENDCMDOUTPARAMS out{};
    for (int command = 0; command < 3; ++command) EXPECT_TRUE(Identify(*b, h, out));
    b->Close(h);
  }
  const std::vector<long> callers = SgCallers();
  ASSERT_EQ(callers.size(), 6u);
  EXPECT_EQ(std::set<long>(callers.begin(), callers.begin() + 3).size(), 1u);
  EXPECT_EQ(std::set<long>(callers.begin() + 3, callers.end()).size(), 1u);
  EXPECT_NE(callers[0], callers[3]);
  EXPECT_NE(callers[0], static_cast<long>(::getpid()));
  EXPECT_TRUE(AllReaped(*b));
}

// A drive that answers every command, each well within the command's bound,
// but too slowly for the read as a whole: the read is given up at its own
// bound and the drive is reported as answering too slowly.
TEST_F(IsolatedCommandTest, AReadHasABoundOfItsOwn) {
  Behave(false, 0, 0x17, /*delay_ms=*/400);
  auto b = Make(/*bound_ms=*/5'000, /*read_bound_ms=*/1'000);
  const THandle h = b->Open(Drive("0"), kGenericRead, 0);
  SENDCMDOUTPARAMS out{};
  int answered = 0;
  for (int command = 0; command < 4; ++command) answered += Identify(*b, h, out) ? 1 : 0;
  b->Close(h);
  EXPECT_LT(answered, 3);  // 400 ms each: the third runs past the read's 1 s
  const std::string problem = b->Problem(Drive("0"));
  EXPECT_NE(problem.find("answers, but too slowly"), std::string::npos) << problem;
  EXPECT_NE(problem.find("after 1 s"), std::string::npos) << problem;
  EXPECT_EQ(problem.find("did not answer within"), std::string::npos) << problem;
  EXPECT_TRUE(AllReaped(*b));
}

// A read whose child cannot be started, or dies without an answer, shows
// empty and says why.
TEST_F(IsolatedCommandTest, ACommandThatCannotBeMadeSaysWhy) {
  struct Case {
    const char* what;
    bool process_limit;  // no process may be started
    bool die;            // the child dies in the command
    const char* expected;
  };
  const Case cases[] = {
      {"process limit", true, false, "could not start the drive command: fork: "},
      {"child killed", false, true,
       "the drive command failed: its process ended without an answer (killed by signal 9)"},
  };
  for (const Case& c : cases) {
    Behave(false, 0, 0x17, 0, c.die);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      ::close(report[0]);
      auto b = Make(10'000);
      const THandle h = b->Open(Drive("0"), kGenericRead, 0);
      if (c.process_limit) {
        // Root is not held to the limit: take an ordinary user's identity first.
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) _exit(3);
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) _exit(4);
      }
      SENDCMDOUTPARAMS out{};
      out.bBuffer[0] = 0x5A;
      const bool answered = Identify(*b, h, out);
      const std::string text = std::string(answered ? "answered" : "failed") +
                               (out.bBuffer[0] == 0x5A ? " untouched " : " touched ") +
                               b->Problem(Drive("0"));
      b->Close(h);
      (void)!::write(report[1], text.data(), text.size());
      _exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program) << c.what;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
    EXPECT_EQ(text.rfind("failed untouched ", 0), 0u) << c.what << ": " << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(SgCalls(), c.die ? 1 : 0) << c.what;
    std::ofstream(counter_, std::ios::trunc).flush();
  }
}

}  // namespace
