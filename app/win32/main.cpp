// The Windows program: the window on real Win32 controls, reading the
// machine's physical drives. A GUI program: no console, no arguments read.
#include <memory>
#include "app/Kelvane.h"
#include "disk/Device.h"

#include "platform/win32/Win32Backend.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::unique_ptr<disk::DeviceBackend> drives = disk::DefaultDeviceBackend();
  const disk::ScopedDeviceBackend installed(drives.get());
  ui::Win32Backend backend;
  return Kelvane(backend);
}
