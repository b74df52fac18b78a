// The desktop program: Qt 6 Widgets on the Linux drives.
#include <QApplication>

#include "app/Kelvane.h"
#include "disk/Device.h"
#include "platform/linux/LinuxDevice.h"
#include "platform/qt/QtBackend.h"

using namespace disk;

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelvane"));
  QApplication::setDesktopFileName(QStringLiteral("kelvane"));

  platform::linux_device::LinuxDeviceBackend drives;
  disk::DeviceBackend* previous = disk::SetDeviceBackend(&drives);
  int code = 0;
  {
    ui::QtBackend backend;
    code = Kelvane(backend);
  }
  disk::SetDeviceBackend(previous);
  return code;
}
