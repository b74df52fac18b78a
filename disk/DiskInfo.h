// The drive information reader: fills the one process-wide record CurrentDisk
// for one physical drive, and turns its SMART pages into the attribute table.
#ifndef KELVANE_DISK_DISKINFO_H_
#define KELVANE_DISK_DISKINFO_H_

#include <array>
#include <cstdint>
#include <string>

#include "disk/Device.h"
#include "disk/nvme.h"
#include "disk/smart.h"

namespace ui {
class TListView;
}

// Which command set a drive answered in.
enum class TDriveProtocol : std::uint8_t { Ata, Nvme };

// What one read of a drive yields. All numbers 0, texts empty and blocks zero
// after a reset; a step that fails leaves its fields so.
struct TDiskInfo {
  // ATA: the driver answered SMART_GET_VERSION. NVMe: the health log was read.
  bool SmartSupported = false;
  std::uint16_t Cylinders = 0;
  std::uint16_t Heads = 0;
  std::uint16_t BufferSize = 0;  // IDENTIFY word 21, raw
  std::uint16_t SectorsPerTrack = 0;
  std::string ModelNumber;  // 8-bit texts in the system's code page
  std::string FirmwareRev;
  std::string SerialNumber;
  std::int32_t Temperature = 0;  // degrees Celsius; 0 = none known
  disk::SENDCMDOUTPARAMS IdentifyOut{};
  disk::SENDCMDOUTPARAMS SmartDataOut{};
  disk::SENDCMDOUTPARAMS SmartThresholdsOut{};
  bool IdentifyRead = false;  // IDENTIFY answered into IdentifyOut
  // The drive opened but its identity page was not read: the texts are the
  // driver's own (device descriptor), and there is no geometry to show.
  bool IdentityFromSystem = false;
  bool SmartDataRead = false;  // SMART READ DATA answered into SmartDataOut
  bool SmartThresholdsRead = false;
  // An NVMe drive: Protocol says so, and its two pages stand beside the ATA
  // blocks (which then stay zero), each with whether it was read.
  TDriveProtocol Protocol = TDriveProtocol::Ata;
  bool NvmeIdentifyRead = false;
  bool NvmeHealthRead = false;
  std::array<std::uint8_t, disk::kNvmeIdentifySize> NvmeIdentify{};
  std::array<std::uint8_t, disk::kNvmeHealthLogSize> NvmeHealth{};
};

extern TDiskInfo CurrentDisk;
// Open only while one ReadDiskInfo runs.
extern disk::THandle DriveHandle;

// "\\.\PhysicalDrive" followed by DriveIndex in decimal.
std::u16string DrivePath(std::int32_t DriveIndex);

// Swaps byte 0 with 1, 2 with 3, ... over the first Length div 2 pairs.
void SwapBytePairs(std::uint8_t* Data, int Length);

// Each sends one command on DriveHandle; true exactly when the exchange succeeded.
bool SendIdentify(disk::SENDCMDINPARAMS& Request, disk::SENDCMDOUTPARAMS& Answer,
                  std::uint8_t Opcode, std::uint8_t DriveNumber);
bool ReadSmartValues(disk::SENDCMDINPARAMS& Request, disk::SENDCMDOUTPARAMS& Answer,
                     std::uint8_t DriveNumber);
bool ReadSmartThresholds(disk::SENDCMDINPARAMS& Request, disk::SENDCMDOUTPARAMS& Answer,
                         std::uint8_t DriveNumber);

// Resets CurrentDisk and fills it from drive DriveIndex. Reports nothing.
// First one storage property query asks the driver for the drive's bus type;
// an NVMe drive then gets Identify Controller and the health log (identity
// texts from Identify, no geometry), every other drive, and a drive whose
// driver does not answer the query, the ATA reads. Only when the drive's own
// identity page was not read are the identity texts taken from the driver's
// device descriptor (the answer to that first query), and only when its SMART
// data page or health log was not read is the driver asked for the drive
// temperature (StorageDeviceTemperatureProperty): a drive read in full gets
// exactly the exchanges it got before, and a handle opened without rights,
// which answers only these two queries, still shows what they hold.
void ReadDiskInfo(std::int32_t DriveIndex);

// Rebuilds ListView's rows from the SMART pages in CurrentDisk (an NVMe
// drive: from its health log, one row per field, the Worst cell empty),
// picks the drive temperature into CurrentDisk.Temperature, selects the
// first row.
void FillAttributeList(ui::TListView& ListView);

#endif  // KELVANE_DISK_DISKINFO_H_
