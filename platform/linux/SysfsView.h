// What the kernel shows every user of a disk, without rights to the disk:
// its identity texts and, where a hwmon driver watches it, its temperature.
// Everything here only reads files under a sysfs block root; nothing is ever
// written, and nothing reaches the drive. The files' bytes are the drive's
// (the kernel copies them from its answers) and are treated as hostile: each
// read is bounded, and nothing is trusted before it has been checked.
#ifndef KELVANE_PLATFORM_LINUX_SYSFSVIEW_H_
#define KELVANE_PLATFORM_LINUX_SYSFSVIEW_H_

#include <array>
#include <cstdint>
#include <string>

#include "platform/linux/SgAta.h"

namespace platform::linux_device {

// The largest part of any one file read here.
inline constexpr std::size_t kSysfsReadLimit = 4096;

// Up to `limit` bytes of a file, opened read-only; false when it cannot be
// opened or read (absent, unreadable for this user, a directory).
bool ReadSysfsFile(const std::string& path, std::string& bytes,
                   std::size_t limit = kSysfsReadLimit);

// The identity texts of disk `name`, as the kernel shows them (blank padding
// and line end left for the reader to trim), each at most 40 bytes:
//   NVMe: device/{model,serial,firmware_rev} (the controller's);
//   virtio-blk: the serial alone (serial, beside the disk's own folder);
//   others: device/{model,rev} (16 and 4 bytes, as the SCSI layer cut them)
//   and the serial of the Unit Serial Number page (device/vpd_pg80).
// A text that cannot be read stays empty.
struct SysfsIdentity {
  std::string model, serial, firmware;
};
SysfsIdentity ReadSysfsIdentity(const std::string& sys_block_root, const std::string& name,
                                DiskKind kind);

// The serial number of a Unit Serial Number VPD page (80h): page code 80h in
// byte 1, the length in bytes 2-3 (big-endian), the text from byte 4, cut at
// the bytes given; empty when the page is not one.
std::string SerialOfVpdPage80(const std::string& page);

// The IDENTIFY DEVICE data of an ATA Information VPD page (89h), which the
// SCSI-ATA translation keeps a copy of: page code 89h in byte 1, a page
// length (bytes 2-3) of at least 568, command code ECh (IDENTIFY DEVICE) in
// byte 56 and the 512 bytes of data at 60-571. False when the page is short
// or anything else.
inline constexpr std::size_t kVpd89IdentifyOffset = 60;
inline constexpr std::size_t kVpd89Length = kVpd89IdentifyOffset + 512;
bool IdentifyOfVpdPage89(const std::string& page, std::array<std::uint8_t, 512>& identify);

// The drive temperature in degrees Celsius from a hwmon temp1_input text
// (millidegrees, an optional '-', decimal digits and one optional line end),
// rounded to the nearest degree; 0 (none) for anything else, and for a value
// outside 1 to 255 degrees.
std::int32_t CelsiusOfMillidegrees(const std::string& text);

// The temperature the disk's hwmon device reports: NVMe's under the
// controller (device/hwmonN/temp1_input), drivetemp's under the SCSI device
// (device/hwmon/hwmonN/temp1_input), the first by name that gives one; 0
// when there is none, it cannot be read, or it is not plausible.
std::int32_t ReadHwmonCelsius(const std::string& sys_block_root, const std::string& name);

}  // namespace platform::linux_device

#endif  // KELVANE_PLATFORM_LINUX_SYSFSVIEW_H_
