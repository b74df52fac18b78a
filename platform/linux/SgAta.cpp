#include "platform/linux/SgAta.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform::linux_device {

using namespace disk;  // the records and the device seam
namespace {

// ---- Drive order ----

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

// Kinds whose disks are named by a letter suffix that runs a ... z, aa, ab, ...
// (sd, IDE hd, virtio vd, Xen xvd): such suffixes sort by length first.
constexpr std::string_view kLetterKinds[] = {"sd", "hd", "vd", "xvd"};

// A name cut into tokens. The order compares names by their token lists, so
// it is a strict weak ordering by construction: it is the lexicographic order
// of a key that depends on the name alone, with the name's bytes as the last
// part of the key.
struct Token {
  enum Kind : std::uint8_t { Number, Text, Letters } kind;
  std::string_view text;  // Number: the digits without leading zeros
  std::size_t width;      // Number: the digit run's length; Letters: the suffix's length
};

int CompareTokens(const Token& a, const Token& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.kind != Token::Text) {
    // Numbers: fewer significant digits is smaller, then by digits; letter
    // suffixes: shorter is earlier (sdz before sdaa), then by letters.
    const std::size_t la = a.kind == Token::Number ? a.text.size() : a.width;
    const std::size_t lb = b.kind == Token::Number ? b.text.size() : b.width;
    if (la != lb) return la < lb ? -1 : 1;
  }
  if (a.text != b.text) return a.text < b.text ? -1 : 1;
  if (a.width != b.width) return a.width < b.width ? -1 : 1;  // "01" after "1"
  return 0;
}

// "sdab" gives the text "sd" and the letters "ab"; other names alternate text
// and digit runs ("nvme10n1": "nvme", 10, "n", 1).
std::vector<Token> Tokens(std::string_view name) {
  std::vector<Token> tokens;
  for (std::string_view k : kLetterKinds) {
    if (name.size() <= k.size() || name.substr(0, k.size()) != k) continue;
    const std::string_view rest = name.substr(k.size());
    if (!std::all_of(rest.begin(), rest.end(), IsLower)) continue;
    tokens.push_back(Token{Token::Text, k, k.size()});
    tokens.push_back(Token{Token::Letters, rest, rest.size()});
    return tokens;
  }
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t e = i;
    if (IsDigit(name[i])) {
      while (e < name.size() && IsDigit(name[e])) ++e;
      std::size_t s = i;
      while (s + 1 < e && name[s] == '0') ++s;
      tokens.push_back(Token{Token::Number, name.substr(s, e - s), e - i});
    } else {
      while (e < name.size() && !IsDigit(name[e])) ++e;
      tokens.push_back(Token{Token::Text, name.substr(i, e - i), e - i});
    }
    i = e;
  }
  return tokens;
}

// ---- SG_IO answer codes (the kernel's values) ----

constexpr std::uint16_t DID_OK = 0x00;
constexpr std::uint16_t DID_TIME_OUT = 0x03;
constexpr std::uint16_t DRIVER_OK = 0x00;
constexpr std::uint16_t DRIVER_TIMEOUT = 0x06;
constexpr std::uint16_t DRIVER_SENSE = 0x08;  // only says that sense data came back
constexpr std::uint8_t SCSI_STATUS_MASK = 0x7E;
constexpr int SENSE_KEY_NO_SENSE = 0x0;
constexpr int SENSE_KEY_RECOVERED_ERROR = 0x1;

}  // namespace

bool DiskNameLess(const std::string& a, const std::string& b) {
  const bool a_scsi = a.rfind("sd", 0) == 0, b_scsi = b.rfind("sd", 0) == 0;
  if (a_scsi != b_scsi) return a_scsi;
  const std::vector<Token> ta = Tokens(a), tb = Tokens(b);
  const std::size_t n = std::min(ta.size(), tb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int c = CompareTokens(ta[i], tb[i]);
    if (c != 0) return c < 0;
  }
  if (ta.size() != tb.size()) return ta.size() < tb.size();
  return a < b;
}

std::vector<std::string> ListPhysicalDisks(const std::string& sys_block_root) {
  namespace fs = std::filesystem;
  std::vector<std::string> disks;
  std::error_code ec;
  fs::directory_iterator it(sys_block_root, ec);
  if (ec) return disks;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (name.rfind("sr", 0) == 0) continue;  // optical drives
    std::error_code link_ec;
    // A link or, in a hand-made tree, anything of that name.
    if (!fs::exists(fs::symlink_status(it->path() / "device", link_ec))) continue;
    disks.push_back(name);
  }
  std::sort(disks.begin(), disks.end(), DiskNameLess);
  return disks;
}

namespace {

// The components of the resolved `device` link, and the SCSI vendor.
struct DeviceFacts {
  std::vector<std::string> components;
  std::string vendor;  // trimmed; empty when there is none
  bool has_vendor = false;
};

DeviceFacts ReadDeviceFacts(const std::string& sys_block_root, const std::string& name) {
  namespace fs = std::filesystem;
  DeviceFacts facts;
  const fs::path device = fs::path(sys_block_root) / name / "device";
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (!ec)
    for (const fs::path& part : target) facts.components.push_back(part.string());
  std::FILE* f = std::fopen((device / "vendor").c_str(), "r");
  if (f != nullptr) {
    char buf[64] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string v(buf, n);
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.pop_back();
    std::size_t s = 0;
    while (s < v.size() && v[s] == ' ') ++s;
    facts.vendor = v.substr(s);
    facts.has_vendor = true;
  }
  return facts;
}

// "ata3", "usb1": the word followed by digits only.
bool IsNumbered(const std::string& component, std::string_view word) {
  if (component.size() <= word.size() || component.compare(0, word.size(), word) != 0) return false;
  return std::all_of(component.begin() + static_cast<std::ptrdiff_t>(word.size()), component.end(),
                     IsDigit);
}

bool AnyNumbered(const DeviceFacts& facts, std::string_view word) {
  return std::any_of(facts.components.begin(), facts.components.end(),
                     [word](const std::string& c) { return IsNumbered(c, word); });
}

}  // namespace

DiskKind ClassifyDisk(const std::string& sys_block_root, const std::string& name) {
  const DeviceFacts facts = ReadDeviceFacts(sys_block_root, name);
  // USB first: a SAT bridge may well call its disk "ATA".
  if (AnyNumbered(facts, "usb")) return DiskKind::UsbStorage;
  if (AnyNumbered(facts, "ata") || (facts.has_vendor && facts.vendor == "ATA"))
    return DiskKind::Ata;
  if (name.rfind("nvme", 0) == 0) return DiskKind::Nvme;
  if (name.rfind("mmcblk", 0) == 0) return DiskKind::Mmc;
  // A virtio-blk disk hangs off the virtio device itself (whose `vendor`
  // is the PCI vendor id); a virtio-scsi disk sits under a SCSI host on it.
  if (name.rfind("vd", 0) == 0) return DiskKind::VirtioBlock;
  if (AnyNumbered(facts, "virtio"))
    return AnyNumbered(facts, "host") ? DiskKind::VirtioScsi : DiskKind::VirtioBlock;
  if (facts.has_vendor) return DiskKind::Scsi;
  return DiskKind::Other;
}

const char* DiskKindWords(DiskKind kind) {
  switch (kind) {
    case DiskKind::Ata:
      return "an ATA disk";
    case DiskKind::UsbStorage:
      return "USB storage";
    case DiskKind::Scsi:
      return "a SCSI disk";
    case DiskKind::VirtioBlock:
      return "a virtio disk (virtio-blk)";
    case DiskKind::VirtioScsi:
      return "a virtio SCSI disk";
    case DiskKind::Nvme:
      return "an NVMe disk";
    case DiskKind::Mmc:
      return "an SD or eMMC card";
    case DiskKind::Other:
      break;
  }
  return "a disk of a kind Kelvane does not know";
}

bool AnswersVersionQuery(DiskKind kind) {
  return kind == DiskKind::Ata;
}

bool EffectiveCapability(const std::string& proc_status, int capability) {
  if (capability < 0 || capability > 63) return false;
  std::size_t at = 0;
  while (at < proc_status.size()) {
    std::size_t end = proc_status.find('\n', at);
    if (end == std::string::npos) end = proc_status.size();
    const std::string_view line(proc_status.data() + at, end - at);
    at = end + 1;
    if (line.rfind("CapEff:", 0) != 0) continue;
    std::string_view hex = line.substr(7);
    while (!hex.empty() && (hex.front() == ' ' || hex.front() == '\t')) hex.remove_prefix(1);
    while (!hex.empty() && static_cast<unsigned char>(hex.back()) <= ' ') hex.remove_suffix(1);
    if (hex.empty() || hex.size() > 16) return false;
    std::uint64_t mask = 0;
    for (const char c : hex) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return false;
      mask = mask << 4 | static_cast<std::uint64_t>(d);
    }
    return (mask >> capability & 1) != 0;
  }
  return false;
}

bool EffectiveSysRawio(const std::string& proc_status) {
  return EffectiveCapability(proc_status, kCapSysRawio);
}

bool EffectiveSysAdmin(const std::string& proc_status) {
  return EffectiveCapability(proc_status, kCapSysAdmin);
}

std::uint32_t BusTypeOfKind(DiskKind kind) {
  switch (kind) {
    case DiskKind::Nvme:
      return kBusTypeNvme;
    case DiskKind::Ata:
      return kBusTypeSata;
    case DiskKind::UsbStorage:
      return kBusTypeUsb;
    case DiskKind::Scsi:
    case DiskKind::VirtioScsi:
      return kBusTypeScsi;
    case DiskKind::VirtioBlock:
    case DiskKind::Mmc:
    case DiskKind::Other:
      break;
  }
  return 0;  // BusTypeUnknown
}

std::string DeviceNodeOf(const std::string& disk_name, const std::string& dev_root) {
  std::string node = disk_name;
  std::replace(node.begin(), node.end(), '!', '/');
  return dev_root + "/" + node;
}

std::string MapDrivePath(const std::u16string& path, const std::string& sys_block_root,
                         const std::string& dev_root) {
  const int n = DriveNumberOfPath(path);
  if (n < 0) return std::string();
  const std::vector<std::string> disks = ListPhysicalDisks(sys_block_root);
  if (static_cast<std::size_t>(n) >= disks.size()) return std::string();
  return DeviceNodeOf(disks[static_cast<std::size_t>(n)], dev_root);
}

Cdb16 AtaPassThroughCdb(const SENDCMDINPARAMS& request) {
  constexpr std::uint8_t kProtocolPioDataIn = 4;
  constexpr std::uint8_t kTDirFromDevice = 0x08;
  constexpr std::uint8_t kByteBlock = 0x04;           // length counted in blocks
  constexpr std::uint8_t kTLengthSectorCount = 0x02;  // ... given in the sector count
  const IDEREGS& r = request.irDriveRegs;
  Cdb16 cdb{};
  cdb[0] = kAtaPassThrough16;
  cdb[1] = static_cast<std::uint8_t>(kProtocolPioDataIn << 1);  // EXTEND 0: 28-bit command
  cdb[2] = kTDirFromDevice | kByteBlock | kTLengthSectorCount;  // CK_COND 0, T_TYPE 0: 512
  cdb[4] = r.bFeaturesReg;
  cdb[6] = r.bSectorCountReg;
  cdb[8] = r.bSectorNumberReg;  // LBA low
  cdb[10] = r.bCylLowReg;       // LBA mid
  cdb[12] = r.bCylHighReg;      // LBA high
  cdb[13] = r.bDriveHeadReg;
  cdb[14] = r.bCommandReg;
  return cdb;
}

int SenseKey(const std::uint8_t* sense, std::size_t length) {
  if (sense == nullptr || length == 0) return -1;
  const std::uint8_t response = sense[0] & 0x7F;
  if ((response == 0x70 || response == 0x71) && length >= 3) return sense[2] & 0x0F;
  if ((response == 0x72 || response == 0x73) && length >= 2) return sense[1] & 0x0F;
  return -1;
}

SgVerdict JudgeSgAnswer(const SgAnswer& a) {
  if (a.ioctl_result != 0)
    return a.ioctl_errno == ETIMEDOUT ? SgVerdict::NoAnswer : SgVerdict::Failed;
  if (a.host_status == DID_TIME_OUT || a.driver_status == DRIVER_TIMEOUT)
    return SgVerdict::NoAnswer;
  if (a.host_status != DID_OK) return SgVerdict::Failed;
  if (a.driver_status != DRIVER_OK && a.driver_status != DRIVER_SENSE) return SgVerdict::Failed;
  if ((a.status & SCSI_STATUS_MASK) != 0) return SgVerdict::Failed;  // CHECK CONDITION, BUSY, ...
  // GOOD status with sense data that names an error still fails.
  const int key = SenseKey(a.sense, a.sense_length);
  if (key >= 0 && key != SENSE_KEY_NO_SENSE && key != SENSE_KEY_RECOVERED_ERROR)
    return SgVerdict::Failed;
  return SgVerdict::Good;
}

GETVERSIONINPARAMS VersionAnswer() {
  GETVERSIONINPARAMS v{};
  v.bVersion = 1;
  v.bRevision = 1;
  v.bIDEDeviceMap = 0x01;  // an ATA device in position 0
  // CAP_ATA_ID_CMD (1) and CAP_SMART_CMD (4); no IDENTIFY PACKET DEVICE (2).
  v.fCapabilities = 0x05;
  return v;
}

}  // namespace platform::linux_device
