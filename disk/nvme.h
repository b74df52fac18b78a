// NVMe drives: the storage property query that carries the program's two
// NVMe reads, the two admin commands those reads are, and the layouts of the
// pages the controller answers with.
//
// The query is the one Windows' storage drivers take (IOCTL_STORAGE_QUERY_PROPERTY
// with a protocol-specific property), laid out here from bytes alone so that
// the reader builds the same bytes on every system: the Windows backend hands
// it to the driver as it stands, the Linux backend turns each permitted query
// into exactly one NVMe admin command, the simulated backend answers it from a
// fixture. One buffer carries it in and out:
//
//   in:  query header (8 bytes) | protocol-specific data (40) | room for the data
//   out: descriptor header (8)  | protocol-specific data (40) | the data
//
// The data begins at byte 48 both ways (ProtocolDataOffset = 40, counted from
// the protocol-specific data). A query for the storage device descriptor
// (the bus type, and the driver's own identity texts) sends nothing to the
// drive.
//
// Every record is a packed byte layout with little-endian integers.
#ifndef KELVANE_DISK_NVME_H_
#define KELVANE_DISK_NVME_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/smart.h"

namespace disk {

// ---- The control code -------------------------------------------------------
//
// <winioctl.h> defines it as a macro of the same name and value; in a Windows
// source that includes it first, its macro stands.
#ifndef IOCTL_STORAGE_QUERY_PROPERTY
constexpr std::uint32_t IOCTL_STORAGE_QUERY_PROPERTY =
    CTL_CODE(0x002D /* IOCTL_STORAGE_BASE */, 0x0500, METHOD_BUFFERED, 0 /* FILE_ANY_ACCESS */);
#endif
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x002D1400);

// ---- Values of the query's fields (Windows' enumerations of these names) ----

// STORAGE_PROPERTY_ID
constexpr std::uint32_t kStorageDeviceProperty = 0;
constexpr std::uint32_t kStorageAdapterProtocolSpecificProperty = 49;
constexpr std::uint32_t kStorageDeviceProtocolSpecificProperty = 50;
constexpr std::uint32_t kStorageDeviceTemperatureProperty = 52;
// STORAGE_QUERY_TYPE
constexpr std::uint32_t kPropertyStandardQuery = 0;
// STORAGE_PROTOCOL_TYPE
constexpr std::uint32_t kProtocolTypeNvme = 3;
// STORAGE_PROTOCOL_NVME_DATA_TYPE
constexpr std::uint32_t kNvmeDataTypeIdentify = 1;
constexpr std::uint32_t kNvmeDataTypeLogPage = 2;
// STORAGE_BUS_TYPE, as the device descriptor reports it
constexpr std::uint32_t kBusTypeScsi = 0x01;
constexpr std::uint32_t kBusTypeAta = 0x03;
constexpr std::uint32_t kBusTypeUsb = 0x07;
constexpr std::uint32_t kBusTypeSata = 0x0B;
constexpr std::uint32_t kBusTypeNvme = 0x11;
// ProtocolDataRequestSubValue4 of a log page query: bit 0 keeps an asynchronous
// event another program waits for (Retain Asynchronous Event).
constexpr std::uint32_t kLogPageRetainAsyncEvent = 0x1;

// ---- The two NVMe admin commands --------------------------------------------

constexpr std::uint8_t kNvmeAdminGetLogPage = 0x02;
constexpr std::uint8_t kNvmeAdminIdentify = 0x06;
constexpr std::uint32_t kNvmeIdentifyCnsController = 0x01;  // Identify CDW10
constexpr std::uint32_t kNvmeLogPageHealthInfo = 0x02;      // SMART / Health Information
constexpr std::uint32_t kNvmeNsidAll = 0xFFFFFFFFu;
// Get Log Page CDW10: log id 02h, Retain Asynchronous Event (bit 15), number
// of dwords to read less one (bits 16-27: 127, 512 bytes).
constexpr std::uint32_t kNvmeHealthLogCdw10 = 0x007F8002u;

constexpr std::uint32_t kNvmeIdentifySize = 4096;
constexpr std::uint32_t kNvmeHealthLogSize = 512;

// One NVMe admin command as the read-only guard judges it; the fields the
// Linux kernel's admin pass-through takes, without the buffer addresses.
struct TNvmeAdminCommand {
  std::uint8_t Opcode = 0;
  std::uint8_t Flags = 0;
  std::uint32_t Nsid = 0;
  std::uint32_t Cdw2 = 0, Cdw3 = 0;
  std::uint32_t MetadataLength = 0;
  std::uint32_t DataLength = 0;
  std::uint32_t Cdw10 = 0, Cdw11 = 0, Cdw12 = 0, Cdw13 = 0, Cdw14 = 0, Cdw15 = 0;
};

// True exactly for the two commands this program sends: Identify Controller
// (opcode 06h, NSID 0, CDW10 1, 4096 bytes in) and Get Log Page SMART / Health
// Information (opcode 02h, NSID FFFFFFFFh, CDW10 007F8002h, 512 bytes in); every
// other field 0. Everything else is refused.
bool IsPermittedNvmeAdminCommand(const TNvmeAdminCommand& command);

// ---- Records ------------------------------------------------------------------

// STORAGE_PROPERTY_QUERY without its AdditionalParameters.
struct TStorageQueryHeader {
  le32 PropertyId;
  le32 QueryType;
};

// STORAGE_PROTOCOL_SPECIFIC_DATA.
struct TProtocolSpecificData {
  le32 ProtocolType;
  le32 DataType;
  le32 ProtocolDataRequestValue;
  le32 ProtocolDataRequestSubValue;
  le32 ProtocolDataOffset;  // from the start of this record
  le32 ProtocolDataLength;
  le32 FixedProtocolReturnData;
  le32 ProtocolDataRequestSubValue2;
  le32 ProtocolDataRequestSubValue3;
  le32 ProtocolDataRequestSubValue4;
};

// STORAGE_PROTOCOL_DATA_DESCRIPTOR: what a protocol-specific query answers.
struct TProtocolDataDescriptor {
  le32 Version;  // sizeof the descriptor
  le32 Size;
  TProtocolSpecificData ProtocolSpecificData;
};

// STORAGE_DEVICE_DESCRIPTOR up to its raw properties. The offsets point to
// zero-ended texts inside the answer; 0 means none.
struct TStorageDeviceDescriptor {
  le32 Version;
  le32 Size;  // the whole descriptor with its texts
  std::uint8_t DeviceType;
  std::uint8_t DeviceTypeModifier;
  std::uint8_t RemovableMedia;
  std::uint8_t CommandQueueing;
  le32 VendorIdOffset;
  le32 ProductIdOffset;
  le32 ProductRevisionOffset;
  le32 SerialNumberOffset;
  le32 BusType;
  le32 RawPropertiesLength;
};

// STORAGE_TEMPERATURE_INFO: one sensor of a temperature answer, in degrees
// Celsius (signed 16-bit values).
struct TStorageTemperatureInfo {
  le16 Index;
  le16 Temperature;
  le16 OverThreshold;
  le16 UnderThreshold;
  std::uint8_t OverThresholdChangable;
  std::uint8_t UnderThresholdChangable;
  std::uint8_t EventGenerated;
  std::uint8_t Reserved0;
  le32 Reserved1;
};

// STORAGE_TEMPERATURE_DATA_DESCRIPTOR: what the temperature query answers.
// Version is the size of this record with one entry; Size covers the header
// and all InfoCount entries, the first of which is the drive's own.
struct TStorageTemperatureDataDescriptor {
  le32 Version;
  le32 Size;
  le16 CriticalTemperature;
  le16 WarningTemperature;
  le16 InfoCount;
  std::uint8_t Reserved0[2];
  le32 Reserved1[2];
  TStorageTemperatureInfo TemperatureInfo[1];
};

static_assert(sizeof(TStorageQueryHeader) == 8);
static_assert(sizeof(TStorageTemperatureInfo) == 16);
static_assert(sizeof(TStorageTemperatureDataDescriptor) == 40);
static_assert(sizeof(TProtocolSpecificData) == 40);
static_assert(sizeof(TProtocolDataDescriptor) == 48);
static_assert(sizeof(TStorageDeviceDescriptor) == 36);

// Where the data of a protocol-specific query begins in its buffer, both ways.
constexpr std::uint32_t kNvmeQueryDataOffset = 48;
constexpr std::uint32_t kNvmeIdentifyQuerySize = kNvmeQueryDataOffset + kNvmeIdentifySize;
constexpr std::uint32_t kNvmeHealthQuerySize = kNvmeQueryDataOffset + kNvmeHealthLogSize;
// The device descriptor query sends its 8-byte header padded to Windows'
// sizeof(STORAGE_PROPERTY_QUERY), and takes up to this much back.
constexpr std::uint32_t kDevicePropertyQuerySize = 12;
constexpr std::uint32_t kDeviceDescriptorAnswerSize = 1024;
// The temperature query is the same 12 bytes with its own property id; its
// answer is a header of 24 bytes and 16 bytes a sensor.
constexpr std::uint32_t kTemperatureHeaderSize = 24;
constexpr std::uint32_t kTemperatureAnswerSize = 1024;

// ---- Building the queries -------------------------------------------------------

// Fill the first kNvmeQueryDataOffset bytes of `buffer` and zero the rest of its
// `size` bytes; size must be at least kNvmeIdentifyQuerySize / kNvmeHealthQuerySize.
void BuildNvmeIdentifyQuery(std::uint8_t* buffer, std::uint32_t size);
void BuildNvmeHealthQuery(std::uint8_t* buffer, std::uint32_t size);
// The 12 bytes of the device descriptor query.
void BuildDevicePropertyQuery(std::uint8_t (&query)[kDevicePropertyQuerySize]);
// The 12 bytes of the temperature query (StorageDeviceTemperatureProperty).
void BuildTemperatureQuery(std::uint8_t (&query)[kDevicePropertyQuerySize]);

// ---- The read-only guard's part ---------------------------------------------------

// True exactly for the storage property queries this program may send:
//   - the device descriptor (StorageDeviceProperty, standard query, input of
//     8 to 12 bytes with any padding 0, room for 36 to 1024 bytes back);
//   - the temperature (StorageDeviceTemperatureProperty, the same way, room
//     for 40 to 1024 bytes back);
//   - Identify Controller: StorageAdapterProtocolSpecificProperty, NVMe,
//     NVMeDataTypeIdentify, request value 1 (CNS controller), sub-values 0,
//     data offset 40, length 4096, input and output of kNvmeIdentifyQuerySize;
//   - the health log: StorageDeviceProtocolSpecificProperty, NVMe,
//     NVMeDataTypeLogPage, request value 2, sub-values 0 but sub-value 4 =
//     Retain Asynchronous Event, data offset 40, length 512, input and output
//     of kNvmeHealthQuerySize.
// Every other property, query type, protocol, data type, request value, length
// or sub-value is refused, and so is an NVMe query whose room for the data
// holds anything but zeros.
bool IsPermittedStorageQuery(const void* in, std::uint32_t in_len, std::uint32_t out_len);

// The one admin command a permitted NVMe query stands for; false for the
// device descriptor query and for anything the guard refuses.
bool NvmeAdminCommandOfQuery(const void* in, std::uint32_t in_len, TNvmeAdminCommand& command);

// ---- Reading the answers --------------------------------------------------------------

// The data of a protocol-specific answer of `returned` bytes in `out`, checked
// before a byte of it is read: the descriptor's Version and Size are 48, its
// data offset and length lie inside the bytes returned, and the length is at
// least `wanted`. Null when any check fails.
const std::uint8_t* ProtocolAnswerData(const std::uint8_t* out, std::uint32_t returned,
                                       std::uint32_t wanted);

// The bus type of a device descriptor answer of `returned` bytes, or -1 when the
// answer is too short or its Version or Size is off.
long DeviceDescriptorBusType(const std::uint8_t* out, std::uint32_t returned);

// One of the texts a device descriptor answer points to.
enum class TDescriptorText : std::uint8_t { ProductId, ProductRevision, SerialNumber };

// The bytes of that text up to its zero byte, as the answer holds them: empty
// when the answer is short or its Version or Size is off, the offset is 0 or
// points into the fixed part or past the bytes returned and the descriptor's
// Size. A text with no zero byte ends at the first of those two ends.
std::string DeviceDescriptorText(const std::uint8_t* out, std::uint32_t returned,
                                 TDescriptorText which);

// The drive's temperature in degrees Celsius from a temperature answer of
// `returned` bytes, checked before an entry is read: Version is 40, Size lies
// between the header with InfoCount entries and the bytes returned, and
// InfoCount is at least 1. The first entry's value counts when it lies from 1
// to 255 degrees; 0 (none) for anything else.
std::int32_t TemperatureAnswerCelsius(const std::uint8_t* out, std::uint32_t returned);

// ---- Page layouts ------------------------------------------------------------------------

// Identify Controller: texts are plain ASCII padded with blanks (not in swapped
// byte pairs as ATA texts are).
constexpr std::size_t NVME_ID_SERIAL_OFFSET = 4, NVME_ID_SERIAL_LENGTH = 20;
constexpr std::size_t NVME_ID_MODEL_OFFSET = 24, NVME_ID_MODEL_LENGTH = 40;
constexpr std::size_t NVME_ID_FIRMWARE_OFFSET = 64, NVME_ID_FIRMWARE_LENGTH = 8;
constexpr std::size_t NVME_ID_WCTEMP_OFFSET = 266;  // 16-bit, kelvin; 0 = not reported
constexpr std::size_t NVME_ID_CCTEMP_OFFSET = 268;

// SMART / Health Information log: byte offsets of its fields.
constexpr std::size_t NVME_LOG_CRITICAL_WARNING = 0;       // 1 byte
constexpr std::size_t NVME_LOG_COMPOSITE_TEMPERATURE = 1;  // 2 bytes, kelvin
constexpr std::size_t NVME_LOG_AVAILABLE_SPARE = 3;        // 1 byte, percent
constexpr std::size_t NVME_LOG_SPARE_THRESHOLD = 4;        // 1 byte, percent
constexpr std::size_t NVME_LOG_PERCENTAGE_USED = 5;        // 1 byte, may pass 100
constexpr std::size_t NVME_LOG_DATA_UNITS_READ = 32;       // 16 bytes each from here
constexpr std::size_t NVME_LOG_DATA_UNITS_WRITTEN = 48;
constexpr std::size_t NVME_LOG_HOST_READS = 64;
constexpr std::size_t NVME_LOG_HOST_WRITES = 80;
constexpr std::size_t NVME_LOG_BUSY_TIME = 96;
constexpr std::size_t NVME_LOG_POWER_CYCLES = 112;
constexpr std::size_t NVME_LOG_POWER_ON_HOURS = 128;
constexpr std::size_t NVME_LOG_UNSAFE_SHUTDOWNS = 144;
constexpr std::size_t NVME_LOG_MEDIA_ERRORS = 160;
constexpr std::size_t NVME_LOG_ERROR_LOG_ENTRIES = 176;
constexpr std::size_t NVME_LOG_WARNING_TEMP_TIME = 192;   // 4 bytes, minutes
constexpr std::size_t NVME_LOG_CRITICAL_TEMP_TIME = 196;  // 4 bytes, minutes
constexpr std::size_t NVME_LOG_TEMP_SENSOR_1 = 200;       // 8 sensors of 2 bytes, kelvin

}  // namespace disk

#endif  // KELVANE_DISK_NVME_H_
