/*
 * Simulates a disk device layer over the `drives` list and records traffic so tests can check it.
 * Open maps a path to a drive index and hands out a fresh handle kept in `open_`; each later
 * Control looks the handle up, logs the exchange, and answers from that drive's stored pages.
 * Storage property queries go to AnswerStorageQuery, which builds descriptors, temperatures and
 * NVMe pass-through answers. Other codes are served as ATA SMART version or receive-data commands.
 * Per-drive fail flags make single steps fail. DeviceNode, Problem and ShortProblem answer from
 * the path alone, without a handle.
 */
#include "platform/sim/SimDevice.h"

#include <cstring>
#include <vector>

#include "disk/nvme.h"
#include "disk/smart.h"

using namespace disk;

namespace sim {

namespace {

// The device descriptor (the bus type and nothing else), or the answer to one
// of the two NVMe queries the guard let through: the descriptor with the
// drive's data offset and length, then the page.
bool AnswerStorageQuery(const SimDrive& d, const void* in, std::uint32_t in_len, void* out,
                        std::uint32_t out_len, std::uint32_t* returned) {
  // PropertyId in this header decides which of the three answers is built.
  TStorageQueryHeader header;
  std::memcpy(&header, in, sizeof header);
  auto* bytes = static_cast<std::uint8_t*>(out);
  // The whole output is zeroed first, so any field or tail not written reads zero.
  std::memset(bytes, 0, out_len);
  if (header.PropertyId == kStorageDeviceProperty) {
    if (d.fail_descriptor) return false;
    // The fixed part, then on a drive without rights the three texts, each
    // ended by a zero byte, as far as the room holds.
    std::vector<std::uint8_t> answer(40, 0);
    // `answer` begins as the 40-byte fixed part, so any texts appended below start at offset 40.
    TStorageDeviceDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.Version = 40;  // sizeof(STORAGE_DEVICE_DESCRIPTOR)
    // A non-negative bus_type overrides the default chosen from the nvme flag.
    descriptor.BusType = d.bus_type >= 0 ? static_cast<std::uint32_t>(d.bus_type)
                         : d.nvme        ? kBusTypeNvme
                                         : kBusTypeSata;
    // Texts are appended only when at least one is set, in the order model, firmware, serial;
    // model "AB", empty firmware and serial "X" give offsets 40, 43 and 44 and Size 46.
    if (!d.system_model.empty() || !d.system_serial.empty() || !d.system_firmware.empty()) {
      auto add = [&answer](const std::string& text) {
        const auto at = static_cast<std::uint32_t>(answer.size());
        answer.insert(answer.end(), text.begin(), text.end());
        answer.push_back(0);
        return at;
      };
      descriptor.ProductIdOffset = add(d.system_model);
      descriptor.ProductRevisionOffset = add(d.system_firmware);
      descriptor.SerialNumberOffset = add(d.system_serial);
    }
    // Size is the full answer length even when the copy below is cut, while `returned` reports
    // only the bytes copied.
    descriptor.Size = static_cast<std::uint32_t>(answer.size());
    // The fixed part is copied in last, once its offsets and Size are known.
    std::memcpy(answer.data(), &descriptor, sizeof descriptor);
    const std::uint32_t n =
        out_len < answer.size() ? out_len : static_cast<std::uint32_t>(answer.size());
    std::memcpy(bytes, answer.data(), n);
    if (returned != nullptr) *returned = n;
    return true;
  }
  if (header.PropertyId == kStorageDeviceTemperatureProperty) {
    // A temperature of zero makes the query fail.
    if (d.system_temperature == 0) return false;
    TStorageTemperatureDataDescriptor t;
    std::memset(&t, 0, sizeof t);
    t.Version = sizeof t;
    t.Size = sizeof t;
    t.InfoCount = 1;
    t.TemperatureInfo[0].Temperature = static_cast<std::uint16_t>(d.system_temperature);
    std::memcpy(bytes, &t, sizeof t);
    if (returned != nullptr) *returned = sizeof t;
    return true;
  }
  // no_rights blocks only the NVMe pass-through; the descriptor and temperature answers above
  // still work.
  if (d.no_rights) return false;
  TNvmeAdminCommand command;
  if (!d.nvme || !NvmeAdminCommandOfQuery(in, in_len, command)) return false;
  const bool identify = command.Opcode == kNvmeAdminIdentify;
  // Any opcode other than Identify is treated as the health query and checks fail_health.
  if (identify ? d.fail_identify : d.fail_health) return false;
  const std::uint8_t* page = identify ? d.nvme_identify.data() : d.nvme_health.data();
  // Identify always returns its full size; health returns nvme_health_length, capped at
  // kNvmeHealthLogSize.
  const std::uint32_t length =
      identify
          ? kNvmeIdentifySize
          : (d.nvme_health_length < kNvmeHealthLogSize ? d.nvme_health_length : kNvmeHealthLogSize);
  TProtocolDataDescriptor descriptor;
  // The protocol-specific block is echoed from byte 8 of the request, then its offset and length
  // fields are overwritten.
  std::memcpy(&descriptor.ProtocolSpecificData, static_cast<const std::uint8_t*>(in) + 8,
              sizeof descriptor.ProtocolSpecificData);
  descriptor.Version = sizeof descriptor;
  descriptor.Size = sizeof descriptor;
  // The reported data offset comes from the drive's settings, while the page itself is always
  // placed at kNvmeQueryDataOffset.
  descriptor.ProtocolSpecificData.ProtocolDataOffset = d.nvme_data_offset;
  descriptor.ProtocolSpecificData.ProtocolDataLength = length;
  std::memcpy(bytes, &descriptor, sizeof descriptor);
  const std::uint32_t room = out_len - kNvmeQueryDataOffset;
  // The page copy is limited to the room left after kNvmeQueryDataOffset, and `returned` counts
  // the same amount.
  std::memcpy(bytes + kNvmeQueryDataOffset, page, length < room ? length : room);
  if (returned != nullptr) *returned = kNvmeQueryDataOffset + (length < room ? length : room);
  return true;
}

}  // namespace

int SimDeviceBackend::DriveNumberOf(const std::u16string& path) {
  return disk::DriveNumberOfPath(path);
}

disk::THandle SimDeviceBackend::Open(const std::u16string& path, std::uint32_t access,
                                     std::uint32_t share) {
  // Every attempt is logged before validation, so failed opens appear in open_calls too.
  open_calls.push_back(OpenCall{path, access, share});
  const int n = DriveNumberOf(path);
  if (n < 0 || n >= static_cast<int>(drives.size()) ||
      drives[static_cast<std::size_t>(n)].fail_open)
    return disk::kInvalidHandle;
  // Handles come from a counter and are not reused after Close; opens_ counts only successful
  // opens.
  const disk::THandle h = next_handle_++;
  open_[h] = n;
  ++opens_;
  return h;
}

bool SimDeviceBackend::Control(disk::THandle handle, std::uint32_t code, const void* in,
                               std::uint32_t in_len, void* out, std::uint32_t out_len,
                               std::uint32_t* returned) {
  // An unknown or closed handle fails before anything is logged.
  auto it = open_.find(handle);
  if (it == open_.end()) return false;
  const SimDrive& d = drives[static_cast<std::size_t>(it->second)];
  Exchange x{it->second, code, {}};
  // Only the first 32 request bytes are kept in the log.
  if (in != nullptr && in_len > 0) std::memcpy(x.request.data(), in, in_len < 32 ? in_len : 32);
  exchanges.push_back(x);

  // Property queries skip the no_rights and nvme checks below.
  if (code == IOCTL_STORAGE_QUERY_PROPERTY)
    return AnswerStorageQuery(d, in, in_len, out, out_len, returned);
  if (d.no_rights) return false;  // nothing reaches the drive itself
  if (d.nvme) return false;       // an NVMe drive answers no ATA command
  if (code == SMART_GET_VERSION) {
    // The output must hold a whole GETVERSIONINPARAMS.
    if (d.fail_version || out_len < sizeof(GETVERSIONINPARAMS)) return false;
    GETVERSIONINPARAMS v{};
    v.bVersion = 1;
    v.bRevision = 1;
    v.bIDEDeviceMap = d.ide_device_map;
    v.fCapabilities = 0x7;
    std::memcpy(out, &v, sizeof v);
    if (returned != nullptr) *returned = sizeof v;
    return true;
  }
  // Beyond the version query, only SMART receive-data is served, and the output must hold a whole
  // SENDCMDOUTPARAMS.
  if (code != SMART_RCV_DRIVE_DATA || out_len < sizeof(SENDCMDOUTPARAMS)) return false;
  SENDCMDINPARAMS req{};
  std::memcpy(&req, in, SENDCMDINPARAMS_SENT);
  const Page* page = nullptr;
  const IDEREGS& r = req.irDriveRegs;
  // The command and feature registers select the page; both identify commands get the same
  // identify page.
  if (r.bCommandReg == ID_CMD || r.bCommandReg == ATAPI_ID_CMD) {
    if (d.fail_identify) return false;
    page = &d.identify;
  } else if (r.bCommandReg == SMART_CMD && r.bFeaturesReg == READ_ATTRIBUTES) {
    if (d.fail_smart_data) return false;
    page = &d.smart_data;
  } else if (r.bCommandReg == SMART_CMD && r.bFeaturesReg == READ_THRESHOLDS) {
    if (d.fail_thresholds) return false;
    page = &d.thresholds;
  } else {
    return false;
  }
  SENDCMDOUTPARAMS answer{};
  answer.cBufferSize = 512;
  // The full 512-byte page is always returned.
  std::memcpy(answer.bBuffer, page->data(), page->size());
  std::memcpy(out, &answer, sizeof answer);
  if (returned != nullptr) *returned = sizeof answer;
  return true;
}

void SimDeviceBackend::Close(disk::THandle handle) {
  // Erasing an unknown handle does nothing; a Control call on a closed handle fails.
  open_.erase(handle);
}

std::string SimDeviceBackend::DeviceNode(const std::u16string& path) {
  const int n = DriveNumberOf(path);
  if (n < 0 || n >= static_cast<int>(drives.size()) ||
      drives[static_cast<std::size_t>(n)].fail_open)
    return std::string();
  const SimDrive& d = drives[static_cast<std::size_t>(n)];
  // Without a configured node, drive 2 is named "sim2".
  return d.device_node.empty() ? "sim" + std::to_string(n) : d.device_node;
}

std::string SimDeviceBackend::Problem(const std::u16string& path) {
  const int n = DriveNumberOf(path);
  // Path 0 with no drives reports no_drive_problem; any other out-of-range path gives an empty
  // text.
  if (n == 0 && drives.empty()) return no_drive_problem;
  if (n < 0 || n >= static_cast<int>(drives.size())) return std::string();
  return drives[static_cast<std::size_t>(n)].problem;
}

std::string SimDeviceBackend::ShortProblem(const std::u16string& path) {
  const int n = DriveNumberOf(path);
  if (n == 0 && drives.empty()) return no_drive_short_problem;
  if (n < 0 || n >= static_cast<int>(drives.size())) return std::string();
  return drives[static_cast<std::size_t>(n)].short_problem;
}

}  // namespace sim
