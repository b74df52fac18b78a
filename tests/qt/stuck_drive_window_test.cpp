// The real window on the Linux drive backend, with a fake kernel in which
// one drive never answers: picking that drive holds the window for no longer
// than the backend's bound, the window then goes on handling events while
// the command is still stuck, and it closes normally.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/HDUnit.h"
#include "app/Kelvane.h"
#include "disk/Device.h"
#include "platform/linux/LinuxDevice.h"
#include "platform/qt/QtBackend.h"

using namespace disk;
namespace fs = std::filesystem;

namespace {

TEST(StuckDriveWindow, KeepsHandlingEventsAndClosesWhileACommandIsStuck) {
  std::string tmpl = (fs::temp_directory_path() / "kelvane-stuck-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "sys-block");
  fs::create_directories(root / "dev");
  for (const char* name : {"sda", "sdb"}) {
    const fs::path target = root / "devices" / (std::string("ata-") + name) / "ata1" / "host0";
    fs::create_directories(target);
    std::ofstream(target / "vendor") << "ATA\n";
    fs::create_directories(root / "sys-block" / name);
    fs::create_directory_symlink(target, root / "sys-block" / name / "device");
    std::ofstream(root / "dev" / name) << name;
  }
  struct stat stuck_node {};
  ASSERT_EQ(::stat((root / "dev" / "sdb").c_str(), &stuck_node), 0);
  // The command's process holds no descriptor of the test's: the fake
  // kernel waits for a file instead (or for the tree to be gone).
  const std::string release = (root / "release").string();
  const std::string tree = root.string();

  platform::linux_device::LinuxDeviceOptions o;
  o.sys_block_root = (root / "sys-block").string();
  o.dev_root = (root / "dev").string();
  o.block_devices_only = false;
  o.bound_ms = 300;
  o.sys_rawio = [] { return true; };
  // sda answers every command at once; a command to sdb never comes back
  // until the test lets it go.
  o.ioctl = [&](int fd, unsigned long request, void* arg) {
    if (request == SG_GET_VERSION_NUM) return *static_cast<int*>(arg) = 30527, 0;
    if (request != SG_IO) return errno = ENOTTY, -1;
    struct stat st {};
    ::fstat(fd, &st);
    if (st.st_ino == stuck_node.st_ino)
      while (::access(release.c_str(), F_OK) != 0 && ::access(tree.c_str(), F_OK) == 0)
        ::usleep(2'000);
    auto* io = static_cast<sg_io_hdr_t*>(arg);
    std::memset(io->dxferp, 'K', io->dxfer_len);
    io->status = 0;
    return 0;
  };
  platform::linux_device::LinuxDeviceBackend drives(o);
  DeviceBackend* previous = SetDeviceBackend(&drives);

  int ticks = 0, ticks_after_stuck = -1, ticks_later = -1;
  bool first_read = false, second_emptied = false;
  std::size_t in_flight_while_running = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  QTimer::singleShot(50, [&] {
    ASSERT_NE(HDForm, nullptr);
    first_read = HDForm->ModelNumberEdit.GetText() == u"KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK";
    HDForm->DriveComboBox.UserSelect(1);  // the refresh of the stuck drive, on this thread
    second_emptied = HDForm->ModelNumberEdit.GetText().empty();
    in_flight_while_running = drives.CommandsInFlight().size();
    ticks_after_stuck = ticks;
    // While the command is still stuck, the window goes on: the ticker
    // ticks, and a refresh of the stuck drive fails at once.
    QTimer::singleShot(200, [&] {
      ticks_later = ticks;
      HDForm->RefrashButton.UserClick();
      HDForm->UserClose();
    });
  });
  {
    ui::QtBackend backend;
    EXPECT_EQ(Kelvane(backend), 0);
  }
  SetDeviceBackend(previous);
  EXPECT_TRUE(first_read);
  EXPECT_TRUE(second_emptied);
  EXPECT_EQ(in_flight_while_running, 1u);
  EXPECT_GT(ticks_later, ticks_after_stuck);
  // The window closed with the command still stuck; let it go and reap it.
  EXPECT_EQ(drives.CommandsInFlight().size(), 1u);
  std::ofstream(release) << 1;
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    reaped = drives.CommandsInFlight().empty();
    if (!reaped) ::usleep(20'000);
  }
  EXPECT_TRUE(reaped);
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen also when CTest lists the cases, which it does without the
  // test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
