// The machine's drives on Linux: /sys/block and SG_IO.
#include <memory>

#include "disk/Device.h"
#include "platform/linux/LinuxDevice.h"

std::unique_ptr<disk::DeviceBackend> disk::DefaultDeviceBackend() {
  return std::make_unique<platform::linux_device::LinuxDeviceBackend>();
}
