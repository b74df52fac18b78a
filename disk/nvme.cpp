/*
 * Builds the fixed-layout storage property queries, judges any incoming query or NVMe admin
 * command against the exact shapes those builders produce, and reads answers only after checking
 * their declared sizes against the bytes returned. The builders and the guard share
 * TProtocolQuery, the 48-byte prefix of both NVMe queries, so a built query passes NvmeQueryKind.
 * NvmeAdminCommandOfQuery then maps it to its one admin command. Every record is copied out with
 * memcpy before its fields are read, so the byte buffers need no particular alignment.
 */
#include "disk/nvme.h"

#include <cstring>

namespace disk {
namespace {

// The header and protocol data that precede the data room of both NVMe queries; the static_assert
// below pins the room's start to byte 48.
struct TProtocolQuery {
  TStorageQueryHeader Header;
  TProtocolSpecificData Data;
};
static_assert(sizeof(TProtocolQuery) == kNvmeQueryDataOffset);

// Zeroing all `size` bytes leaves the data room and every field not set below at 0, both of which
// NvmeQueryKind demands; callers have already checked that `size` covers the whole query.
void BuildProtocolQuery(std::uint8_t* buffer, std::uint32_t size, std::uint32_t property,
                        std::uint32_t data_type, std::uint32_t request_value,
                        std::uint32_t data_length, std::uint32_t sub_value4) {
  std::memset(buffer, 0, size);
  // Built in a local and copied in, so no record is written through the byte pointer.
  TProtocolQuery q;
  std::memset(&q, 0, sizeof q);
  q.Header.PropertyId = property;
  q.Header.QueryType = kPropertyStandardQuery;
  q.Data.ProtocolType = kProtocolTypeNvme;
  q.Data.DataType = data_type;
  q.Data.ProtocolDataRequestValue = request_value;
  // Counted from the protocol data, so the data lands at 8 + 40 = 48.
  q.Data.ProtocolDataOffset = sizeof(TProtocolSpecificData);
  q.Data.ProtocolDataLength = data_length;
  q.Data.ProtocolDataRequestSubValue4 = sub_value4;
  std::memcpy(buffer, &q, sizeof q);
}

// Which of the two NVMe queries the fields of `in` name: 1 Identify, 2 health
// log, 0 neither.
int NvmeQueryFields(const void* in, std::uint32_t in_len, std::uint32_t out_len) {
  // Anything shorter than the 48-byte prefix cannot hold the fields; only those 48 bytes are
  // copied below.
  if (in == nullptr || in_len < kNvmeQueryDataOffset) return 0;
  TProtocolQuery q;
  std::memcpy(&q, in, sizeof q);
  if (q.Header.QueryType != kPropertyStandardQuery) return 0;
  const TProtocolSpecificData& d = q.Data;
  if (d.ProtocolType != kProtocolTypeNvme) return 0;
  // Every field the builder leaves 0 must still be 0; one stray value refuses the whole query.
  if (d.ProtocolDataRequestSubValue != 0 || d.ProtocolDataRequestSubValue2 != 0 ||
      d.ProtocolDataRequestSubValue3 != 0 || d.FixedProtocolReturnData != 0)
    return 0;
  if (d.ProtocolDataOffset != sizeof(TProtocolSpecificData)) return 0;
  // Identify: the adapter property, and input and output both exactly 48 + 4096 = 4144 bytes.
  if (q.Header.PropertyId == kStorageAdapterProtocolSpecificProperty &&
      d.DataType == kNvmeDataTypeIdentify &&
      d.ProtocolDataRequestValue == kNvmeIdentifyCnsController &&
      d.ProtocolDataRequestSubValue4 == 0 && d.ProtocolDataLength == kNvmeIdentifySize &&
      in_len == kNvmeIdentifyQuerySize && out_len == kNvmeIdentifyQuerySize)
    return 1;
  // Health log: the device property, sub-value 4 equal to the retain bit, and input and output
  // both exactly 48 + 512 = 560 bytes.
  if (q.Header.PropertyId == kStorageDeviceProtocolSpecificProperty &&
      d.DataType == kNvmeDataTypeLogPage && d.ProtocolDataRequestValue == kNvmeLogPageHealthInfo &&
      d.ProtocolDataRequestSubValue4 == kLogPageRetainAsyncEvent &&
      d.ProtocolDataLength == kNvmeHealthLogSize && in_len == kNvmeHealthQuerySize &&
      out_len == kNvmeHealthQuerySize)
    return 2;
  return 0;
}

// True when the `length` bytes at `bytes` are all zero.
bool AllZero(const std::uint8_t* bytes, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Which of the two NVMe queries `in` is: 1 Identify, 2 health log, 0 neither.
// The room for the data behind the query must be zero, as the builders leave
// it: the drive is asked to fill it, never handed anything in it.
int NvmeQueryKind(const void* in, std::uint32_t in_len, std::uint32_t out_len) {
  // A nonzero kind has already fixed in_len at 4144 or 560, so in_len - 48 cannot wrap.
  const int kind = NvmeQueryFields(in, in_len, out_len);
  if (kind == 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  return AllZero(bytes + kNvmeQueryDataOffset, in_len - kNvmeQueryDataOffset) ? kind : 0;
}

}  // namespace

// Fields neither command uses must be 0; the opcode then fixes Nsid, Cdw10 and DataLength exactly.
// Get Log Page with NSID FFFFFFFFh, Cdw10 007F8002h and 512 bytes passes; the same command with
// 4096 bytes is refused.
bool IsPermittedNvmeAdminCommand(const TNvmeAdminCommand& c) {
  if (c.Flags != 0 || c.Cdw2 != 0 || c.Cdw3 != 0 || c.MetadataLength != 0) return false;
  if (c.Cdw11 != 0 || c.Cdw12 != 0 || c.Cdw13 != 0 || c.Cdw14 != 0 || c.Cdw15 != 0) return false;
  if (c.Opcode == kNvmeAdminIdentify)
    return c.Nsid == 0 && c.Cdw10 == kNvmeIdentifyCnsController &&
           c.DataLength == kNvmeIdentifySize;
  if (c.Opcode == kNvmeAdminGetLogPage)
    return c.Nsid == kNvmeNsidAll && c.Cdw10 == kNvmeHealthLogCdw10 &&
           c.DataLength == kNvmeHealthLogSize;
  return false;
}

void BuildNvmeIdentifyQuery(std::uint8_t* buffer, std::uint32_t size) {
  // A null or short buffer is left as it is, and nothing is returned to say so.
  if (buffer == nullptr || size < kNvmeIdentifyQuerySize) return;
  BuildProtocolQuery(buffer, size, kStorageAdapterProtocolSpecificProperty, kNvmeDataTypeIdentify,
                     kNvmeIdentifyCnsController, kNvmeIdentifySize, 0);
}

void BuildNvmeHealthQuery(std::uint8_t* buffer, std::uint32_t size) {
  if (buffer == nullptr || size < kNvmeHealthQuerySize) return;
  BuildProtocolQuery(buffer, size, kStorageDeviceProtocolSpecificProperty, kNvmeDataTypeLogPage,
                     kNvmeLogPageHealthInfo, kNvmeHealthLogSize, kLogPageRetainAsyncEvent);
}

// The header takes bytes 0-7; bytes 8-11 stay 0, as the guard requires of padding.
void BuildDevicePropertyQuery(std::uint8_t (&query)[kDevicePropertyQuerySize]) {
  std::memset(query, 0, sizeof query);
  TStorageQueryHeader h;
  h.PropertyId = kStorageDeviceProperty;
  h.QueryType = kPropertyStandardQuery;
  std::memcpy(query, &h, sizeof h);
}

void BuildTemperatureQuery(std::uint8_t (&query)[kDevicePropertyQuerySize]) {
  std::memset(query, 0, sizeof query);
  TStorageQueryHeader h;
  h.PropertyId = kStorageDeviceTemperatureProperty;
  h.QueryType = kPropertyStandardQuery;
  std::memcpy(query, &h, sizeof h);
}

// Header-only properties take 8 to 12 input bytes; every other property falls through to the NVMe
// checks, which demand exact sizes.
bool IsPermittedStorageQuery(const void* in, std::uint32_t in_len, std::uint32_t out_len) {
  if (in == nullptr || in_len < sizeof(TStorageQueryHeader)) return false;
  TStorageQueryHeader h;
  std::memcpy(&h, in, sizeof h);
  if (h.PropertyId == kStorageDeviceProperty || h.PropertyId == kStorageDeviceTemperatureProperty) {
    if (h.QueryType != kPropertyStandardQuery || in_len > kDevicePropertyQuerySize) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    // Padding beyond the 8-byte header must be zero, so a 12-byte query passes only with bytes
    // 8-11 clear.
    for (std::uint32_t i = sizeof h; i < in_len; ++i)
      if (bytes[i] != 0) return false;
    // Room back: 36 to 1024 bytes for the descriptor, 40 to 1024 for temperature.
    if (h.PropertyId == kStorageDeviceProperty)
      return out_len >= sizeof(TStorageDeviceDescriptor) && out_len <= kDeviceDescriptorAnswerSize;
    return out_len >= sizeof(TStorageTemperatureDataDescriptor) &&
           out_len <= kTemperatureAnswerSize;
  }
  return NvmeQueryKind(in, in_len, out_len) != 0;
}

bool NvmeAdminCommandOfQuery(const void* in, std::uint32_t in_len, TNvmeAdminCommand& command) {
  // Reset first, so a refused query leaves the command all zero.
  command = TNvmeAdminCommand{};
  // in_len stands for out_len too: one buffer carries the query in and out, and both NVMe kinds
  // require equal sizes.
  switch (NvmeQueryKind(in, in_len, in_len)) {
    case 1:
      command.Opcode = kNvmeAdminIdentify;
      command.Nsid = 0;
      command.Cdw10 = kNvmeIdentifyCnsController;
      command.DataLength = kNvmeIdentifySize;
      return true;
    case 2:
      command.Opcode = kNvmeAdminGetLogPage;
      command.Nsid = kNvmeNsidAll;
      command.Cdw10 = kNvmeHealthLogCdw10;
      command.DataLength = kNvmeHealthLogSize;
      return true;
    default:
      return false;
  }
}

const std::uint8_t* ProtocolAnswerData(const std::uint8_t* out, std::uint32_t returned,
                                       std::uint32_t wanted) {
  // Version and Size must both equal 48 exactly.
  if (out == nullptr || returned < sizeof(TProtocolDataDescriptor)) return nullptr;
  TProtocolDataDescriptor d;
  std::memcpy(&d, out, sizeof d);
  if (d.Version != sizeof d || d.Size != sizeof d) return nullptr;
  // The data offset counts from the protocol-specific data, 8 bytes in.
  const std::uint64_t begin = offsetof(TProtocolDataDescriptor, ProtocolSpecificData) +
                              static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                                  d.ProtocolSpecificData.ProtocolDataOffset));
  // Sums are 64-bit, so an offset or length near 2^32 cannot wrap past the bounds check. A health
  // answer with offset 40 and length 512 gives begin 48, and it passes when returned is at least
  // 560.
  const std::uint64_t length =
      static_cast<std::uint32_t>(d.ProtocolSpecificData.ProtocolDataLength);
  // begin below 48 would put the data inside the descriptor itself.
  if (begin < sizeof d || length < wanted || begin + length > returned) return nullptr;
  return out + begin;
}

long DeviceDescriptorBusType(const std::uint8_t* out, std::uint32_t returned) {
  if (out == nullptr || returned < sizeof(TStorageDeviceDescriptor)) return -1;
  TStorageDeviceDescriptor d;
  std::memcpy(&d, out, sizeof d);
  // "At least" 36, not "equal": Size also counts the texts after the fixed part.
  if (d.Version < sizeof d || d.Size < sizeof d) return -1;
  return static_cast<long>(static_cast<std::uint32_t>(d.BusType));
}

std::string DeviceDescriptorText(const std::uint8_t* out, std::uint32_t returned,
                                 TDescriptorText which) {
  if (DeviceDescriptorBusType(out, returned) < 0) return {};
  TStorageDeviceDescriptor d;
  std::memcpy(&d, out, sizeof d);
  const std::uint32_t offset = which == TDescriptorText::ProductId         ? d.ProductIdOffset
                               : which == TDescriptorText::ProductRevision ? d.ProductRevisionOffset
                                                                           : d.SerialNumberOffset;
  const std::uint32_t size = d.Size;
  // The scan stops at the smaller of Size and returned. With Size 120 and returned 1024, an offset
  // of 100 with no zero byte yields 20 bytes.
  const std::uint32_t end = size < returned ? size : returned;
  // Offset 0, meaning no text, is below 36 and so gives empty.
  if (offset < sizeof d || offset >= end) return {};
  std::uint32_t stop = offset;
  while (stop < end && out[stop] != 0) ++stop;
  return std::string(reinterpret_cast<const char*>(out + offset), stop - offset);
}

std::int32_t TemperatureAnswerCelsius(const std::uint8_t* out, std::uint32_t returned) {
  if (out == nullptr || returned < sizeof(TStorageTemperatureDataDescriptor)) return 0;
  TStorageTemperatureDataDescriptor d;
  std::memcpy(&d, out, sizeof d);
  const std::uint32_t count = d.InfoCount;
  const std::uint32_t size = d.Size;
  if (d.Version != sizeof d || count == 0) return 0;
  // InfoCount 2 needs Size of at least 24 + 2 * 16 = 56, and no more than returned.
  if (size > returned || size < kTemperatureHeaderSize + count * sizeof(TStorageTemperatureInfo))
    return 0;
  // The 16 bits are read as signed, so a below-zero reading stays negative and fails the lower
  // bound.
  const auto celsius =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(d.TemperatureInfo[0].Temperature));
  // 0 doubles as no reading, so 0 °C is reported as none.
  if (celsius < 1 || celsius > 255) return 0;
  return celsius;
}

}  // namespace disk
