// kelvane-nvme-raw: what the Linux drive backend answers for each NVMe drive,
// printed field by field, for the guest checks to hold against nvme-cli. It
// goes through the backend exactly as the reader does (open, the device
// descriptor query, the Identify query, the health-log query, close), with
// the program's own rights, and prints the backend's reason when a query
// fails. The drive's bytes are printed escaped: printable ASCII only.
//
//   kelvane-nvme-raw [N]   every drive, or drive number N only
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/nvme.h"
#include "platform/linux/LinuxDevice.h"
#include "platform/linux/SgAta.h"

using namespace disk;

namespace {

std::string Escaped(const std::uint8_t* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned c = p[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::uint64_t Le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// A 16-byte little-endian counter in decimal, by long division.
std::string Decimal128(const std::uint8_t* p) {
  std::uint8_t n[16];
  for (std::size_t i = 0; i < 16; ++i) n[i] = p[15 - i];  // most significant first
  std::string digits;
  for (;;) {
    bool zero = true;
    unsigned rest = 0;
    for (std::uint8_t& b : n) {
      const unsigned cur = rest << 8 | b;
      b = static_cast<std::uint8_t>(cur / 10);
      rest = cur % 10;
      if (b != 0) zero = false;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rest));
    if (zero) break;
  }
  return digits;
}

std::u16string PathOf(int n) {
  const std::string s = "\\\\.\\PhysicalDrive" + std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
  const int only = argc > 1 ? std::atoi(argv[1]) : -1;
  platform::linux_device::LinuxDeviceBackend backend;
  const std::size_t count = platform::linux_device::ListPhysicalDisks("/sys/block").size();
  for (int n = 0; n < static_cast<int>(count); ++n) {
    if (only >= 0 && n != only) continue;
    const std::u16string path = PathOf(n);
    const THandle h = backend.Open(path, kGenericRead, kFileShareRead | kFileShareWrite);
    if (h == kInvalidHandle) {
      std::printf("drive %d %s open-failed problem=\"%s\"\n", n, backend.DeviceNode(path).c_str(),
                  backend.Problem(path).c_str());
      continue;
    }
    std::uint8_t query[kDevicePropertyQuerySize];
    BuildDevicePropertyQuery(query);
    std::vector<std::uint8_t> descriptor(kDeviceDescriptorAnswerSize);
    std::uint32_t returned = 0;
    long bus = -1;
    if (backend.Control(h, IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, descriptor.data(),
                        static_cast<std::uint32_t>(descriptor.size()), &returned))
      bus = DeviceDescriptorBusType(descriptor.data(), returned);
    std::printf("drive %d %s bus=%ld\n", n, backend.DeviceNode(path).c_str(), bus);
    if (bus != static_cast<long>(kBusTypeNvme)) {
      backend.Close(h);
      continue;
    }

    std::vector<std::uint8_t> id(kNvmeIdentifyQuerySize);
    BuildNvmeIdentifyQuery(id.data(), kNvmeIdentifyQuerySize);
    const std::vector<std::uint8_t> id_in = id;
    const std::uint8_t* c = nullptr;
    if (backend.Control(h, IOCTL_STORAGE_QUERY_PROPERTY, id_in.data(), kNvmeIdentifyQuerySize,
                        id.data(), kNvmeIdentifyQuerySize, &returned))
      c = ProtocolAnswerData(id.data(), returned, kNvmeIdentifySize);
    if (c != nullptr) {
      std::printf(" identify model=\"%s\" serial=\"%s\" firmware=\"%s\" wctemp=%u cctemp=%u\n",
                  Escaped(c + NVME_ID_MODEL_OFFSET, NVME_ID_MODEL_LENGTH).c_str(),
                  Escaped(c + NVME_ID_SERIAL_OFFSET, NVME_ID_SERIAL_LENGTH).c_str(),
                  Escaped(c + NVME_ID_FIRMWARE_OFFSET, NVME_ID_FIRMWARE_LENGTH).c_str(),
                  static_cast<unsigned>(Le(c + NVME_ID_WCTEMP_OFFSET, 2)),
                  static_cast<unsigned>(Le(c + NVME_ID_CCTEMP_OFFSET, 2)));
    } else {
      std::printf(" identify failed\n");
    }

    std::vector<std::uint8_t> log(kNvmeHealthQuerySize);
    BuildNvmeHealthQuery(log.data(), kNvmeHealthQuerySize);
    const std::vector<std::uint8_t> log_in = log;
    const std::uint8_t* l = nullptr;
    if (backend.Control(h, IOCTL_STORAGE_QUERY_PROPERTY, log_in.data(), kNvmeHealthQuerySize,
                        log.data(), kNvmeHealthQuerySize, &returned))
      l = ProtocolAnswerData(log.data(), returned, kNvmeHealthLogSize);
    if (l != nullptr) {
      // Row ids are the fields' byte offsets in hex; temperatures in kelvin
      // here (the report shows them in degrees Celsius).
      std::printf(" health kelvin01=%u", static_cast<unsigned>(Le(l + 1, 2)));
      for (const std::size_t at : {0, 3, 4, 5})
        std::printf(" row%02zX=%u", at, static_cast<unsigned>(l[at]));
      for (std::size_t at = 32; at <= 176; at += 16)
        std::printf(" row%02zX=%s", at, Decimal128(l + at).c_str());
      for (const std::size_t at : {192, 196})
        std::printf(" row%02zX=%u", at, static_cast<unsigned>(Le(l + at, 4)));
      std::printf("\n");
    } else {
      std::printf(" health failed\n");
    }
    backend.Close(h);
    const std::string problem = backend.Problem(path);
    std::printf(" problem=\"%s\"\n", problem.c_str());
  }
  return 0;
}
