// The NVMe SMART / Health Information log as the attribute table shows it:
// one row per field, in log order, each with its value and threshold as
// decimal text, and the names and descriptions of those rows. Pure byte
// operations over the two pages the reader keeps in TDiskInfo; every byte of
// them may be anything a drive chooses to send.
#ifndef KELVANE_DISK_NVME_HEALTH_H_
#define KELVANE_DISK_NVME_HEALTH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/nvme.h"

namespace disk {

using TNvmeIdentifyPage = std::array<std::uint8_t, kNvmeIdentifySize>;
using TNvmeHealthLog = std::array<std::uint8_t, kNvmeHealthLogSize>;

// One row of the table. Id is the field's byte offset in the log. Value and
// Threshold are decimal integers of any size ("-" in front when negative), or
// empty for a cell that shows nothing.
struct TNvmeHealthRow {
  std::uint8_t Id = 0;
  std::string Value;
  std::string Threshold;
};

// The rows of `log`, in this order: 00 critical warning, 01 composite
// temperature (degrees Celsius, K - 273; empty for 0 K, which means none;
// threshold the warning temperature of `identify` when that page was read and
// its value is not 0), 03 available spare (threshold: byte 4), 05 percentage
// used, the 128-bit counters 20 to B0, C0 and C4 (32-bit minutes), then a row
// for each of the 8 temperature sensors (C8 to D6) that does not read 0.
std::vector<TNvmeHealthRow> NvmeHealthRows(const TNvmeHealthLog& log,
                                           const TNvmeIdentifyPage* identify);

// The drive temperature of a composite temperature of `kelvin`: K - 273 when
// that is 1 to 255 degrees Celsius, else 0, which stands for no temperature
// (0 K means the drive reports none; below 274 K and above 528 K no drive
// runs, and such a number must not colour the tray as if it were real).
std::int32_t NvmeDriveTemperature(std::uint32_t kelvin);

// The `length` little-endian bytes at `bytes` as an unsigned decimal number,
// exactly (128-bit counters included): "0" for all zero bytes.
std::string DecimalOfLittleEndian(const std::uint8_t* bytes, std::size_t length);

// Catalogue of the health log's rows by Id, as GetAttributeName and
// GetAttributeDescription are for ATA: "Unknown attribute" and the empty text
// for ids that are not a row's.
std::u16string GetNvmeAttributeName(std::uint8_t Id);
std::u16string GetNvmeAttributeDescription(std::uint8_t Id);

}  // namespace disk

#endif  // KELVANE_DISK_NVME_HEALTH_H_
