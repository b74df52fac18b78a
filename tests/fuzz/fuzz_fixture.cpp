// libFuzzer target: the fixture-file parser over any bytes. A file it takes
// must give a drive the reader can read; a file it refuses must be refused
// with a message that quotes at most a short printable excerpt of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "disk/DiskInfo.h"
#include "platform/sim/SimDevice.h"
#include "platform/ui/ListView.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static sim::SimDeviceBackend backend;
  static ui::TListView list(nullptr, nullptr, "StatusListView");
  disk::SetDeviceBackend(&backend);

  const std::string text(reinterpret_cast<const char*>(data), size);
  sim::SimDrive drive;
  try {
    drive = sim::ParseSimDrive(text, "f");
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    // "f:LINE: " and a sentence with at most a few excerpts of 32 bytes, each
    // byte written as at most four characters.
    Check(message.rfind("f", 0) == 0);
    Check(message.size() <= 400);
    for (const char c : message) Check(c >= 0x20 && c < 0x7F);
    return 0;
  }
  backend.drives = {drive};
  backend.exchanges.clear();
  backend.open_calls.clear();
  ReadDiskInfo(0);
  FillAttributeList(list);
  Check(backend.OpenHandles() == 0);
  Check(list.Count() <= disk::SMART_ENTRY_COUNT);
  Check(drive.fail_open || !backend.open_calls.empty());
  return 0;
}
