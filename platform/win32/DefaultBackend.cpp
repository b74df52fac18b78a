// The machine's drives on Windows: CreateFileW and DeviceIoControl.
#include <memory>

#include "disk/Device.h"
#include "platform/win32/Win32Device.h"

std::unique_ptr<disk::DeviceBackend> disk::DefaultDeviceBackend() {
  return std::make_unique<platform::win32::Win32DeviceBackend>();
}
