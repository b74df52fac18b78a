// The drive reader over simulated drives: the request bytes of each command,
// the decoding of the IDENTIFY texts, and what each failing step leaves in
// CurrentDisk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "disk/DiskInfo.h"
#include "disk/smart.h"
#include "platform/sim/Pages.h"
#include "platform/sim/SimDevice.h"

using namespace disk;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the request's bytes from index from through index to, both included, which is why the
// end pointer is to + 1. For example, (r, 0, 3) gives four bytes and (r, 12, 12) gives one.
Bytes RequestBytes(const SENDCMDINPARAMS& r, std::size_t from, std::size_t to) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
  return Bytes(p + from, p + to + 1);
}

// ---- Request bytes --------------------------------------------------------

struct RequestCase {
  // Shown by PrintTo and used as the generated test name, so a failing case is reported by this
  // name rather than by its raw bytes.
  const char* name;
  int command;  // 0 identify, 1 SMART READ DATA, 2 SMART READ ATTRIBUTE THRESHOLDS
  std::uint8_t drive;
  Bytes registers;  // request bytes 4-10
};
// gtest picks up this overload by argument-dependent lookup, so failure messages print only the
// case name instead of dumping the byte vector.
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestBytesTest : public ::testing::TestWithParam<RequestCase> {};

// Each case builds one request and checks three separate spans. Byte 11 lies between the register
// span and the drive byte and is left unchecked.
TEST_P(RequestBytesTest, HoldsSizeRegistersAndDriveNumber) {
  const RequestCase& c = GetParam();
  SENDCMDINPARAMS r;
  std::memset(&r, 0xCC, sizeof r);  // every field must be written, none left over
  // Command 0 goes to the identify builder; 1 and 2 both go to the SMART builder, differing only
  // in the feature constant passed.
  if (c.command == 0)
    BuildIdentifyRequest(r, ID_CMD, c.drive);
  else
    BuildSmartReadRequest(r, c.command == 1 ? READ_ATTRIBUTES : READ_THRESHOLDS, c.drive);
  // Read as a little-endian 32-bit value these four bytes are 0x00000200, which is 512. The value
  // is the same for all three commands.
  EXPECT_EQ(RequestBytes(r, 0, 3), (Bytes{0x00, 0x02, 0x00, 0x00}));
  // Byte 9 depends on the drive: drives 0 and 2 expect 0xA0 and drive 1 expects 0xB0. The last
  // register byte holds the opcode, 0xEC for identify and 0xB0 for both SMART reads.
  EXPECT_EQ(RequestBytes(r, 4, 10), c.registers);
  // The drive number is copied unchanged into byte 12, so drive 2 writes 2 here even though its
  // byte 9 matches drive 0.
  EXPECT_EQ(RequestBytes(r, 12, 12), Bytes{c.drive});
}

// Nine cases: each of the three commands for drives 0, 1 and 2. The SMART rows differ from each
// other only in their first register byte, 0xD0 against 0xD1.
INSTANTIATE_TEST_SUITE_P(
    Commands, RequestBytesTest,
    ::testing::Values(RequestCase{"Identify0", 0, 0, {0x00, 0x01, 0x01, 0x00, 0x00, 0xA0, 0xEC}},
                      RequestCase{"Identify1", 0, 1, {0x00, 0x01, 0x01, 0x00, 0x00, 0xB0, 0xEC}},
                      RequestCase{"Identify2", 0, 2, {0x00, 0x01, 0x01, 0x00, 0x00, 0xA0, 0xEC}},
                      RequestCase{"SmartData0", 1, 0, {0xD0, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}},
                      RequestCase{"SmartData1", 1, 1, {0xD0, 0x01, 0x01, 0x4F, 0xC2, 0xB0, 0xB0}},
                      RequestCase{"SmartData2", 1, 2, {0xD0, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}},
                      RequestCase{"Thresholds0", 2, 0, {0xD1, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}},
                      RequestCase{"Thresholds1", 2, 1, {0xD1, 0x01, 0x01, 0x4F, 0xC2, 0xB0, 0xB0}},
                      RequestCase{"Thresholds2", 2, 2, {0xD1, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The two buffers are pre-filled with different patterns, 0x11 and 0x77. Any byte the builder
// leaves unwritten therefore shows up as a difference, and the check can only pass if every sent
// byte except byte 4 is written identically.
TEST(RequestBytes, SmartDataAndThresholdsDifferOnlyInFeatures) {
  for (std::uint8_t drive : {0, 1, 2}) {
    SENDCMDINPARAMS data, thresholds;
    std::memset(&data, 0x11, sizeof data);
    std::memset(&thresholds, 0x77, sizeof thresholds);
    BuildSmartReadRequest(data, READ_ATTRIBUTES, drive);
    BuildSmartReadRequest(thresholds, READ_THRESHOLDS, drive);
    // SENDCMDINPARAMS_SENT - 1 is an inclusive end, so the vector holds exactly
    // SENDCMDINPARAMS_SENT bytes, the part of the request that is sent.
    const Bytes a = RequestBytes(data, 0, SENDCMDINPARAMS_SENT - 1);
    const Bytes b = RequestBytes(thresholds, 0, SENDCMDINPARAMS_SENT - 1);
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) differing.push_back(i);
    // The drive is printed through int because a uint8_t would stream as a character.
    EXPECT_EQ(differing, std::vector<std::size_t>{4}) << "drive " << int(drive);
    EXPECT_EQ(a[4], 0xD0);
    EXPECT_EQ(b[4], 0xD1);
  }
}

// ---- SwapBytePairs ----------------------------------------------------------

TEST(SwapBytePairs, SwapsWholePairsOnlyAndNothingPastLength) {
  // One length handed to SwapBytePairs, paired with the state the 7-byte buffer must be left in.
  struct Case {
    int length;
    Bytes expected;  // of the 7-byte buffer 1 2 3 4 5 6 7
  };
  // Only whole pairs are swapped. Length 5 swaps bytes 0-3 and leaves the fifth in place, giving
  // the same result as length 4. Lengths 1, 0 and -3 change nothing, and length 7 swaps three
  // pairs and leaves byte 7.
  const Case cases[] = {
      {5, {2, 1, 4, 3, 5, 6, 7}}, {4, {2, 1, 4, 3, 5, 6, 7}}, {2, {2, 1, 3, 4, 5, 6, 7}},
      {1, {1, 2, 3, 4, 5, 6, 7}}, {0, {1, 2, 3, 4, 5, 6, 7}}, {-3, {1, 2, 3, 4, 5, 6, 7}},
      {7, {2, 1, 4, 3, 6, 5, 7}},
  };
  for (const Case& c : cases) {
    // A fresh buffer for each case, so one case's swaps cannot carry into the next.
    Bytes data{1, 2, 3, 4, 5, 6, 7};
    SwapBytePairs(data.data(), c.length);
    EXPECT_EQ(data, c.expected) << "length " << c.length;
  }
}

// ---- A simulated machine --------------------------------------------------

class ReaderTest : public ::testing::Test {
 protected:
  // The simulator becomes the device backend before any read, and the earlier backend is kept so
  // TearDown can put it back. CurrentDisk is a global shared by all tests, so it is reset here
  // too.
  void SetUp() override {
    previous_ = disk::SetDeviceBackend(&sim_);
    ResetCurrentDisk();
  }
  // Restoring the saved backend means tests outside this fixture do not keep talking to a
  // simulator that is destroyed with the fixture.
  void TearDown() override { disk::SetDeviceBackend(previous_); }

  // CurrentDisk as a later test would find it: full of an earlier drive.
  static void ResetCurrentDisk() { CurrentDisk = TDiskInfo{}; }

  // A drive that answers every exchange. The same attribute list feeds both the SMART data page
  // and the threshold page, so the two pages describe the same attribute IDs. The failure tests
  // compare against the identity and geometry values set here.
  static sim::SimDrive GoodDrive() {
    sim::SimDrive d;
    sim::Identity id;
    id.model = "Corvane DT1000 HD-7200";
    id.serial = "ZN1K4T8Q";
    id.firmware = "CC43";
    id.cylinders = 16383;
    id.heads = 16;
    id.sectors_per_track = 63;
    id.buffer_size = 0x4000;
    d.identify = sim::IdentifyPage(id);
    const std::vector<sim::Attribute> attrs = {{5, 100, 100, 0, 0x33, 10},
                                               {194, 38, 45, 38, 0x22, 0}};
    d.smart_data = sim::SmartDataPage(attrs);
    d.thresholds = sim::ThresholdPage(attrs);
    return d;
  }

  // Each exchange that reached the drive, as "descriptor", "version", "EC",
  // "B0/D0" ..., "nvme/identify", "nvme/health".
  std::vector<std::string> Sent() const {
    // Turns each recorded exchange into a short label, in the order the exchanges were sent.
    std::vector<std::string> out;
    // 16 bytes is enough for the longest label built here, "B0/XX" plus its terminating zero.
    char buf[16];
    for (const sim::Exchange& x : sim_.exchanges) {
      // For property queries, the property ID is the first four request bytes read as a
      // little-endian 32-bit value.
      if (x.code == IOCTL_STORAGE_QUERY_PROPERTY) {
        const std::uint32_t property = x.request[0] | (x.request[1] << 8) | (x.request[2] << 16) |
                                       (std::uint32_t{x.request[3]} << 24);
        // Any property ID not in this list becomes "property?", so an unexpected query fails the
        // comparison instead of being hidden.
        out.push_back(property == kStorageDeviceProperty                    ? "descriptor"
                      : property == kStorageAdapterProtocolSpecificProperty ? "nvme/identify"
                      : property == kStorageDeviceProtocolSpecificProperty  ? "nvme/health"
                      : property == kStorageDeviceTemperatureProperty       ? "temperature"
                                                                            : "property?");
      } else if (x.code == SMART_GET_VERSION) {
        out.push_back("version");
      } else if (x.request[10] == SMART_CMD) {
        std::snprintf(buf, sizeof buf, "B0/%02X", x.request[4]);
        out.push_back(buf);
      } else {
        // Any other drive command is labelled by its opcode alone, such as "EC" or "A1".
        std::snprintf(buf, sizeof buf, "%02X", x.request[10]);
        out.push_back(buf);
      }
    }
    return out;
  }

  // Compares every byte of the block, padding included, so any write into it makes the block count
  // as filled.
  static bool AllZero(const SENDCMDOUTPARAMS& block) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&block);
    for (std::size_t i = 0; i < sizeof block; ++i)
      if (p[i] != 0) return false;
    return true;
  }

  // The fields a read that could not open the drive must leave at their defaults. The protocol and
  // NVMe fields are not part of this check.
  static bool IsReset(const TDiskInfo& d) {
    return !d.SmartSupported && d.Cylinders == 0 && d.Heads == 0 && d.BufferSize == 0 &&
           d.SectorsPerTrack == 0 && d.ModelNumber.empty() && d.FirmwareRev.empty() &&
           d.SerialNumber.empty() && d.Temperature == 0 && AllZero(d.IdentifyOut) &&
           AllZero(d.SmartDataOut) && AllZero(d.SmartThresholdsOut);
  }

  // Holds the simulated drives, indexed by the number passed to ReadDiskInfo. It also records each
  // exchange and each open call.
  sim::SimDeviceBackend sim_;
  // Set in SetUp and restored in TearDown.
  disk::DeviceBackend* previous_ = nullptr;
};

// ---- Text decoding ----------------------------------------------------------

struct TextCase {
  // Used as the generated test name.
  const char* name;
  // The field's byte offset and byte length on the IDENTIFY page.
  std::size_t offset, length;  // the field on the IDENTIFY page
  std::string reading_order;   // the field's bytes as the drive means them
  std::string expected;
};
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

// Combines the simulator fixture with a TextCase parameter.
class TextDecodingTest : public ReaderTest, public ::testing::WithParamInterface<TextCase> {};

// Maps a field offset to the decoded string in CurrentDisk. Any offset other than the model and
// firmware offsets is taken to be the serial.
std::string Of(const TDiskInfo& d, std::size_t offset) {
  if (offset == IDENTIFY_MODEL_OFFSET) return d.ModelNumber;
  if (offset == IDENTIFY_FIRMWARE_OFFSET) return d.FirmwareRev;
  return d.SerialNumber;
}

// The neighbouring fields are filled with letters and marked with single bytes at both ends, so a
// decoder that reads past its field or starts early picks up S, F, M, X or Y.
TEST_P(TextDecodingTest, GivesTrimmedTextUpToTheFirstZero) {
  const TextCase& c = GetParam();
  sim::SimDrive d = GoodDrive();
  // Neighbouring fields full of letters, so a field that reads past its end shows.
  sim::PutAtaText(d.identify, IDENTIFY_SERIAL_OFFSET, 20, std::string(20, 'S'));
  // The firmware field gets eight 'F' letters.
  sim::PutAtaText(d.identify, IDENTIFY_FIRMWARE_OFFSET, 8, std::string(8, 'F'));
  // The model field gets forty 'M' letters.
  sim::PutAtaText(d.identify, IDENTIFY_MODEL_OFFSET, 40, std::string(40, 'M'));
  d.identify[IDENTIFY_MODEL_OFFSET + 40] = 'X';  // word 47, right after the model
  d.identify[IDENTIFY_SERIAL_OFFSET - 1] = 'Y';  // word 9, right before the serial
  // The case's own field is written last, so it replaces the letters only in its own field and the
  // neighbours stay filled.
  sim::PutAtaText(d.identify, c.offset, c.length, c.reading_order, ' ');
  sim_.drives = {d};

  // Drive 0 is the single simulated drive set up above.
  ReadDiskInfo(0);

  // The string comes out trimmed and cut at the first zero, according to the case's expected
  // value.
  EXPECT_EQ(Of(CurrentDisk, c.offset), c.expected);
  // The field stays in IdentifyOut in reading order (swapped in place).
  EXPECT_EQ(0, std::memcmp(CurrentDisk.IdentifyOut.bBuffer + c.offset, c.reading_order.data(),
                           std::min(c.reading_order.size(), c.length)));
}

// Exactly 40 characters, so it fills the model field with nothing to trim. The decoder must stop
// at the field's end and not run on into the 'X' placed after it.
const std::string k40 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
// These cases show that blanks and bytes below 0x20 are cut from both ends, while blanks inside
// stay. Byte 0x7F and bytes from 0x80 up are kept even at the ends. A zero byte ends the text even
// when letters follow it.
INSTANTIATE_TEST_SUITE_P(
    Fields, TextDecodingTest,
    ::testing::Values(
        TextCase{"LeadingBlanks", IDENTIFY_SERIAL_OFFSET, 20, "     9VPA4C2D", "9VPA4C2D"},
        TextCase{"InnerBlanksStay", IDENTIFY_MODEL_OFFSET, 40, "  Corvane  DT 1000  ",
                 "Corvane  DT 1000"},
        TextCase{"ControlCharactersAtEnds", IDENTIFY_MODEL_OFFSET, 40,
                 "\t\x01\x1F"
                 "AB\x7F"
                 "C\n\r",
                 "AB\x7F"
                 "C"},
        TextCase{"ZeroByteEndsTheText", IDENTIFY_MODEL_OFFSET, 40,
                 std::string("ABC\0DEFGH", 9) + std::string(31, 'Z'), "ABC"},
        TextCase{"ZeroByteAtStartGivesNothing", IDENTIFY_FIRMWARE_OFFSET, 8,
                 std::string("\0CC43abc", 8), ""},
        TextCase{"AllBlanks", IDENTIFY_MODEL_OFFSET, 40, std::string(40, ' '), ""},
        TextCase{"AllBlanksAndControl", IDENTIFY_SERIAL_OFFSET, 20, "\x01\x02   \t  ", ""},
        TextCase{"FullModelNoPadding", IDENTIFY_MODEL_OFFSET, 40, k40, k40},
        TextCase{"FullFirmwareNoPadding", IDENTIFY_FIRMWARE_OFFSET, 8, "MS2OA5U0", "MS2OA5U0"},
        TextCase{"FullSerialNoPadding", IDENTIFY_SERIAL_OFFSET, 20, "K7G2MZ0R00009141WXYZ",
                 "K7G2MZ0R00009141WXYZ"},
        TextCase{"HighBytesKeptAndNotTrimmed", IDENTIFY_MODEL_OFFSET, 40,
                 "\xA0"
                 "Festpl\xE4tte Z\xFCrich\xFF",
                 "\xA0"
                 "Festpl\xE4tte Z\xFCrich\xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

// The page bytes are copied in raw, with no swapping by PutAtaText. Each two-byte word then reads
// with its bytes exchanged: 'B','A' gives "AB" and 'D','C' gives "CD".
TEST_F(ReaderTest, SerialPageBytesBADCReadAsABCD) {
  sim::SimDrive d = GoodDrive();
  const std::uint8_t bytes[] = {0x42, 0x41, 0x44, 0x43};  // "BADC" on the page
  std::memcpy(d.identify.data() + IDENTIFY_SERIAL_OFFSET, bytes, sizeof bytes);
  sim_.drives = {d};
  ReadDiskInfo(0);
  EXPECT_THAT(CurrentDisk.SerialNumber, ::testing::StartsWith("ABCD"));
}

// ---- Steps that fail --------------------------------------------------------

struct FailureCase {
  // Used as the generated test name.
  const char* name;
  // Which steps of the simulated drive refuse to answer.
  bool fail_open, fail_version, fail_identify, fail_smart_data, fail_thresholds;
  // The exchange labels expected from the second read, in order.
  std::vector<std::string> sent;
  // The expected SmartSupported value; whether the identity and geometry are filled; and whether
  // each SMART output block is non-zero.
  bool smart_supported, identity, smart_data, thresholds;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ReaderFailureTest : public ReaderTest, public ::testing::WithParamInterface<FailureCase> {};

// Drive 0 is read first so CurrentDisk is full before drive 1, which has the case's failures, is
// read. Any field the failing read does not overwrite would still hold the earlier values.
TEST_P(ReaderFailureTest, LeavesWhatTheFailedStepsCouldNotFill) {
  const FailureCase& c = GetParam();
  sim::SimDrive d = GoodDrive();
  d.fail_open = c.fail_open;
  d.fail_version = c.fail_version;
  d.fail_identify = c.fail_identify;
  d.fail_smart_data = c.fail_smart_data;
  d.fail_thresholds = c.fail_thresholds;
  // Drive 0 is always good; only drive 1 carries the case's flags.
  sim_.drives = {GoodDrive(), d};

  ReadDiskInfo(0);  // an earlier, good read of another drive
  ASSERT_EQ(CurrentDisk.ModelNumber, "Corvane DT1000 HD-7200");
  // A non-zero temperature, so the check further down shows the second read cleared it.
  CurrentDisk.Temperature = 38;  // as the attribute list leaves it
  // Only the second read's exchanges are compared.
  sim_.exchanges.clear();

  ReadDiskInfo(1);

  EXPECT_EQ(Sent(), c.sent);
  EXPECT_EQ(CurrentDisk.SmartSupported, c.smart_supported);
  // Every case expects 0, so the 38 set above must not survive any of them.
  EXPECT_EQ(CurrentDisk.Temperature, 0);
  if (c.identity) {
    EXPECT_EQ(CurrentDisk.ModelNumber, "Corvane DT1000 HD-7200");
    EXPECT_EQ(CurrentDisk.SerialNumber, "ZN1K4T8Q");
    EXPECT_EQ(CurrentDisk.FirmwareRev, "CC43");
    EXPECT_EQ(CurrentDisk.Cylinders, 16383);
    EXPECT_EQ(CurrentDisk.Heads, 16);
    EXPECT_EQ(CurrentDisk.SectorsPerTrack, 63);
    EXPECT_EQ(CurrentDisk.BufferSize, 0x4000);
  } else {
    EXPECT_TRUE(CurrentDisk.ModelNumber.empty() && CurrentDisk.SerialNumber.empty() &&
                CurrentDisk.FirmwareRev.empty());
    // Adding the four geometry values tests that all of them are zero, since none of them is
    // negative here.
    EXPECT_EQ(CurrentDisk.Cylinders + CurrentDisk.Heads + CurrentDisk.SectorsPerTrack +
                  CurrentDisk.BufferSize,
              0);
    EXPECT_TRUE(AllZero(CurrentDisk.IdentifyOut));
  }
  // A non-zero output block means that read's answer was stored. A failed read must leave it all
  // zero, not holding drive 0's page.
  EXPECT_EQ(!AllZero(CurrentDisk.SmartDataOut), c.smart_data);
  EXPECT_EQ(!AllZero(CurrentDisk.SmartThresholdsOut), c.thresholds);
  if (c.smart_data) {
    // Index 1 is the second attribute in GoodDrive's list, ID 194. The 512 bytes must match the
    // simulated page exactly.
    EXPECT_EQ(SmartAttributeAt(CurrentDisk.SmartDataOut, 1).Id, 194);
    EXPECT_EQ(0, std::memcmp(CurrentDisk.SmartDataOut.bBuffer, d.smart_data.data(), 512));
  }
  if (c.thresholds) {
    // The first threshold entry must read 10.
    EXPECT_EQ(SmartThresholdAt(CurrentDisk.SmartThresholdsOut, 0).Threshold, 10);
  }
  // Only a failed open must leave the whole record reset; the other failures keep what earlier
  // steps filled.
  if (c.fail_open) {
    EXPECT_TRUE(IsReset(CurrentDisk));
  }
  // In every case, including a failed open, no handle stays open and DriveHandle goes back to
  // kInvalidHandle.
  EXPECT_EQ(sim_.OpenHandles(), 0);
  EXPECT_EQ(DriveHandle, disk::kInvalidHandle);
}

// The device descriptor query comes first; an ATA drive then gets exactly
// the ATA reads. Only a drive whose SMART data was not read is asked for the
// temperature the driver keeps.
const std::vector<std::string> kAll = {"descriptor", "version", "EC", "B0/D0", "B0/D1"};
// Used by the cases where the SMART data read fails, where the driver's temperature is asked for
// last.
const std::vector<std::string> kAllThenTemperature = {"descriptor", "version", "EC",
                                                      "B0/D0",      "B0/D1",   "temperature"};
// The cases show that SmartSupported follows the version answer: when only the version step fails,
// everything is still read and SmartSupported is false. A failed IDENTIFY stops both SMART reads.
// A failed threshold read does not trigger the temperature query.
INSTANTIATE_TEST_SUITE_P(
    Steps, ReaderFailureTest,
    ::testing::Values(
        FailureCase{"AllGood", false, false, false, false, false, kAll, true, true, true, true},
        FailureCase{"OpenFails", true, false, false, false, false, {}, false, false, false, false},
        FailureCase{"VersionFails", false, true, false, false, false, kAll, false, true, true,
                    true},
        FailureCase{"IdentifyFails",
                    false,
                    false,
                    true,
                    false,
                    false,
                    {"descriptor", "version", "EC", "temperature"},
                    true,
                    false,
                    false,
                    false},
        FailureCase{"SmartDataFails", false, false, false, true, false, kAllThenTemperature, true,
                    true, false, true},
        FailureCase{"ThresholdsFail", false, false, false, false, true, kAll, true, true, true,
                    false},
        FailureCase{"VersionAndSmartFail", false, true, false, true, true, kAllThenTemperature,
                    false, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Drive 7 has no simulated entry, so its open fails and the record filled by drive 0 must be fully
// reset.
TEST_F(ReaderTest, NumberWithNoDriveLeavesRecordReset) {
  sim_.drives = {GoodDrive()};
  ReadDiskInfo(0);
  ReadDiskInfo(7);
  EXPECT_TRUE(IsReset(CurrentDisk));
  // Two open calls mean the failing read still reached the backend with drive 7's path.
  ASSERT_EQ(sim_.open_calls.size(), 2u);
  EXPECT_EQ(sim_.open_calls[1].path, u"\\\\.\\PhysicalDrive7");
  disk::SetDeviceBackend(nullptr);  // no backend at all: every open fails
  ReadDiskInfo(0);
  EXPECT_TRUE(IsReset(CurrentDisk));
}

// The request bytes always name drive 0 and head register 0xA0, even for odd drive indexes, which
// give 0xB0 when passed straight to the builders. So the drive is chosen only through the path
// that is opened.
TEST_F(ReaderTest, EveryRequestGoesToDeviceZeroWhateverTheDriveIndex) {
  for (int i = 0; i < 4; ++i) sim_.drives.push_back(GoodDrive());
  const std::u16string paths[] = {u"\\\\.\\PhysicalDrive0", u"\\\\.\\PhysicalDrive1",
                                  u"\\\\.\\PhysicalDrive2", u"\\\\.\\PhysicalDrive3"};
  for (int index = 0; index < 4; ++index) {
    sim_.exchanges.clear();
    ReadDiskInfo(index);
    ASSERT_EQ(Sent(), kAll) << "drive " << index;
    for (const sim::Exchange& x : sim_.exchanges) {
      EXPECT_EQ(x.drive, index);
      // Only SMART_RCV_DRIVE_DATA exchanges carry the SENDCMDINPARAMS layout whose bytes 9 and 12
      // are checked; the others are skipped.
      if (x.code != SMART_RCV_DRIVE_DATA) continue;
      EXPECT_EQ(x.request[12], 0) << "bDriveNumber, drive " << index;
      EXPECT_EQ(x.request[9], 0xA0) << "bDriveHeadReg, drive " << index;
    }
    const auto& open = sim_.open_calls.back();
    EXPECT_EQ(open.path, paths[index]);
    // The drive is opened for both reading and writing, and shared for both.
    EXPECT_EQ(open.access, disk::kGenericRead | disk::kGenericWrite);
    EXPECT_EQ(open.share, disk::kFileShareRead | disk::kFileShareWrite);
    // The handle is closed before the next index is read.
    EXPECT_EQ(sim_.OpenHandles(), 0);
  }
  // The number is written in decimal with no padding, up to 2147483647, the largest 32-bit int.
  EXPECT_EQ(DrivePath(2147483647), u"\\\\.\\PhysicalDrive2147483647");
  EXPECT_EQ(DrivePath(10), u"\\\\.\\PhysicalDrive10");
}

// The version answer's device map decides the identify opcode for drive 0. Maps 0x10 and 0x11 give
// A1; 0x00, 0x01, 0x02 and 0x20 give EC.
TEST_F(ReaderTest, PacketDeviceGetsIdentifyPacketDevice) {
  struct Case {
    std::uint8_t device_map;
    bool fail_version;
    std::string opcode;
  };
  const Case cases[] = {
      {0x01, false, "EC"}, {0x00, false, "EC"}, {0x10, false, "A1"},
      {0x11, false, "A1"}, {0x02, false, "EC"},  // an ATA device elsewhere
      {0x20, false, "EC"},                       // a packet device in another position
      {0x10, true, "EC"},                        // no answer: nothing says it is a packet device
  };
  for (const Case& c : cases) {
    sim::SimDrive d = GoodDrive();
    // The device map the simulator returns in its version answer.
    d.ide_device_map = c.device_map;
    d.fail_version = c.fail_version;
    sim_.drives = {d};
    sim_.exchanges.clear();
    ReadDiskInfo(0);
    // The third exchange, after the descriptor and version exchanges, is the identify command
    // whose opcode is checked.
    ASSERT_GE(Sent().size(), 3u);
    EXPECT_EQ(Sent()[2], c.opcode)
        << "map " << int(c.device_map) << " version fails " << c.fail_version;
    // The identity is decoded the same way whichever opcode was sent.
    EXPECT_EQ(CurrentDisk.ModelNumber, "Corvane DT1000 HD-7200");
  }
}

// ---- NVMe drives ---------------------------------------------------------------

sim::SimDrive GoodNvmeDrive() {
  // An NVMe drive whose identify page and health log both answer.
  sim::SimDrive d;
  d.nvme = true;
  d.nvme_identify = sim::NvmeIdentify("Corvane NV2 1TB", "S5GXNG0N912345", "3B2QGXA7", 358);
  d.nvme_health[NVME_LOG_COMPOSITE_TEMPERATURE] = 0x3E;  // 318 K
  // The high byte, so the little-endian pair reads as 0x013E, which is 318.
  d.nvme_health[NVME_LOG_COMPOSITE_TEMPERATURE + 1] = 0x01;
  d.nvme_health[NVME_LOG_AVAILABLE_SPARE] = 100;
  d.nvme_health[NVME_LOG_SPARE_THRESHOLD] = 10;
  d.nvme_health[NVME_LOG_POWER_CYCLES] = 42;
  return d;
}

// An ATA drive is read first to show that the NVMe read clears the ATA fields and sends no ATA
// command.
TEST_F(ReaderTest, NvmeDriveGetsIdentifyAndHealthLogAndNothingOfAta) {
  sim_.drives = {GoodDrive(), GoodNvmeDrive()};
  ReadDiskInfo(0);  // an ATA drive first: nothing of it may stay
  sim_.exchanges.clear();
  ReadDiskInfo(1);

  // No version, IDENTIFY or SMART exchange reaches an NVMe drive.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"descriptor", "nvme/identify", "nvme/health"}));
  EXPECT_EQ(CurrentDisk.Protocol, TDriveProtocol::Nvme);
  EXPECT_TRUE(CurrentDisk.NvmeIdentifyRead);
  EXPECT_TRUE(CurrentDisk.NvmeHealthRead);
  EXPECT_TRUE(CurrentDisk.SmartSupported);  // the health log was read
  EXPECT_EQ(CurrentDisk.ModelNumber, "Corvane NV2 1TB");
  EXPECT_EQ(CurrentDisk.SerialNumber, "S5GXNG0N912345");
  EXPECT_EQ(CurrentDisk.FirmwareRev, "3B2QGXA7");
  // NVMe reads leave the geometry at zero.
  EXPECT_EQ(CurrentDisk.Cylinders + CurrentDisk.Heads + CurrentDisk.SectorsPerTrack +
                CurrentDisk.BufferSize,
            0);
  EXPECT_TRUE(AllZero(CurrentDisk.IdentifyOut) && AllZero(CurrentDisk.SmartDataOut) &&
              AllZero(CurrentDisk.SmartThresholdsOut));
  // Both pages are copied whole into CurrentDisk.
  EXPECT_EQ(CurrentDisk.NvmeIdentify, sim_.drives[1].nvme_identify);
  EXPECT_EQ(CurrentDisk.NvmeHealth, sim_.drives[1].nvme_health);
  EXPECT_EQ(sim_.OpenHandles(), 0);

  // The next read of an ATA drive keeps nothing of the NVMe one.
  ReadDiskInfo(0);
  // The switch back to ATA clears both NVMe flags and both NVMe page copies.
  EXPECT_EQ(CurrentDisk.Protocol, TDriveProtocol::Ata);
  EXPECT_FALSE(CurrentDisk.NvmeIdentifyRead || CurrentDisk.NvmeHealthRead);
  EXPECT_EQ(CurrentDisk.NvmeIdentify, (std::array<std::uint8_t, kNvmeIdentifySize>{}));
  EXPECT_EQ(CurrentDisk.NvmeHealth, (std::array<std::uint8_t, kNvmeHealthLogSize>{}));
  EXPECT_EQ(CurrentDisk.ModelNumber, "Corvane DT1000 HD-7200");
}

// Only the exact NVMe bus value leads to the NVMe reads. Every other value, or a failed descriptor
// query, leads to the ATA reads.
TEST_F(ReaderTest, OnlyAnNvmeBusTypeLeavesTheAtaReads) {
  struct Case {
    const char* name;
    long bus_type;  // what the descriptor says; -2: the query fails
    // Selects which simulated drive answers, independently of what the descriptor reports.
    bool nvme_fixture;
    bool nvme;
  };
  const Case cases[] = {
      {"SATA", kBusTypeSata, false, false},
      {"ATA", kBusTypeAta, false, false},
      {"SCSI, as Wine answers", kBusTypeScsi, true, false},
      {"USB", kBusTypeUsb, true, false},
      {"NVMe", kBusTypeNvme, true, true},
      {"NVMe's value plus 256", kBusTypeNvme + 256, true, false},
      {"query fails", -2, true, false},
  };
  for (const Case& c : cases) {
    sim::SimDrive d = c.nvme_fixture ? GoodNvmeDrive() : GoodDrive();
    // The sentinel -2 makes the descriptor query fail instead of reporting a bus type.
    if (c.bus_type == -2)
      d.fail_descriptor = true;
    else
      d.bus_type = c.bus_type;
    sim_.drives = {d};
    sim_.exchanges.clear();
    ReadDiskInfo(0);
    const std::vector<std::string> nvme = {"descriptor", "nvme/identify", "nvme/health"};
    // An NVMe drive behind a driver that names another bus gets the ATA
    // reads, and answers no IDENTIFY: the two SMART reads are not sent.
    const std::vector<std::string> ata_unanswered = {"descriptor", "version", "EC", "temperature"};
    // An NVMe drive reported under another bus gets the ATA sequence, which stops after the
    // unanswered IDENTIFY.
    EXPECT_EQ(Sent(), c.nvme ? nvme : c.nvme_fixture ? ata_unanswered : kAll) << c.name;
    EXPECT_EQ(CurrentDisk.Protocol, c.nvme ? TDriveProtocol::Nvme : TDriveProtocol::Ata) << c.name;
  }
}

// ---- What the system gives without rights ----------------------------------------

// Each drive kind, read in full or through a handle without rights: which
// exchanges were sent, and where the identity and the temperature came from.
TEST_F(ReaderTest, SystemsViewFillsOnlyWhatTheDrivesOwnPagesDidNotGive) {
  struct Case {
    const char* name;
    bool nvme, no_rights;
    // The temperature the simulated system reports for the drive.
    std::int32_t system_temperature;
    std::vector<std::string> sent;
    std::string model, serial, firmware;
    std::int32_t temperature;  // in CurrentDisk after the read
    // The expected IdentityFromSystem value.
    bool from_system;
  };
  const std::vector<std::string> nvme_reads = {"descriptor", "nvme/identify", "nvme/health"};
  const std::vector<std::string> nvme_then_temperature = {"descriptor", "nvme/identify",
                                                          "nvme/health", "temperature"};
  const std::vector<std::string> ata_refused = {"descriptor", "version", "EC", "temperature"};
  // Without rights the identity comes from the system strings. The system temperature is kept only
  // when it is above zero: 44 stays, while 0 and -5 give 0. With rights the drive's own texts are
  // used and the system temperature is ignored.
  const Case cases[] = {
      {"ATA with rights", false, false, 44, kAll, "Corvane DT1000 HD-7200", "ZN1K4T8Q", "CC43", 0,
       false},
      {"ATA without rights", false, true, 44, ata_refused, "SYS MODEL", "SYS SERIAL", "SYSFW", 44,
       true},
      {"ATA without rights, no temperature", false, true, 0, ata_refused, "SYS MODEL", "SYS SERIAL",
       "SYSFW", 0, true},
      {"ATA without rights, temperature below zero", false, true, -5, ata_refused, "SYS MODEL",
       "SYS SERIAL", "SYSFW", 0, true},
      {"NVMe with rights", true, false, 44, nvme_reads, "Corvane NV2 1TB", "S5GXNG0N912345",
       "3B2QGXA7", 0, false},
      {"NVMe without rights", true, true, 50, nvme_then_temperature, "SYS MODEL", "SYS SERIAL",
       "SYSFW", 50, true},
  };
  for (const Case& c : cases) {
    sim::SimDrive d = c.nvme ? GoodNvmeDrive() : GoodDrive();
    // A handle without rights makes the drive's own pages fail to answer.
    d.no_rights = c.no_rights;
    d.system_model = "  SYS MODEL  ";  // trimmed as the drive's own texts are
    d.system_serial = "SYS SERIAL";
    // The trailing tab is trimmed, so the firmware reads "SYSFW".
    d.system_firmware = "SYSFW\t";
    d.system_temperature = c.system_temperature;
    sim_.drives = {d};
    sim_.exchanges.clear();
    ReadDiskInfo(0);
    EXPECT_EQ(Sent(), c.sent) << c.name;
    EXPECT_EQ(CurrentDisk.ModelNumber, c.model) << c.name;
    EXPECT_EQ(CurrentDisk.SerialNumber, c.serial) << c.name;
    EXPECT_EQ(CurrentDisk.FirmwareRev, c.firmware) << c.name;
    EXPECT_EQ(CurrentDisk.Temperature, c.temperature) << c.name;
    EXPECT_EQ(CurrentDisk.IdentityFromSystem, c.from_system) << c.name;
    // SmartSupported is true exactly when the drive's own pages could be read.
    EXPECT_EQ(CurrentDisk.SmartSupported, !c.no_rights) << c.name;
    if (c.no_rights) {
      EXPECT_TRUE(AllZero(CurrentDisk.IdentifyOut) && AllZero(CurrentDisk.SmartDataOut) &&
                  AllZero(CurrentDisk.SmartThresholdsOut))
          << c.name;
      EXPECT_EQ(CurrentDisk.Cylinders + CurrentDisk.Heads + CurrentDisk.SectorsPerTrack +
                    CurrentDisk.BufferSize,
                0)
          << c.name;
    }
    EXPECT_EQ(sim_.OpenHandles(), 0) << c.name;
  }
}

struct NvmeTextCase {
  // Used as the generated test name.
  const char* name;
  // The field's byte offset and byte length on the page.
  std::size_t offset, length;  // the field on the Identify Controller page
  std::string bytes;           // the field's bytes, in page order
  std::string expected;
};
void PrintTo(const NvmeTextCase& c, std::ostream* os) {
  *os << c.name;
}

class NvmeTextTest : public ReaderTest, public ::testing::WithParamInterface<NvmeTextCase> {};

// NVMe texts are read in page order with no byte swapping, then trimmed and cut at a zero as the
// ATA texts are.
TEST_P(NvmeTextTest, PlainBytesTrimmedAsTheAtaTexts) {
  const NvmeTextCase& c = GetParam();
  sim::SimDrive d = GoodNvmeDrive();
  // The field is blanked first, so a shorter byte string is followed by blanks instead of by
  // GoodNvmeDrive's text.
  std::memset(d.nvme_identify.data() + c.offset, ' ', c.length);
  std::memcpy(d.nvme_identify.data() + c.offset, c.bytes.data(), c.bytes.size());
  sim_.drives = {d};
  ReadDiskInfo(0);
  // Any offset other than the model and firmware offsets selects the serial.
  const std::string& got = c.offset == NVME_ID_MODEL_OFFSET      ? CurrentDisk.ModelNumber
                           : c.offset == NVME_ID_FIRMWARE_OFFSET ? CurrentDisk.FirmwareRev
                                                                 : CurrentDisk.SerialNumber;
  EXPECT_EQ(got, c.expected);
  // The page stays as the drive sent it: nothing is swapped in place.
  EXPECT_EQ(
      0, std::memcmp(CurrentDisk.NvmeIdentify.data() + c.offset, c.bytes.data(), c.bytes.size()));
}

// "NotSwapped" keeps ABCD in order, where the ATA page gives ABCD only from BADC. 0x7F and 0xFF
// are kept even at the ends; bytes below 0x20 at the ends are cut.
INSTANTIATE_TEST_SUITE_P(
    Fields, NvmeTextTest,
    ::testing::Values(NvmeTextCase{"NotSwapped", NVME_ID_SERIAL_OFFSET, 20, "ABCD", "ABCD"},
                      NvmeTextCase{"LeadingBlanksGoBlanksInsideStay", NVME_ID_MODEL_OFFSET, 40,
                                   "   Corvane  NV2", "Corvane  NV2"},
                      NvmeTextCase{"ZeroByteEndsTheText", NVME_ID_MODEL_OFFSET, 40,
                                   std::string("NV2\0XYZ", 7) + std::string(33, 'Q'), "NV2"},
                      NvmeTextCase{"ControlBytesAtTheEndsGoInsideStay", NVME_ID_SERIAL_OFFSET, 20,
                                   "\x01\x1F\x7F"
                                   "AB\x07"
                                   "C\t\r\n",
                                   "\x7F"
                                   "AB\x07"
                                   "C"},
                      NvmeTextCase{"AllControlBytes", NVME_ID_FIRMWARE_OFFSET, 8,
                                   "\x01\x02\x03\x04\x05\x06\x07\x08", ""},
                      NvmeTextCase{"AllFF", NVME_ID_FIRMWARE_OFFSET, 8, std::string(8, '\xFF'),
                                   std::string(8, '\xFF')},
                      NvmeTextCase{"FullModelNoBlanks", NVME_ID_MODEL_OFFSET, 40,
                                   std::string(40, 'M'), std::string(40, 'M')},
                      NvmeTextCase{"FullSerialNoBlanks", NVME_ID_SERIAL_OFFSET, 20,
                                   "S5GXNG0N912345678901", "S5GXNG0N912345678901"},
                      NvmeTextCase{"FullFirmwareNoBlanks", NVME_ID_FIRMWARE_OFFSET, 8, "3B2QGXA7",
                                   "3B2QGXA7"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NvmeFailureCase {
  // Used as the generated test name.
  const char* name;
  bool fail_identify, fail_health;
  // The data offset and health-log length the simulator puts into its answers.
  std::uint32_t data_offset, health_length;
  // Whether NvmeIdentifyRead and NvmeHealthRead are expected to be set.
  bool identify_read, health_read;
};
void PrintTo(const NvmeFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class NvmeFailureTest : public ReaderTest, public ::testing::WithParamInterface<NvmeFailureCase> {};

// An answer is kept only when its data offset lies inside the answer and the whole page fits
// there. Otherwise the page copy stays all zero and its flag stays clear.
TEST_P(NvmeFailureTest, KeepsOnlyAnswersThatHoldTheWholePage) {
  const NvmeFailureCase& c = GetParam();
  sim::SimDrive d = GoodNvmeDrive();
  d.fail_identify = c.fail_identify;
  d.fail_health = c.fail_health;
  d.nvme_data_offset = c.data_offset;
  d.nvme_health_length = c.health_length;
  sim_.drives = {d};
  ReadDiskInfo(0);

  // Both reads are sent whatever became of the other; without the health
  // log the driver is asked for the temperature.
  std::vector<std::string> sent = {"descriptor", "nvme/identify", "nvme/health"};
  // The temperature query is added only when the health log was not kept.
  if (!c.health_read) sent.push_back("temperature");
  EXPECT_EQ(Sent(), sent);
  EXPECT_EQ(CurrentDisk.Protocol, TDriveProtocol::Nvme);
  EXPECT_EQ(CurrentDisk.NvmeIdentifyRead, c.identify_read);
  EXPECT_EQ(CurrentDisk.NvmeHealthRead, c.health_read);
  // For NVMe, SmartSupported follows whether the health log was kept.
  EXPECT_EQ(CurrentDisk.SmartSupported, c.health_read);
  EXPECT_EQ(CurrentDisk.ModelNumber, c.identify_read ? "Corvane NV2 1TB" : "");
  if (!c.identify_read) {
    EXPECT_EQ(CurrentDisk.NvmeIdentify, (std::array<std::uint8_t, kNvmeIdentifySize>{}));
  }
  if (!c.health_read) {
    EXPECT_EQ(CurrentDisk.NvmeHealth, (std::array<std::uint8_t, kNvmeHealthLogSize>{}));
  }
  EXPECT_EQ(sim_.OpenHandles(), 0);
}

// Offset 40 is accepted and 41 is one too far. 0 points into the descriptor, and 4000 lies outside
// the buffer. 0xFFFFFFF8 plus 512 wraps past 2^32 to 504 in 32-bit arithmetic, yet it must still
// be refused. A bad offset loses both pages, while a log of 511 or 0 bytes loses only the health
// log.
INSTANTIATE_TEST_SUITE_P(
    Answers, NvmeFailureTest,
    ::testing::Values(
        NvmeFailureCase{"AllGood", false, false, 40, 512, true, true},
        NvmeFailureCase{"IdentifyFails", true, false, 40, 512, false, true},
        NvmeFailureCase{"HealthFails", false, true, 40, 512, true, false},
        NvmeFailureCase{"BothFail", true, true, 40, 512, false, false},
        NvmeFailureCase{"LogShorterThanAsked", false, false, 40, 511, true, false},
        NvmeFailureCase{"EmptyLog", false, false, 40, 0, true, false},
        NvmeFailureCase{"DataOffsetOutsideTheBuffer", false, false, 4000, 512, false, false},
        NvmeFailureCase{"DataOffsetOneTooFar", false, false, 41, 512, false, false},
        NvmeFailureCase{"DataOffsetIntoTheDescriptor", false, false, 0, 512, false, false},
        NvmeFailureCase{"DataOffsetWrapsAround", false, false, 0xFFFFFFF8u, 512, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
