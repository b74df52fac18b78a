#include "disk/DiskInfo.h"

#include <cstring>
#include <vector>

using namespace disk;

TDiskInfo CurrentDisk;
disk::THandle DriveHandle = disk::kInvalidHandle;

namespace {

void ResetDiskInfo(TDiskInfo& d) {
  d.SmartSupported = false;
  d.Cylinders = d.Heads = d.BufferSize = d.SectorsPerTrack = 0;
  d.ModelNumber.clear();
  d.FirmwareRev.clear();
  d.SerialNumber.clear();
  d.Temperature = 0;
  std::memset(&d.IdentifyOut, 0, sizeof d.IdentifyOut);
  std::memset(&d.SmartDataOut, 0, sizeof d.SmartDataOut);
  std::memset(&d.SmartThresholdsOut, 0, sizeof d.SmartThresholdsOut);
  d.IdentityFromSystem = false;
  d.IdentifyRead = d.SmartDataRead = d.SmartThresholdsRead = false;
  d.Protocol = TDriveProtocol::Ata;
  d.NvmeIdentifyRead = d.NvmeHealthRead = false;
  d.NvmeIdentify.fill(0);
  d.NvmeHealth.fill(0);
}

bool SendDriveCommand(SENDCMDINPARAMS& Request, SENDCMDOUTPARAMS& Answer) {
  std::uint32_t returned = 0;
  return disk::DeviceControl(DriveHandle, SMART_RCV_DRIVE_DATA, &Request, SENDCMDINPARAMS_SENT,
                             &Answer, sizeof Answer, &returned);
}

// A text field's bytes up to the first zero byte, without the blanks and
// control characters at both ends.
std::string TrimmedText(const std::uint8_t* field, std::size_t length) {
  std::size_t end = 0;
  while (end < length && field[end] != 0) ++end;
  std::size_t begin = 0;
  while (begin < end && field[begin] <= 0x20) ++begin;
  while (end > begin && field[end - 1] <= 0x20) --end;
  return std::string(reinterpret_cast<const char*>(field + begin), end - begin);
}

// An ATA text field: swapped into reading order in place, cut at the first
// zero byte, trimmed of blanks and control characters at both ends. The bytes
// are kept as they are: on ASCII, which ATA puts here, the code page changes
// nothing, and other bytes are left for the display to convert.
std::string DecodeAtaText(std::uint8_t* field, std::size_t length) {
  SwapBytePairs(field, static_cast<int>(length));
  return TrimmedText(field, length);
}

// An NVMe text field: plain ASCII in reading order, padded with blanks; cut
// and trimmed as the ATA texts are. The page itself is not changed.
std::string DecodeNvmeText(const std::uint8_t* field, std::size_t length) {
  return TrimmedText(field, length);
}

// One storage property query on DriveHandle: `in` of `in_len` bytes, the
// answer into `out`. The bytes the answer holds, or 0 when the exchange failed.
std::uint32_t QueryProperty(const std::uint8_t* in, std::uint32_t in_len, std::uint8_t* out,
                            std::uint32_t out_len) {
  std::uint32_t returned = 0;
  if (!disk::DeviceControl(DriveHandle, IOCTL_STORAGE_QUERY_PROPERTY, in, in_len, out, out_len,
                           &returned))
    return 0;
  return returned < out_len ? returned : out_len;
}

// The storage device descriptor: the bus type, and the identity texts the
// driver keeps of the drive, which it hands out without rights to the drive.
struct TDescriptorAnswer {
  std::uint8_t bytes[kDeviceDescriptorAnswerSize] = {};
  std::uint32_t returned = 0;
};

void QueryDeviceDescriptor(TDescriptorAnswer& answer) {
  std::uint8_t query[kDevicePropertyQuerySize];
  BuildDevicePropertyQuery(query);
  answer.returned = QueryProperty(query, sizeof query, answer.bytes, sizeof answer.bytes);
}

// True when the storage driver says the drive sits on an NVMe bus. A failed
// query, a short or malformed answer and any other bus type all say no.
bool DriveIsNvme(const TDescriptorAnswer& answer) {
  return DeviceDescriptorBusType(answer.bytes, answer.returned) == static_cast<long>(kBusTypeNvme);
}

// The identity texts of the device descriptor, for a drive whose own
// identity page could not be read. Cut and trimmed as the drive's texts are.
void TakeDescriptorTexts(const TDescriptorAnswer& answer) {
  auto text = [&answer](TDescriptorText which) {
    const std::string raw = DeviceDescriptorText(answer.bytes, answer.returned, which);
    return TrimmedText(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
  };
  CurrentDisk.ModelNumber = text(TDescriptorText::ProductId);
  CurrentDisk.SerialNumber = text(TDescriptorText::SerialNumber);
  CurrentDisk.FirmwareRev = text(TDescriptorText::ProductRevision);
}

// The drive temperature as the storage driver keeps it, for a drive whose
// own pages could not be read: 0 when the query fails or its answer does not
// hold a plausible one.
std::int32_t QueryDriveTemperature() {
  std::uint8_t query[kDevicePropertyQuerySize];
  BuildTemperatureQuery(query);
  std::uint8_t answer[kTemperatureAnswerSize] = {};
  const std::uint32_t returned = QueryProperty(query, sizeof query, answer, sizeof answer);
  return TemperatureAnswerCelsius(answer, returned);
}

// One of the two NVMe reads: `build` fills the query, whose data of `size`
// bytes goes to `page` once the answer's descriptor has been checked. False,
// and `page` untouched, when the exchange fails or the answer does not hold
// the whole page inside the bytes returned.
template <std::size_t N>
bool ReadNvmePage(void (*build)(std::uint8_t*, std::uint32_t), std::array<std::uint8_t, N>& page) {
  constexpr std::uint32_t size = kNvmeQueryDataOffset + static_cast<std::uint32_t>(N);
  std::vector<std::uint8_t> in(size, 0), out(size, 0);
  build(in.data(), size);
  const std::uint32_t returned = QueryProperty(in.data(), size, out.data(), size);
  const std::uint8_t* data =
      ProtocolAnswerData(out.data(), returned, static_cast<std::uint32_t>(N));
  if (data == nullptr) return false;
  std::memcpy(page.data(), data, N);
  return true;
}

// An NVMe drive: Identify Controller, then the health log, each sent whatever
// became of the other. The S.M.A.R.T flag of an NVMe drive says that the
// health log was read.
void ReadNvmeDrive() {
  CurrentDisk.Protocol = TDriveProtocol::Nvme;
  CurrentDisk.NvmeIdentifyRead = ReadNvmePage(&BuildNvmeIdentifyQuery, CurrentDisk.NvmeIdentify);
  if (CurrentDisk.NvmeIdentifyRead) {
    const std::uint8_t* page = CurrentDisk.NvmeIdentify.data();
    CurrentDisk.ModelNumber = DecodeNvmeText(page + NVME_ID_MODEL_OFFSET, NVME_ID_MODEL_LENGTH);
    CurrentDisk.FirmwareRev =
        DecodeNvmeText(page + NVME_ID_FIRMWARE_OFFSET, NVME_ID_FIRMWARE_LENGTH);
    CurrentDisk.SerialNumber = DecodeNvmeText(page + NVME_ID_SERIAL_OFFSET, NVME_ID_SERIAL_LENGTH);
  }
  CurrentDisk.NvmeHealthRead = ReadNvmePage(&BuildNvmeHealthQuery, CurrentDisk.NvmeHealth);
  CurrentDisk.SmartSupported = CurrentDisk.NvmeHealthRead;
}

// Any other drive: SMART_GET_VERSION, IDENTIFY, then the two SMART reads
// when IDENTIFY was answered.
void ReadAtaDrive() {
  GETVERSIONINPARAMS version;
  std::memset(&version, 0, sizeof version);
  std::uint32_t returned = 0;
  if (disk::DeviceControl(DriveHandle, SMART_GET_VERSION, nullptr, 0, &version, sizeof version,
                          &returned))
    CurrentDisk.SmartSupported = true;

  // Every request goes to device 0 behind the handle: the handle already names
  // one physical drive. Ordinary drives get IDENTIFY DEVICE; only when the
  // driver's device map flags the device in position 0 as a packet (ATAPI)
  // device does it get IDENTIFY PACKET DEVICE, which is what such a device
  // answers (it aborts IDENTIFY DEVICE). A driver that fills no map leaves
  // the zeroed answer, so the default is always IDENTIFY DEVICE.
  const std::uint8_t opcode =
      (CurrentDisk.SmartSupported && (version.bIDEDeviceMap & IDE_DEVICE_MAP_PACKET_0) != 0)
          ? ATAPI_ID_CMD
          : ID_CMD;

  SENDCMDINPARAMS request;
  std::memset(&request, 0, sizeof request);
  if (SendIdentify(request, CurrentDisk.IdentifyOut, opcode, 0)) {
    CurrentDisk.IdentifyRead = true;
    const SENDCMDOUTPARAMS& id = CurrentDisk.IdentifyOut;
    CurrentDisk.Cylinders = IdentifyWord(id, IDENTIFY_WORD_CYLINDERS);
    CurrentDisk.Heads = IdentifyWord(id, IDENTIFY_WORD_HEADS);
    CurrentDisk.SectorsPerTrack = IdentifyWord(id, IDENTIFY_WORD_SECTORS_PER_TRACK);
    CurrentDisk.BufferSize = IdentifyWord(id, IDENTIFY_WORD_BUFFER_SIZE);

    std::uint8_t* page = CurrentDisk.IdentifyOut.bBuffer;
    CurrentDisk.ModelNumber = DecodeAtaText(page + IDENTIFY_MODEL_OFFSET, IDENTIFY_MODEL_LENGTH);
    CurrentDisk.FirmwareRev =
        DecodeAtaText(page + IDENTIFY_FIRMWARE_OFFSET, IDENTIFY_FIRMWARE_LENGTH);
    CurrentDisk.SerialNumber = DecodeAtaText(page + IDENTIFY_SERIAL_OFFSET, IDENTIFY_SERIAL_LENGTH);

    CurrentDisk.SmartDataRead = ReadSmartValues(request, CurrentDisk.SmartDataOut, 0);
    CurrentDisk.SmartThresholdsRead =
        ReadSmartThresholds(request, CurrentDisk.SmartThresholdsOut, 0);
  }
}

}  // namespace

std::u16string DrivePath(std::int32_t DriveIndex) {
  std::u16string path = u"\\\\.\\PhysicalDrive";
  const std::string digits = std::to_string(DriveIndex);
  path.append(digits.begin(), digits.end());
  return path;
}

void SwapBytePairs(std::uint8_t* Data, int Length) {
  if (Data == nullptr) return;
  for (int i = 0; i + 1 < Length; i += 2) {
    const std::uint8_t t = Data[i];
    Data[i] = Data[i + 1];
    Data[i + 1] = t;
  }
}

bool SendIdentify(SENDCMDINPARAMS& Request, SENDCMDOUTPARAMS& Answer, std::uint8_t Opcode,
                  std::uint8_t DriveNumber) {
  BuildIdentifyRequest(Request, Opcode, DriveNumber);
  return SendDriveCommand(Request, Answer);
}

bool ReadSmartValues(SENDCMDINPARAMS& Request, SENDCMDOUTPARAMS& Answer, std::uint8_t DriveNumber) {
  BuildSmartReadRequest(Request, READ_ATTRIBUTES, DriveNumber);
  return SendDriveCommand(Request, Answer);
}

bool ReadSmartThresholds(SENDCMDINPARAMS& Request, SENDCMDOUTPARAMS& Answer,
                         std::uint8_t DriveNumber) {
  BuildSmartReadRequest(Request, READ_THRESHOLDS, DriveNumber);
  return SendDriveCommand(Request, Answer);
}

void ReadDiskInfo(std::int32_t DriveIndex) {
  ResetDiskInfo(CurrentDisk);

  DriveHandle = disk::OpenDevice(DrivePath(DriveIndex), disk::kGenericRead | disk::kGenericWrite,
                                 disk::kFileShareRead | disk::kFileShareWrite);
  if (DriveHandle == disk::kInvalidHandle) return;

  // The drive is closed however the read ends, also when a layer below throws.
  struct CloseOnExit {
    ~CloseOnExit() {
      disk::CloseDevice(DriveHandle);
      DriveHandle = disk::kInvalidHandle;
    }
  } close_on_exit;

  // The storage driver says first which command set the drive speaks; an
  // NVMe drive gets its two reads and nothing of ATA. Any other answer, or
  // none, leaves the ATA reads exactly as they are.
  TDescriptorAnswer descriptor;
  QueryDeviceDescriptor(descriptor);
  if (DriveIsNvme(descriptor))
    ReadNvmeDrive();
  else
    ReadAtaDrive();

  // What the drive's own pages did not give, the driver may still hand out
  // without rights to the drive: its identity texts, and a temperature. A
  // drive read in full is asked nothing more.
  const bool nvme = CurrentDisk.Protocol == TDriveProtocol::Nvme;
  if (!(nvme ? CurrentDisk.NvmeIdentifyRead : CurrentDisk.IdentifyRead)) {
    CurrentDisk.IdentityFromSystem = true;
    TakeDescriptorTexts(descriptor);
  }
  if (!(nvme ? CurrentDisk.NvmeHealthRead : CurrentDisk.SmartDataRead))
    CurrentDisk.Temperature = QueryDriveTemperature();
}
