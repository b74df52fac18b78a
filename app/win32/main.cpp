// The Windows program: the window on real Win32 controls, reading the
// machine's physical drives. A GUI program: no console, no arguments read.
#include "app/Kelvane.h"
#include "disk/Device.h"
#include "platform/win32/Win32Backend.h"
#include "platform/win32/Win32Device.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  platform::win32::Win32DeviceBackend drives;
  disk::DeviceBackend* previous = disk::SetDeviceBackend(&drives);
  int code = 0;
  {
    ui::Win32Backend backend;
    code = Kelvane(backend);
  }
  disk::SetDeviceBackend(previous);
  return code;
}
