/*
 * Reads a disk's identity texts and hwmon temperature from files under a sysfs block root, each
 * through ReadSysfsFile, which caps every read at a byte limit. ReadSysfsIdentity picks the files
 * by DiskKind and hands the Unit Serial Number page to SerialOfVpdPage80. ReadHwmonCelsius walks
 * the hwmon folders in sorted order and converts each temp1_input with CelsiusOfMillidegrees until
 * one gives a plausible value. Every failure yields an empty text or 0 rather than an error.
 */
#include "platform/linux/SysfsView.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform::linux_device {
namespace {

// Cap of each identity text. A longer file is cut to 40 bytes, not refused.
constexpr std::size_t kTextLimit = 40;

std::string Text(const std::string& path) {
  std::string bytes;
  if (!ReadSysfsFile(path, bytes, kTextLimit)) return {};
  return bytes;
}

// The entries of `dir` whose names begin with "hwmon", sorted.
std::vector<std::filesystem::path> HwmonEntries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("hwmon", 0) == 0) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

std::int32_t CelsiusOfInput(const std::filesystem::path& hwmon) {
  std::string text;
  if (!ReadSysfsFile((hwmon / "temp1_input").string(), text, 32)) return 0;
  return CelsiusOfMillidegrees(text);
}

}  // namespace

bool ReadSysfsFile(const std::string& path, std::string& bytes, std::size_t limit) {
  bytes.clear();
  // Read-only, and never a FIFO that blocks or a device that never ends.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  std::vector<char> buffer(limit);
  std::size_t have = 0;
  bool ok = true;
  // Loops because read may return fewer bytes than asked. It stops at the limit, so a longer file
  // is silently truncated, or at end of file. EINTR retries, and any other error discards what was
  // read.
  while (have < limit) {
    const ssize_t n = ::read(fd, buffer.data() + have, limit - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // On failure `bytes` stays empty, since it was cleared on entry.
  if (ok) bytes.assign(buffer.data(), have);
  return ok;
}

std::string SerialOfVpdPage80(const std::string& page) {
  // Needs the 4-byte header and page code 80h in byte 1; anything else gives an empty serial.
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return {};
  const std::size_t length =
      (static_cast<unsigned char>(page[2]) << 8) | static_cast<unsigned char>(page[3]);
  // The text ends at the smallest of the bytes read, the declared length and 40 bytes. For
  // example, a 24-byte read declaring length 0x0100 gives bytes 4-23, which is 20 bytes.
  const std::size_t end = std::min({page.size(), std::size_t{4} + length, 4 + kTextLimit});
  return page.substr(4, end - 4);
}

bool IdentifyOfVpdPage89(const std::string& page, std::array<std::uint8_t, 512>& identify) {
  if (page.size() < kVpd89Length || static_cast<unsigned char>(page[1]) != 0x89) return false;
  const std::size_t length =
      (static_cast<unsigned char>(page[2]) << 8) | static_cast<unsigned char>(page[3]);
  // The declared length counts from byte 4, so it must also reach 572. A full-size read of a page
  // that claims less is refused.
  if (length + 4 < kVpd89Length) return false;
  if (static_cast<unsigned char>(page[56]) != 0xEC) return false;  // IDENTIFY DEVICE
  std::memcpy(identify.data(), page.data() + kVpd89IdentifyOffset, identify.size());
  return true;
}

std::int32_t CelsiusOfMillidegrees(const std::string& text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  const std::size_t first = i;
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // A tenth digit sees i - first == 9 and is refused, which also keeps `value` far inside int64.
    if (i - first >= 9) return 0;  // more than a drive could ever be
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == first) return 0;
  if (i < text.size() && text[i] == '\n') ++i;
  if (i != text.size() || negative) return 0;
  // Only positive readings get here, because a parsed '-' already returned 0. Rounds to the
  // nearest degree: 41500 gives 42 and 41499 gives 41.
  const std::int64_t celsius = (value + 500) / 1000;
  if (celsius < 1 || celsius > 255) return 0;
  return static_cast<std::int32_t>(celsius);
}

SysfsIdentity ReadSysfsIdentity(const std::string& sys_block_root, const std::string& name,
                                DiskKind kind) {
  const std::string device = sys_block_root + "/" + name + "/device/";
  SysfsIdentity id;
  id.model = Text(device + "model");
  // NVMe texts come from the controller's own files.
  if (kind == DiskKind::Nvme) {
    id.serial = Text(device + "serial");
    id.firmware = Text(device + "firmware_rev");
  } else if (kind == DiskKind::VirtioBlock) {
    // virtio-blk has no SCSI texts; the serial sits beside the disk itself.
    id.serial = Text(sys_block_root + "/" + name + "/serial");
  } else {
    // The VPD page is read with room for its 4 header bytes plus the 40 text bytes.
    id.firmware = Text(device + "rev");
    std::string page;
    if (ReadSysfsFile(device + "vpd_pg80", page, 4 + kTextLimit))
      id.serial = SerialOfVpdPage80(page);
  }
  return id;
}

std::int32_t ReadHwmonCelsius(const std::string& sys_block_root, const std::string& name) {
  const std::filesystem::path device = std::filesystem::path(sys_block_root) / name / "device";
  // A device folder that cannot be listed gives no entries, and so 0.
  for (const std::filesystem::path& entry : HwmonEntries(device)) {
    // "hwmon" itself is the class folder drivetemp's devices sit in.
    const std::vector<std::filesystem::path> inside =
        entry.filename() == "hwmon" ? HwmonEntries(entry)
                                    : std::vector<std::filesystem::path>{entry};
    for (const std::filesystem::path& hwmon : inside)
      if (const std::int32_t celsius = CelsiusOfInput(hwmon); celsius > 0) return celsius;
  }
  return 0;
}

}  // namespace platform::linux_device
