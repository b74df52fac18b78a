// The read-only guard of the device seam: the three ATA reads, the version
// query, the device descriptor query and the two NVMe reads pass, everything
// else is refused before any backend sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/Device.h"
#include "disk/nvme.h"
#include "disk/smart.h"
#include "platform/sim/SimDevice.h"

using namespace disk;

namespace {

SENDCMDINPARAMS Identify(std::uint8_t opcode = ID_CMD, std::uint8_t drive = 0) {
  SENDCMDINPARAMS r;
  BuildIdentifyRequest(r, opcode, drive);
  return r;
}

SENDCMDINPARAMS Smart(std::uint8_t feature, std::uint8_t drive = 0) {
  SENDCMDINPARAMS r;
  BuildSmartReadRequest(r, feature, drive);
  return r;
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.drives.resize(1);
    previous_ = disk::SetDeviceBackend(&sim_);
    handle_ = disk::OpenDevice(u"\\\\.\\PhysicalDrive0", disk::kGenericRead, 0);
    ASSERT_NE(handle_, disk::kInvalidHandle);
  }
  void TearDown() override {
    disk::CloseDevice(handle_);
    disk::SetDeviceBackend(previous_);
  }

  sim::SimDeviceBackend sim_;
  disk::DeviceBackend* previous_ = nullptr;
  disk::THandle handle_ = disk::kInvalidHandle;
};

TEST_F(GuardTest, PassesTheThreeReadsAndTheVersionQuery) {
  const SENDCMDINPARAMS allowed[] = {Identify(),
                                     Identify(ATAPI_ID_CMD),
                                     Identify(ID_CMD, 1),
                                     Smart(READ_ATTRIBUTES),
                                     Smart(READ_THRESHOLDS),
                                     Smart(READ_ATTRIBUTES, 1)};
  SENDCMDOUTPARAMS out{};
  for (const SENDCMDINPARAMS& r : allowed) {
    EXPECT_TRUE(
        disk::IsPermittedExchange(SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, sizeof out));
    EXPECT_TRUE(disk::DeviceControl(handle_, SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, &out,
                                    sizeof out, nullptr));
  }
  GETVERSIONINPARAMS v{};
  EXPECT_TRUE(disk::DeviceControl(handle_, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, nullptr));
  EXPECT_EQ(sim_.exchanges.size(), std::size(allowed) + 1);
}

TEST_F(GuardTest, RefusesEverythingElseBeforeTheBackend) {
  struct Case {
    std::string name;
    SENDCMDINPARAMS request;
  };
  std::vector<Case> cases;
  cases.push_back({"SMART ENABLE OPERATIONS", Smart(ENABLE_SMART)});
  for (std::uint8_t f : {0xD2 /* attribute autosave */, 0xD3 /* save attributes */,
                         0xD4 /* execute off-line */, 0xD5 /* read log */, 0xD6 /* write log */,
                         0xD9 /* disable */, 0xDA /* return status */, 0x00})
    cases.push_back({"SMART feature " + std::to_string(f), Smart(f)});
  SENDCMDINPARAMS r = Smart(READ_ATTRIBUTES);
  r.irDriveRegs.bCylLowReg = 0x00;
  cases.push_back({"SMART READ DATA, bad cylinder low", r});
  r = Smart(READ_THRESHOLDS);
  r.irDriveRegs.bCylHighReg = 0x2C;
  cases.push_back({"SMART READ THRESHOLDS, bad cylinder high", r});
  for (std::uint8_t c :
       {0x30 /* WRITE SECTORS */, 0x34 /* WRITE SECTORS EXT */, 0x35 /* WRITE DMA EXT */,
        0x3F /* WRITE LOG EXT */, 0xC5 /* WRITE MULTIPLE */, 0xCA /* WRITE DMA */,
        0xF4 /* SECURITY ERASE UNIT */, 0xF6 /* SECURITY DISABLE */, 0x92 /* DOWNLOAD MICROCODE */,
        0xEF /* SET FEATURES */, 0x20 /* READ SECTORS: a read, but not one of ours */, 0x00}) {
    r = Identify();
    r.irDriveRegs.bCommandReg = c;
    cases.push_back({"command " + std::to_string(c), r});
  }
  r = Identify();
  r.irDriveRegs.bDriveHeadReg = 0xE0;  // LBA mode bit: not a request we build
  cases.push_back({"device register 0xE0", r});
  r = Identify();
  r.cBufferSize = 1024;
  cases.push_back({"buffer size 1024", r});

  SENDCMDOUTPARAMS out{};
  for (const Case& c : cases) {
    EXPECT_FALSE(disk::IsPermittedExchange(SMART_RCV_DRIVE_DATA, &c.request, SENDCMDINPARAMS_SENT,
                                           sizeof out))
        << c.name;
    EXPECT_FALSE(disk::DeviceControl(handle_, SMART_RCV_DRIVE_DATA, &c.request,
                                     SENDCMDINPARAMS_SENT, &out, sizeof out, nullptr))
        << c.name;
  }

  // Other control codes, and the right codes with the wrong lengths.
  const SENDCMDINPARAMS good = Identify();
  GETVERSIONINPARAMS v{};
  struct CodeCase {
    const char* name;
    std::uint32_t code;
    const void* in;
    std::uint32_t in_len;
    void* out;
    std::uint32_t out_len;
  };
  const CodeCase codes[] = {
      {"SMART_SEND_DRIVE_COMMAND", 0x0007C084, &good, SENDCMDINPARAMS_SENT, &out, sizeof out},
      {"IOCTL_ATA_PASS_THROUGH", 0x0004D02C, &good, SENDCMDINPARAMS_SENT, &out, sizeof out},
      {"IOCTL_DISK_GET_DRIVE_GEOMETRY", 0x00070000, nullptr, 0, &out, sizeof out},
      {"code 0", 0, nullptr, 0, &out, sizeof out},
      {"request one byte short", SMART_RCV_DRIVE_DATA, &good, SENDCMDINPARAMS_SENT - 1, &out,
       sizeof out},
      {"no request", SMART_RCV_DRIVE_DATA, nullptr, SENDCMDINPARAMS_SENT, &out, sizeof out},
      {"answer one byte short", SMART_RCV_DRIVE_DATA, &good, SENDCMDINPARAMS_SENT, &out,
       sizeof out - 1},
      {"version with input", SMART_GET_VERSION, &good, 4, &v, sizeof v},
      {"version answer short", SMART_GET_VERSION, nullptr, 0, &v, sizeof v - 1},
      {"no answer buffer", SMART_RCV_DRIVE_DATA, &good, SENDCMDINPARAMS_SENT, nullptr, sizeof out},
      {"no version buffer", SMART_GET_VERSION, nullptr, 0, nullptr, sizeof v},
  };
  for (const CodeCase& c : codes) {
    if (c.out != nullptr) {
      EXPECT_FALSE(disk::IsPermittedExchange(c.code, c.in, c.in_len, c.out_len)) << c.name;
    }
    EXPECT_FALSE(disk::DeviceControl(handle_, c.code, c.in, c.in_len, c.out, c.out_len, nullptr))
        << c.name;
  }
  EXPECT_TRUE(sim_.exchanges.empty()) << sim_.exchanges.size() << " reached the drive";
}

// ---- Storage property queries and NVMe ------------------------------------------

using Bytes = std::vector<std::uint8_t>;

Bytes IdentifyQuery() {
  Bytes q(kNvmeIdentifyQuerySize);
  BuildNvmeIdentifyQuery(q.data(), kNvmeIdentifyQuerySize);
  return q;
}

Bytes HealthQuery() {
  Bytes q(kNvmeHealthQuerySize);
  BuildNvmeHealthQuery(q.data(), kNvmeHealthQuerySize);
  return q;
}

Bytes DescriptorQuery() {
  std::uint8_t q[kDevicePropertyQuerySize];
  BuildDevicePropertyQuery(q);
  return Bytes(q, q + sizeof q);
}

Bytes TemperatureQuery() {
  std::uint8_t q[kDevicePropertyQuerySize];
  BuildTemperatureQuery(q);
  return Bytes(q, q + sizeof q);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Field offsets in a query: the 8-byte header, then the protocol-specific data.
constexpr std::size_t kPropertyId = 0, kQueryType = 4, kProtocolType = 8, kDataType = 12,
                      kRequestValue = 16, kSubValue = 20, kDataOffset = 24, kDataLength = 28,
                      kFixedReturn = 32, kSubValue2 = 36, kSubValue3 = 40, kSubValue4 = 44;

TEST_F(GuardTest, PassesTheDescriptorQueryAndTheTwoNvmeReads) {
  struct Case {
    const char* name;
    Bytes in;
    std::uint32_t out_len;
  };
  Bytes eight = DescriptorQuery();
  eight.resize(8);
  const Case cases[] = {
      {"descriptor", DescriptorQuery(), kDeviceDescriptorAnswerSize},
      {"descriptor, 8-byte query, smallest answer", eight, sizeof(TStorageDeviceDescriptor)},
      {"identify controller", IdentifyQuery(), kNvmeIdentifyQuerySize},
      {"health log", HealthQuery(), kNvmeHealthQuerySize},
      {"temperature", TemperatureQuery(), kTemperatureAnswerSize},
      {"temperature, smallest answer", TemperatureQuery(),
       sizeof(TStorageTemperatureDataDescriptor)},
  };
  for (const Case& c : cases) {
    Bytes out(c.out_len);
    const auto in_len = static_cast<std::uint32_t>(c.in.size());
    EXPECT_TRUE(
        disk::IsPermittedExchange(IOCTL_STORAGE_QUERY_PROPERTY, c.in.data(), in_len, c.out_len))
        << c.name;
    sim_.exchanges.clear();
    disk::DeviceControl(handle_, IOCTL_STORAGE_QUERY_PROPERTY, c.in.data(), in_len, out.data(),
                        c.out_len, nullptr);
    EXPECT_EQ(sim_.exchanges.size(), 1u) << c.name << " did not reach the drive";
  }
}

TEST_F(GuardTest, RefusesEveryOtherStorageQueryBeforeTheBackend) {
  struct Case {
    std::string name;
    Bytes in;
    std::uint32_t out_len;
    bool query_fine = false;  // only the answer buffer is wrong
  };
  std::vector<Case> cases;
  // One field of a permitted query changed.
  auto variant = [&cases](const std::string& name, Bytes q, std::size_t at, std::uint32_t v) {
    Put32(q, at, v);
    const auto len = static_cast<std::uint32_t>(q.size());
    cases.push_back({name, std::move(q), len});
  };
  for (const auto& [kind, query] :
       {std::pair<std::string, Bytes>{"identify", IdentifyQuery()}, {"health", HealthQuery()}}) {
    for (std::uint32_t property :
         {1u /* adapter */, 2u /* device id */, 3u, 5u /* seek penalty */, 7u /* trim */, 48u, 51u,
          52u /* temperature */, 53u /* adapter temperature */, 0xFFFFFFFFu})
      variant(kind + ": property " + std::to_string(property), query, kPropertyId, property);
    for (std::uint32_t type : {1u /* exists query */, 2u /* mask */, 0xFFFFFFFFu})
      variant(kind + ": query type " + std::to_string(type), query, kQueryType, type);
    for (std::uint32_t protocol : {0u, 1u /* ATA */, 2u /* SCSI */, 4u, 0xFFFFFFFFu})
      variant(kind + ": protocol " + std::to_string(protocol), query, kProtocolType, protocol);
    for (std::uint32_t t : {0u, 3u /* log page with identify, or feature */, 4u})
      variant(kind + ": data type " + std::to_string(t), query, kDataType, t);
    for (std::size_t at : {kSubValue, kSubValue2, kSubValue3, kFixedReturn})
      variant(kind + ": field at " + std::to_string(at) + " not 0", query, at, 1);
    for (std::uint32_t offset : {0u, 8u, 44u, 48u})
      variant(kind + ": data offset " + std::to_string(offset), query, kDataOffset, offset);
    for (std::uint32_t length : {0u, 511u, 513u, 1024u, 4095u, 4097u, 0xFFFFFFFFu})
      variant(kind + ": data length " + std::to_string(length), query, kDataLength, length);
  }
  // The other property with each data type: identify as a device property,
  // the log as an adapter property.
  {
    Bytes q = IdentifyQuery();
    Put32(q, kPropertyId, kStorageDeviceProtocolSpecificProperty);
    cases.push_back({"identify as device property", q, kNvmeIdentifyQuerySize});
    q = HealthQuery();
    Put32(q, kPropertyId, kStorageAdapterProtocolSpecificProperty);
    cases.push_back({"health as adapter property", q, kNvmeHealthQuerySize});
  }
  // Identify: other CNS values (namespace, lists, controller lists, NVM sets).
  for (std::uint32_t cns : {0x00u, 0x02u, 0x03u, 0x04u, 0x05u, 0x06u, 0x10u, 0x11u, 0x12u, 0x13u,
                            0x15u, 0x1Fu, 0xFFu, 0x101u})
    variant("identify: CNS " + std::to_string(cns), IdentifyQuery(), kRequestValue, cns);
  variant("identify: sub-value 4 set", IdentifyQuery(), kSubValue4, 1);
  // Health: other log pages, vendor ones included, and the log without
  // Retain Asynchronous Event (it would clear an event another program waits for).
  for (std::uint32_t log :
       {0x00u, 0x01u /* error */, 0x03u /* firmware slot */, 0x04u /* changed namespaces */,
        0x05u /* effects */, 0x06u /* self-test */, 0x07u, 0x08u, 0x0Du, 0x70u,
        0x80u /* reservation */, 0x81u /* sanitize */, 0xC0u, 0xCAu, 0xFFu, 0x102u})
    variant("health: log " + std::to_string(log), HealthQuery(), kRequestValue, log);
  for (std::uint32_t sub4 : {0u, 2u, 3u, 0x80000001u})
    variant("health: sub-value 4 " + std::to_string(sub4), HealthQuery(), kSubValue4, sub4);

  // The right query with other buffer lengths.
  for (const auto& [name, query, size] : {std::tuple<std::string, Bytes, std::uint32_t>{
                                              "identify", IdentifyQuery(), kNvmeIdentifyQuerySize},
                                          {"health", HealthQuery(), kNvmeHealthQuerySize}}) {
    Bytes longer = query;
    longer.push_back(0);
    cases.push_back({name + ": answer one byte short", query, size - 1, true});
    cases.push_back({name + ": answer one byte long", query, size + 1, true});
    cases.push_back({name + ": query one byte long", longer, size});
    Bytes shorter(query.begin(), query.end() - 1);
    cases.push_back({name + ": query one byte short", shorter, size});
    Bytes header_only(query.begin(), query.begin() + 47);
    cases.push_back({name + ": query cut inside its header", header_only, size});
  }
  cases.push_back({"identify query, health buffer", IdentifyQuery(), kNvmeHealthQuerySize, true});
  // Anything in the room for the data: the drive fills it, nothing goes in.
  for (const auto& [name, query] :
       {std::pair<std::string, Bytes>{"identify", IdentifyQuery()}, {"health", HealthQuery()}}) {
    for (std::size_t at : {std::size_t{48}, query.size() / 2, query.size() - 1}) {
      Bytes q = query;
      q[at] = 0x01;
      const auto len = static_cast<std::uint32_t>(q.size());
      cases.push_back({name + ": data byte " + std::to_string(at) + " not 0", q, len});
    }
  }

  // The descriptor query: other query types, padding, lengths.
  {
    Bytes q = DescriptorQuery();
    Put32(q, kQueryType, 1);
    cases.push_back({"descriptor: exists query", q, kDeviceDescriptorAnswerSize});
    q = DescriptorQuery();
    q[8] = 1;
    cases.push_back({"descriptor: padding not 0", q, kDeviceDescriptorAnswerSize});
    q = DescriptorQuery();
    q[11] = 0x80;
    cases.push_back({"descriptor: last padding byte not 0", q, kDeviceDescriptorAnswerSize});
    q = DescriptorQuery();
    q.push_back(0);
    cases.push_back({"descriptor: 13-byte query", q, kDeviceDescriptorAnswerSize});
    q = DescriptorQuery();
    q.resize(7);
    cases.push_back({"descriptor: 7-byte query", q, kDeviceDescriptorAnswerSize});
    cases.push_back(
        {"descriptor: answer too small", DescriptorQuery(), sizeof(TStorageDeviceDescriptor) - 1});
    cases.push_back(
        {"descriptor: answer too large", DescriptorQuery(), kDeviceDescriptorAnswerSize + 1});
    cases.push_back({"nothing", Bytes{}, kDeviceDescriptorAnswerSize});
  }
  // The temperature query: the same checks, its own answer sizes, and no
  // other property of the same shape (thresholds are set with property 52's
  // neighbours and set queries).
  {
    Bytes q = TemperatureQuery();
    Put32(q, kQueryType, 1);
    cases.push_back({"temperature: exists query", q, kTemperatureAnswerSize});
    q = TemperatureQuery();
    Put32(q, kQueryType, 2);
    cases.push_back({"temperature: mask query", q, kTemperatureAnswerSize});
    q = TemperatureQuery();
    q[8] = 1;
    cases.push_back({"temperature: padding not 0", q, kTemperatureAnswerSize});
    q = TemperatureQuery();
    q.push_back(0);
    cases.push_back({"temperature: 13-byte query", q, kTemperatureAnswerSize});
    q = TemperatureQuery();
    q.resize(7);
    cases.push_back({"temperature: 7-byte query", q, kTemperatureAnswerSize});
    cases.push_back({"temperature: answer too small", TemperatureQuery(),
                     sizeof(TStorageTemperatureDataDescriptor) - 1});
    cases.push_back(
        {"temperature: answer too large", TemperatureQuery(), kTemperatureAnswerSize + 1});
    for (std::uint32_t property : {1u, 2u, 3u, 51u, 53u /* adapter temperature */,
                                   54u /* set temperature threshold */, 55u, 0xFFFFFFFFu}) {
      q = TemperatureQuery();
      Put32(q, kPropertyId, property);
      cases.push_back({"property " + std::to_string(property) + " shaped as the temperature", q,
                       kTemperatureAnswerSize});
    }
  }

  for (const Case& c : cases) {
    Bytes out(c.out_len + 64);
    const auto in_len = static_cast<std::uint32_t>(c.in.size());
    const void* in = c.in.empty() ? nullptr : c.in.data();
    EXPECT_FALSE(disk::IsPermittedExchange(IOCTL_STORAGE_QUERY_PROPERTY, in, in_len, c.out_len))
        << c.name;
    EXPECT_FALSE(disk::DeviceControl(handle_, IOCTL_STORAGE_QUERY_PROPERTY, in, in_len, out.data(),
                                     c.out_len, nullptr))
        << c.name;
    TNvmeAdminCommand command;
    if (!c.query_fine) {
      EXPECT_FALSE(disk::NvmeAdminCommandOfQuery(in, in_len, command)) << c.name;
    }
  }
  EXPECT_GT(cases.size(), 100u);
  EXPECT_TRUE(sim_.exchanges.empty()) << sim_.exchanges.size() << " reached the drive";
}

TEST(NvmeAdminGuard, ThePermittedQueriesStandForThePermittedCommands) {
  TNvmeAdminCommand c;
  const Bytes identify = IdentifyQuery();
  ASSERT_TRUE(NvmeAdminCommandOfQuery(identify.data(), kNvmeIdentifyQuerySize, c));
  EXPECT_EQ(c.Opcode, 0x06);
  EXPECT_EQ(c.Nsid, 0u);
  EXPECT_EQ(c.Cdw10, 1u);
  EXPECT_EQ(c.DataLength, 4096u);
  EXPECT_TRUE(IsPermittedNvmeAdminCommand(c));
  const Bytes health = HealthQuery();
  ASSERT_TRUE(NvmeAdminCommandOfQuery(health.data(), kNvmeHealthQuerySize, c));
  EXPECT_EQ(c.Opcode, 0x02);
  EXPECT_EQ(c.Nsid, 0xFFFFFFFFu);
  EXPECT_EQ(c.Cdw10, 0x007F8002u);  // log 02h, Retain Asynchronous Event, 128 dwords
  EXPECT_EQ(c.DataLength, 512u);
  EXPECT_TRUE(IsPermittedNvmeAdminCommand(c));
  const Bytes descriptor = DescriptorQuery();
  EXPECT_FALSE(NvmeAdminCommandOfQuery(descriptor.data(), kDevicePropertyQuerySize, c));
}

TEST(NvmeAdminGuard, RefusesEveryOtherAdminCommand) {
  TNvmeAdminCommand identify;
  identify.Opcode = kNvmeAdminIdentify;
  identify.Nsid = 0;
  identify.Cdw10 = kNvmeIdentifyCnsController;
  identify.DataLength = kNvmeIdentifySize;
  TNvmeAdminCommand log;
  log.Opcode = kNvmeAdminGetLogPage;
  log.Nsid = kNvmeNsidAll;
  log.Cdw10 = kNvmeHealthLogCdw10;
  log.DataLength = kNvmeHealthLogSize;
  ASSERT_TRUE(IsPermittedNvmeAdminCommand(identify));
  ASSERT_TRUE(IsPermittedNvmeAdminCommand(log));

  struct Case {
    std::string name;
    TNvmeAdminCommand command;
  };
  std::vector<Case> cases;
  // Every other opcode, in the shape of each permitted command.
  const std::pair<std::uint8_t, const char*> opcodes[] = {
      {0x00, "Delete I/O Submission Queue"},
      {0x01, "Create I/O Submission Queue"},
      {0x04, "Delete I/O Completion Queue"},
      {0x05, "Create I/O Completion Queue"},
      {0x08, "Abort"},
      {0x09, "Set Features"},
      {0x0A, "Get Features"},
      {0x0C, "Asynchronous Event Request"},
      {0x0D, "Namespace Management"},
      {0x10, "Firmware Commit"},
      {0x11, "Firmware Image Download"},
      {0x14, "Device Self-test"},
      {0x15, "Namespace Attachment"},
      {0x18, "Keep Alive"},
      {0x19, "Directive Send"},
      {0x1A, "Directive Receive"},
      {0x1C, "Virtualization Management"},
      {0x1D, "NVMe-MI Send"},
      {0x1E, "NVMe-MI Receive"},
      {0x7C, "Doorbell Buffer Config"},
      {0x7F, "Fabrics"},
      {0x80, "Format NVM"},
      {0x81, "Security Send"},
      {0x82, "Security Receive"},
      {0x84, "Sanitize"},
      {0x86, "Get LBA Status"},
      {0xC0, "vendor C0h"},
      {0xC1, "vendor C1h"},
      {0xC2, "vendor C2h"},
      {0xD0, "vendor D0h"},
      {0xFE, "vendor FEh"},
      {0xFF, "vendor FFh"},
  };
  for (const auto& [opcode, name] : opcodes) {
    for (TNvmeAdminCommand c : {identify, log}) {
      c.Opcode = opcode;
      cases.push_back({std::string(name) + " as " + (c.Cdw10 == 1 ? "identify" : "log"), c});
    }
  }
  // The two permitted opcodes with any other field changed.
  for (std::uint32_t cns : {0x00u, 0x02u, 0x03u, 0x05u, 0x10u, 0x12u, 0x13u, 0x101u, 0x10001u}) {
    TNvmeAdminCommand c = identify;
    c.Cdw10 = cns;
    cases.push_back({"identify CNS " + std::to_string(cns), c});
  }
  for (std::uint32_t cdw10 :
       {0x007F0002u /* no Retain Asynchronous Event */, 0x007F8001u /* error log */,
        0x007F8003u /* firmware slot */, 0x007F8006u /* self-test */, 0x007F80C0u /* vendor */,
        0x007F8081u /* sanitize status */, 0x00FF8002u /* 1024 bytes */,
        0x003F8002u /* 256 bytes */, 0x0FFF8002u, 0x107F8002u /* LSP bit */}) {
    TNvmeAdminCommand c = log;
    c.Cdw10 = cdw10;
    cases.push_back({"log CDW10 " + std::to_string(cdw10), c});
  }
  for (TNvmeAdminCommand base : {identify, log}) {
    const std::string kind = base.Opcode == kNvmeAdminIdentify ? "identify" : "log";
    for (std::uint32_t nsid : {0u, 1u, 2u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
      if (nsid == base.Nsid) continue;
      TNvmeAdminCommand c = base;
      c.Nsid = nsid;
      cases.push_back({kind + " NSID " + std::to_string(nsid), c});
    }
    for (std::uint32_t length : {0u, 511u, 513u, 4095u, 4097u, 8192u}) {
      if (length == base.DataLength) continue;
      TNvmeAdminCommand c = base;
      c.DataLength = length;
      cases.push_back({kind + " length " + std::to_string(length), c});
    }
    std::uint32_t TNvmeAdminCommand::*dwords[] = {
        &TNvmeAdminCommand::Cdw2,  &TNvmeAdminCommand::Cdw3,  &TNvmeAdminCommand::MetadataLength,
        &TNvmeAdminCommand::Cdw11, &TNvmeAdminCommand::Cdw12, &TNvmeAdminCommand::Cdw13,
        &TNvmeAdminCommand::Cdw14, &TNvmeAdminCommand::Cdw15};
    int k = 0;
    for (auto field : dwords) {
      TNvmeAdminCommand c = base;
      c.*field = 1;
      cases.push_back({kind + " dword " + std::to_string(k++) + " not 0", c});
    }
    TNvmeAdminCommand c = base;
    c.Flags = 1;
    cases.push_back({kind + " flags not 0", c});
  }
  for (const Case& c : cases) EXPECT_FALSE(IsPermittedNvmeAdminCommand(c.command)) << c.name;
  EXPECT_GT(cases.size(), 100u);
}

// The answers' checks: the data of a protocol-specific answer and the bus
// type of a device descriptor are read only when they lie inside the bytes
// returned.
TEST(NvmeAnswers, DataIsHandedOutOnlyWhenTheDescriptorHoldsTheWholePageInside) {
  struct Case {
    const char* name;
    std::uint32_t version, size, offset, length, returned, wanted;
    bool ok;
  };
  const Case cases[] = {
      {"good health answer", 48, 48, 40, 512, 560, 512, true},
      {"good, more data than wanted", 48, 48, 40, 600, 700, 512, true},
      {"data longer than returned", 48, 48, 40, 512, 559, 512, false},
      {"data shorter than wanted", 48, 48, 40, 511, 560, 512, false},
      {"offset into the descriptor", 48, 48, 39, 512, 560, 512, false},
      {"offset past the answer", 48, 48, 4000, 512, 560, 512, false},
      {"offset and length wrap 32 bits", 48, 48, 0xFFFFFFF0u, 0x20, 560, 16, false},
      {"length wraps 32 bits", 48, 48, 40, 0xFFFFFFFFu, 560, 512, false},
      {"version off", 40, 48, 40, 512, 560, 512, false},
      {"size off", 48, 40, 40, 512, 560, 512, false},
      {"returned shorter than the descriptor", 48, 48, 40, 0, 47, 0, false},
  };
  for (const Case& c : cases) {
    Bytes out(1024, 0xAB);
    Put32(out, 0, c.version);
    Put32(out, 4, c.size);
    Put32(out, 8 + 16, c.offset);
    Put32(out, 8 + 20, c.length);
    const std::uint8_t* data = ProtocolAnswerData(out.data(), c.returned, c.wanted);
    EXPECT_EQ(data != nullptr, c.ok) << c.name;
    if (data != nullptr) {
      EXPECT_EQ(data, out.data() + 8 + c.offset) << c.name;
    }
  }
  EXPECT_EQ(ProtocolAnswerData(nullptr, 560, 512), nullptr);

  struct BusCase {
    const char* name;
    std::uint32_t version, size, bus, returned;
    long expected;
  };
  const BusCase buses[] = {
      {"NVMe", 40, 40, kBusTypeNvme, 40, static_cast<long>(kBusTypeNvme)},
      {"SATA with texts", 40, 200, kBusTypeSata, 200, static_cast<long>(kBusTypeSata)},
      {"answer one byte short", 40, 40, kBusTypeNvme, 35, -1},
      {"version too small", 35, 40, kBusTypeNvme, 40, -1},
      {"size too small", 40, 35, kBusTypeNvme, 40, -1},
  };
  for (const BusCase& c : buses) {
    Bytes out(64, 0);
    Put32(out, 0, c.version);
    Put32(out, 4, c.size);
    Put32(out, 28, c.bus);
    EXPECT_EQ(DeviceDescriptorBusType(out.data(), c.returned), c.expected) << c.name;
  }
}

// The temperature answer and the descriptor's texts: nothing is read before
// the record's Version, Size and count say that it lies inside the answer.
TEST(NvmeAnswers, TemperatureIsReadOnlyFromAWholeFirstEntry) {
  struct Case {
    const char* name;
    std::uint32_t version, size;
    std::uint16_t count, celsius;
    std::uint32_t returned;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"one sensor, 50 degrees", 40, 40, 1, 50, 40, 50},
      {"three sensors", 40, 72, 3, 37, 72, 37},
      {"1 degree", 40, 40, 1, 1, 40, 1},
      {"255 degrees", 40, 40, 1, 255, 40, 255},
      {"0 degrees: none", 40, 40, 1, 0, 40, 0},
      {"below zero", 40, 40, 1, 0xFFF6 /* -10 */, 40, 0},
      {"256 degrees", 40, 40, 1, 256, 40, 0},
      {"largest signed value", 40, 40, 1, 0x7FFF, 40, 0},
      {"no sensor", 40, 40, 0, 50, 40, 0},
      {"more sensors than the size holds", 40, 40, 2, 50, 40, 0},
      {"size past the bytes returned", 40, 56, 2, 50, 40, 0},
      {"count that wraps the size", 40, 40, 0xFFFF, 50, 40, 0},
      {"version off", 24, 40, 1, 50, 40, 0},
      {"version of a larger record", 48, 40, 1, 50, 40, 0},
      {"returned shorter than one entry", 40, 40, 1, 50, 39, 0},
      {"size shorter than one entry", 40, 39, 1, 50, 40, 0},
  };
  for (const Case& c : cases) {
    Bytes out(kTemperatureAnswerSize, 0);
    Put32(out, 0, c.version);
    Put32(out, 4, c.size);
    out[12] = static_cast<std::uint8_t>(c.count);
    out[13] = static_cast<std::uint8_t>(c.count >> 8);
    out[24 + 2] = static_cast<std::uint8_t>(c.celsius);
    out[24 + 3] = static_cast<std::uint8_t>(c.celsius >> 8);
    EXPECT_EQ(TemperatureAnswerCelsius(out.data(), c.returned), c.expected) << c.name;
  }
  EXPECT_EQ(TemperatureAnswerCelsius(nullptr, 40), 0);
}

TEST(NvmeAnswers, DescriptorTextsAreCutInsideTheAnswer) {
  // The fixed part (40 bytes), then "MODEL\0" at 40, "REV" unended at 46.
  Bytes base(64, 0);
  Put32(base, 0, 40);
  Put32(base, 4, 49);
  const char texts[] = "MODEL\0REV";
  std::memcpy(base.data() + 40, texts, 9);
  struct Case {
    const char* name;
    std::uint32_t offset, size, returned;
    std::string expected;
  };
  const Case cases[] = {
      {"text up to its zero", 40, 49, 49, "MODEL"},
      {"text ended by the size", 46, 49, 64, "REV"},
      {"text ended by the bytes returned", 46, 64, 48, "RE"},
      {"offset 0: no text", 0, 49, 49, ""},
      {"offset into the fixed part", 20, 49, 49, ""},
      {"offset at the end of the size", 49, 49, 64, ""},
      {"offset past the bytes returned", 50, 64, 49, ""},
      {"offset far outside", 0xFFFFFFF0u, 64, 64, ""},
  };
  for (const Case& c : cases) {
    Bytes out = base;
    Put32(out, 4, c.size);
    Put32(out, 16, c.offset);  // ProductIdOffset
    EXPECT_EQ(DeviceDescriptorText(out.data(), c.returned, TDescriptorText::ProductId), c.expected)
        << c.name;
  }
  // Each text by its own offset; a descriptor whose Version is off gives none.
  Bytes out = base;
  Put32(out, 12, 40);  // VendorIdOffset: never taken for another text
  Put32(out, 20, 46);  // ProductRevisionOffset
  Put32(out, 24, 40);  // SerialNumberOffset
  EXPECT_EQ(DeviceDescriptorText(out.data(), 49, TDescriptorText::ProductId), "");
  EXPECT_EQ(DeviceDescriptorText(out.data(), 49, TDescriptorText::ProductRevision), "REV");
  EXPECT_EQ(DeviceDescriptorText(out.data(), 49, TDescriptorText::SerialNumber), "MODEL");
  Put32(out, 0, 20);
  EXPECT_EQ(DeviceDescriptorText(out.data(), 49, TDescriptorText::SerialNumber), "");
}

}  // namespace

// A scoped backend is the one the seam uses while it lives; at its end the
// one it replaced is back, nested scopes included, and none at all again
// when none was installed before.
TEST(ScopedDeviceBackend, InstallsForItsLifetimeAndPutsBackThePrevious) {
  sim::SimDeviceBackend outer, inner;
  outer.drives.resize(1);
  const disk::ScopedDeviceBackend none(nullptr);
  EXPECT_EQ(disk::CurrentDeviceBackend(), nullptr);
  {
    const disk::ScopedDeviceBackend first(&outer);
    EXPECT_EQ(disk::CurrentDeviceBackend(), &outer);
    {
      const disk::ScopedDeviceBackend second(&inner);
      EXPECT_EQ(disk::CurrentDeviceBackend(), &inner);
      // No drives in `inner`: the open goes to it, not to `outer`.
      EXPECT_EQ(disk::OpenDevice(u"\\\\.\\PhysicalDrive0", disk::kGenericRead, 0),
                disk::kInvalidHandle);
    }
    EXPECT_EQ(disk::CurrentDeviceBackend(), &outer);
    const disk::THandle h = disk::OpenDevice(u"\\\\.\\PhysicalDrive0", disk::kGenericRead, 0);
    EXPECT_NE(h, disk::kInvalidHandle);
    disk::CloseDevice(h);
  }
  EXPECT_EQ(disk::CurrentDeviceBackend(), nullptr);
}

// A backend that fails an exchange after writing part of an answer and a
// count: through the seam the count is 0 whatever the backend left there;
// a success keeps the backend's count.
class PartialAnswerBackend : public disk::DeviceBackend {
 public:
  bool succeed = false;
  disk::THandle Open(const std::u16string&, std::uint32_t, std::uint32_t) override { return 7; }
  bool Control(disk::THandle, std::uint32_t, const void*, std::uint32_t, void* out,
               std::uint32_t out_len, std::uint32_t* returned) override {
    std::memset(out, 0xAB, out_len / 2);
    if (returned != nullptr) *returned = out_len / 2;
    return succeed;
  }
  void Close(disk::THandle) override {}
  std::string DeviceNode(const std::u16string&) override { return {}; }
};

TEST(DeviceControl, AFailedExchangeCountsNothing) {
  PartialAnswerBackend backend;
  const disk::ScopedDeviceBackend installed(&backend);
  const disk::THandle h = disk::OpenDevice(u"\\\\.\\PhysicalDrive0", disk::kGenericRead, 0);
  for (const bool succeed : {false, true}) {
    SCOPED_TRACE(succeed ? "success" : "failure");
    backend.succeed = succeed;
    GETVERSIONINPARAMS version{};
    std::uint32_t returned = 12345;
    EXPECT_EQ(
        disk::DeviceControl(h, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned),
        succeed);
    EXPECT_EQ(returned, succeed ? sizeof version / 2 : 0u);
  }
}
