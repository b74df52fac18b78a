// The desktop program: Qt 6 Widgets on the Linux drives.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/Kelvane.h"
#include "app/desktop/StartUp.h"
#include "disk/Device.h"
#include "platform/qt/QtBackend.h"

using namespace disk;

int main(int argc, char** argv) {
  // With raised rights nothing of the user who started the program reaches
  // Qt: its options and variables name plugins, and a plugin is code.
  const desktop::Rights rights = desktop::CurrentRights();
  if (rights != desktop::Rights::Ordinary) {
    if (argc > 1) {
      std::fprintf(stderr,
                   "kelvane: %s, kelvane takes no options, Qt's own (-platform, "
                   "-platformpluginpath, ...) included: they could make it load someone "
                   "else's code. Start it as plain \"kelvane\".\n",
                   rights == desktop::Rights::Root
                       ? "running as root"
                       : "running with raised rights (setuid, setgid or file capabilities)");
      return 2;
    }
    desktop::ClearUserEnvironment();
  }
  if (!desktop::DisplayNamed(argc, argv)) {
    std::fprintf(stderr,
                 "kelvane: there is no display to open the window on (neither DISPLAY nor "
                 "WAYLAND_DISPLAY is set).\nkelvane-report prints the drives' data in a "
                 "terminal.\n");
    return 1;
  }

  // Qt ends the program through abort() when no platform plugin starts,
  // which is what an unreachable display gives; the guard says so instead.
  std::optional<desktop::FatalStartGuard> no_display;
  no_display.emplace(
      "kelvane: the window cannot open: no display could be reached.\n"
      "kelvane-report prints the drives' data in a terminal.");
  QApplication qt(argc, argv);
  no_display.reset();
  QApplication::setApplicationName(QStringLiteral("kelvane"));
  QApplication::setDesktopFileName(QStringLiteral("kelvane"));

  const std::unique_ptr<disk::DeviceBackend> drives = disk::DefaultDeviceBackend();
  const disk::ScopedDeviceBackend installed(drives.get());
  ui::QtBackend backend;
  return Kelvane(backend);
}
