// The attribute table: the rows of the SMART data page in CurrentDisk, each
// with its threshold, its catalogue name and its description, and the drive
// temperature picked out of them.
#include <charconv>

#include "disk/DiskInfo.h"
#include "disk/nvme_health.h"
#include "platform/ui/ListView.h"

using namespace disk;

namespace {

ui::Text Ascii(const char* s) {
  ui::Text t;
  while (*s != '\0') t.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s++)));
  return t;
}

// Integers are formatted with std::to_chars rather than the printf family,
// whose formatter would be the largest part of the Windows program's C
// library.
ui::Text FormatHex2(unsigned v) {  // "%.2X": upper-case, at least two digits
  char buf[16] = {'0'};
  char* end = std::to_chars(buf + 1, buf + sizeof buf - 1, v, 16).ptr;
  *end = '\0';
  for (char* c = buf; c != end; ++c)
    if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
  return Ascii(end - buf > 2 ? buf + 1 : buf);
}

ui::Text FormatDecimal(int v) {  // "%d"
  char buf[16];
  *std::to_chars(buf, buf + sizeof buf - 1, v).ptr = '\0';
  return Ascii(buf);
}

constexpr std::uint8_t kTemperatureId = 194;
constexpr std::uint8_t kDriveTemperatureId = 231;

// An NVMe drive's rows: one per health log field, nothing when the log was
// not read. The drive temperature is the composite temperature.
void FillNvmeAttributeList(ui::TListView& ListView) {
  if (!CurrentDisk.NvmeHealthRead) return;
  const TNvmeHealthLog& log = CurrentDisk.NvmeHealth;
  CurrentDisk.Temperature = NvmeDriveTemperature(static_cast<std::uint32_t>(
      log[NVME_LOG_COMPOSITE_TEMPERATURE] | (log[NVME_LOG_COMPOSITE_TEMPERATURE + 1] << 8)));
  const TNvmeIdentifyPage* identify =
      CurrentDisk.NvmeIdentifyRead ? &CurrentDisk.NvmeIdentify : nullptr;
  for (const TNvmeHealthRow& r : NvmeHealthRows(log, identify)) {
    ui::TListItem& row = ListView.Add();
    row.SetCaption(FormatHex2(r.Id));
    row.SubItems().Add(GetNvmeAttributeName(r.Id));
    row.SubItems().Add(Ascii(r.Value.c_str()));
    row.SubItems().Add(ui::Text());  // no worst value on NVMe
    row.SubItems().Add(Ascii(r.Threshold.c_str()));
    row.SubItems().Add(GetNvmeAttributeDescription(r.Id));
  }
}

}  // namespace

void FillAttributeList(ui::TListView& ListView) {
  ListView.Clear();

  if (CurrentDisk.Protocol == TDriveProtocol::Nvme) {
    FillNvmeAttributeList(ListView);
    if (ListView.Count() > 0) ListView.Item(0).SetSelected(true);
    return;
  }

  // Data entry k pairs with threshold entry k by position; the threshold's own
  // id is not looked at. The cursors stop at the first empty entry (id 0), so
  // nothing after it is shown, whatever follows.
  int data = 0;
  int threshold = 0;
  for (int pass = 0; pass < SMART_ENTRY_COUNT; ++pass) {
    const TSmartAttribute a = SmartAttributeAt(CurrentDisk.SmartDataOut, data);
    if (a.Id == 0) continue;

    // Drives that keep the temperature in the raw value mark it by a worst
    // value below the id; others keep it in the normalized value.
    if (a.Id == kDriveTemperatureId || a.Id == kTemperatureId)
      CurrentDisk.Temperature = (a.Worst < a.Id) ? a.RawValue[0] : a.Value;

    const TSmartThreshold t = SmartThresholdAt(CurrentDisk.SmartThresholdsOut, threshold);
    ui::TListItem& row = ListView.Add();
    row.SetCaption(FormatHex2(a.Id));
    row.SubItems().Add(GetAttributeName(a.Id));  // "%s"
    row.SubItems().Add(FormatDecimal(a.Value));
    row.SubItems().Add(FormatDecimal(a.Worst));
    row.SubItems().Add(FormatDecimal(t.Threshold));
    row.SubItems().Add(GetAttributeDescription(a.Id));  // "%s", no column shows it

    ++data;
    ++threshold;
  }

  if (ListView.Count() > 0) ListView.Item(0).SetSelected(true);
}
