// A system this build has no drive backend for: every open fails, and the
// reports say why.
#include <memory>
#include <string>

#include "disk/Device.h"

namespace {

class NoDeviceBackend : public disk::DeviceBackend {
 public:
  disk::THandle Open(const std::u16string&, std::uint32_t, std::uint32_t) override {
    return disk::kInvalidHandle;
  }
  bool Control(disk::THandle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
               std::uint32_t*) override {
    return false;
  }
  void Close(disk::THandle) override {}
  std::string DeviceNode(const std::u16string&) override { return {}; }
  std::string Problem(const std::u16string&) override {
    return "this build reads no drives on this system; kelvane-report --fixtures reads "
           "simulated ones";
  }
};

}  // namespace

std::unique_ptr<disk::DeviceBackend> disk::DefaultDeviceBackend() {
  return std::make_unique<NoDeviceBackend>();
}
