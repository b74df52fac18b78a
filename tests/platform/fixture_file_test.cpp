// Simulated drives from fixture files: what a file says comes back through
// the reader, anything unreadable is named by file and line, and the drives
// committed in tests/fixtures are what their README says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "disk/DiskInfo.h"
#include "disk/smart.h"
#include "platform/sim/SimDevice.h"
#include "platform/ui/ListView.h"

using namespace disk;

namespace {

using ::testing::HasSubstr;

// Fixture for tests that read through the simulated backend: it puts its own backend in place of
// the current one for the whole test and clears the global CurrentDisk, so each test starts from
// an empty record.
class FixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend that was installed is kept so TearDown can put it back; without that, later
    // tests would still talk to this fixture's destroyed backend.
    previous_ = disk::SetDeviceBackend(&sim_);
    // CurrentDisk is global, so fields left by an earlier test would otherwise pass checks this
    // test never filled.
    CurrentDisk = TDiskInfo{};
  }
  void TearDown() override { disk::SetDeviceBackend(previous_); }

  // Makes `d` the only simulated drive, so drive number 0 is `d`. Clearing the exchanges first
  // means index 0 of sim_.exchanges is the first request of this read.
  void Read(const sim::SimDrive& d) {
    sim_.drives = {d};
    sim_.exchanges.clear();
    ReadDiskInfo(0);
  }

  // Records every request the reader sends, in order, which lets tests check which command was
  // used.
  sim::SimDeviceBackend sim_;
  disk::DeviceBackend* previous_ = nullptr;
};

TEST_F(FixtureTest, FieldsComeBackThroughTheReader) {
  // The text covers quoted values with escapes, hex and decimal numbers, a trailing comment,
  // attribute fields given in any order or left out, and raw byte and word settings placed after
  // the attributes.
  const sim::SimDrive d = sim::ParseSimDrive(R"(# a drive
model: Corvane DT1000 HD-7200
serial: "  ZN1K\"4T8Q"
firmware: "C\xE4\x00X"
cylinders: 16383   # trailing comment
heads: 0x10
sectors: 63
buffer: 0x4000
device: /dev/sdq
device-map: 0x10

attribute: id=194 value=38 worst=45 raw=0x2D00160026 threshold=2 flags=0x0022
attribute: worst=7 id=5
attribute: id=0
identify-word: 83 0x7400
smart-data-byte: 362 0xC2
threshold-byte: 511 0x99
)",
                                             "inline");
  // The device key is stored on the parsed drive itself, before any read happens.
  EXPECT_EQ(d.device_node, "/dev/sdq");
  Read(d);
  EXPECT_EQ(CurrentDisk.ModelNumber, "Corvane DT1000 HD-7200");
  EXPECT_EQ(CurrentDisk.SerialNumber, "ZN1K\"4T8Q");
  EXPECT_EQ(CurrentDisk.FirmwareRev, "C\xE4");  // cut at the zero byte
  EXPECT_EQ(CurrentDisk.Cylinders, 16383);
  // The file gives `heads: 0x10`, so hex is accepted: 0x10 is 16.
  EXPECT_EQ(CurrentDisk.Heads, 16);
  EXPECT_EQ(CurrentDisk.SectorsPerTrack, 63);
  EXPECT_EQ(CurrentDisk.BufferSize, 0x4000);
  EXPECT_EQ(IdentifyWord(CurrentDisk.IdentifyOut, 83), 0x7400);
  // The serial's leading blanks are on the page, as a drive would send them.
  EXPECT_EQ(CurrentDisk.IdentifyOut.bBuffer[IDENTIFY_SERIAL_OFFSET], ' ');
  // device-map 0x10: a packet device, so the reader sent IDENTIFY PACKET DEVICE.
  // (After the device descriptor query and the version query.)
  ASSERT_GE(sim_.exchanges.size(), 3u);
  // The first two exchanges are the device descriptor query and the version query, so index 2 is
  // the identify request. Its byte 10 is the opcode that the packet bit in device-map 0x10 chose.
  EXPECT_EQ(sim_.exchanges[2].request[10], ATAPI_ID_CMD);

  const TSmartAttribute t = SmartAttributeAt(CurrentDisk.SmartDataOut, 0);
  EXPECT_EQ(t.Id, 194);
  EXPECT_EQ(t.Value, 38);
  EXPECT_EQ(t.Worst, 45);
  EXPECT_EQ(static_cast<std::uint16_t>(t.Flags), 0x0022);
  // raw=0x2D00160026 is written least significant byte first into the six raw bytes: 26 00 16 00
  // 2D 00.
  const std::uint8_t raw[6] = {0x26, 0x00, 0x16, 0x00, 0x2D, 0x00};
  EXPECT_EQ(0, std::memcmp(t.RawValue, raw, 6));
  // The second line gives `worst=7 id=5`. The order of fields does not matter, and a value that is
  // left out comes back as 100.
  const TSmartAttribute a = SmartAttributeAt(CurrentDisk.SmartDataOut, 1);
  EXPECT_EQ(a.Id, 5);
  EXPECT_EQ(a.Value, 100);  // default
  EXPECT_EQ(a.Worst, 7);
  // `attribute: id=0` still takes slot 2, with id 0.
  EXPECT_EQ(SmartAttributeAt(CurrentDisk.SmartDataOut, 2).Id, 0);
  // smart-data-byte writes one raw byte of the page after the attributes are laid out, here byte
  // 362.
  EXPECT_EQ(CurrentDisk.SmartDataOut.bBuffer[362], 0xC2);
  // A `threshold=` field on an attribute line fills the threshold page entry in the same slot as
  // that attribute.
  EXPECT_EQ(SmartThresholdAt(CurrentDisk.SmartThresholdsOut, 0).Id, 194);
  EXPECT_EQ(SmartThresholdAt(CurrentDisk.SmartThresholdsOut, 0).Threshold, 2);
  EXPECT_EQ(CurrentDisk.SmartThresholdsOut.bBuffer[511], 0x99);
}

// Separate threshold lines fill the threshold page in the order the lines appear, not in the order
// of the attributes.
TEST_F(FixtureTest, ThresholdLinesBuildThePageInTheirOwnOrder) {
  const sim::SimDrive d = sim::ParseSimDrive(
      "attribute: id=1\nattribute: id=5\nthreshold: id=5 value=36\nthreshold: id=1 value=6\n", "t");
  Read(d);
  // The attributes are listed as 1 then 5, but the first threshold line names id 5, so slot 0 of
  // the threshold page holds 5.
  EXPECT_EQ(SmartThresholdAt(CurrentDisk.SmartThresholdsOut, 0).Id, 5);
  EXPECT_EQ(SmartThresholdAt(CurrentDisk.SmartThresholdsOut, 0).Threshold, 36);
  EXPECT_EQ(SmartThresholdAt(CurrentDisk.SmartThresholdsOut, 1).Id, 1);
  EXPECT_EQ(SmartThresholdAt(CurrentDisk.SmartThresholdsOut, 1).Threshold, 6);
}

// With no fails line, no step fails. Steps may be split over several fails lines, and CRLF line
// ends are accepted.
TEST(FixtureFile, FailsNamesEachStep) {
  const sim::SimDrive none = sim::ParseSimDrive("# nothing fails\n", "f");
  EXPECT_FALSE(none.fail_open || none.fail_version || none.fail_identify || none.fail_smart_data ||
               none.fail_thresholds);
  // A file with no device-map line gets 0x01.
  EXPECT_EQ(none.ide_device_map, 0x01);
  const sim::SimDrive d =
      sim::ParseSimDrive("fails: open version\r\nfails: identify smart-data thresholds\r\n", "f");
  EXPECT_TRUE(d.fail_open && d.fail_version && d.fail_identify && d.fail_smart_data &&
              d.fail_thresholds);
  // A last line without a newline is still parsed, and only the step it names is set.
  EXPECT_TRUE(sim::ParseSimDrive("fails: smart-data", "f").fail_smart_data);
  EXPECT_FALSE(sim::ParseSimDrive("fails: smart-data", "f").fail_thresholds);
}

// Every case opens, whatever its rights. The system model is kept only under `rights: none`, while
// system-temperature is kept either way.
TEST(FixtureFile, RightsNoneKeepsTheTextsForTheSystemsView) {
  struct Case {
    const char* text;
    bool no_rights;
    std::string system_model;
    std::int32_t system_temperature;
    std::string short_problem;
  };
  // 0x32 is 50. 0xFFF6 is taken as a signed 16-bit value, giving -10. A text without a model line
  // keeps an empty system model.
  const Case cases[] = {
      {"model: M1\n", false, "", 0, ""},
      {"model: M1\nrights: all\nsystem-temperature: 41\n", false, "", 41, ""},
      {"model: M1\nrights: none\n", true, "M1", 0, ""},
      {"protocol: nvme\nmodel: M2\nrights: none   # the user's own\nsystem-temperature: 0x32\n",
       true, "M2", 50, ""},
      {"rights: none\nsystem-temperature: 0xFFF6\nshort-problem: Run it with sudo.\n", true, "",
       -10, "Run it with sudo."},
  };
  for (const Case& c : cases) {
    const sim::SimDrive d = sim::ParseSimDrive(c.text, "f");
    EXPECT_EQ(d.no_rights, c.no_rights) << c.text;
    EXPECT_EQ(d.system_model, c.system_model) << c.text;
    EXPECT_EQ(d.system_temperature, c.system_temperature) << c.text;
    EXPECT_EQ(d.short_problem, c.short_problem) << c.text;
    EXPECT_FALSE(d.fail_open) << c.text;  // it exists: the open does not fail
  }
}

// An NVMe drive is built from the identify and health-log keys instead of the ATA pages. Numbers
// may be as wide as 128 bits.
TEST_F(FixtureTest, NvmeDriveComesBackThroughTheReader) {
  const sim::SimDrive d = sim::ParseSimDrive(R"(protocol: nvme   # the driver reports an NVMe bus
model: Corvane NV2 PCIe 1TB
serial: "  S5GX\x01"
firmware: 3B2QGXA7
wctemp: 0x165
critical-warning: 0x04
composite-temperature: 318
available-spare: 97
spare-threshold: 10
percentage-used: 163
data-units-read: 340282366920938463463374607431768211455
data-units-written: 0x0102030405060708090A0B0C0D0E0F10
power-on-hours: 9876
warning-temperature-time: 4294967295
temperature-sensor-8: 300
)",
                                             "inline");
  EXPECT_TRUE(d.nvme);
  Read(d);
  EXPECT_EQ(CurrentDisk.Protocol, TDriveProtocol::Nvme);
  ASSERT_TRUE(CurrentDisk.NvmeIdentifyRead && CurrentDisk.NvmeHealthRead);
  EXPECT_EQ(CurrentDisk.ModelNumber, "Corvane NV2 PCIe 1TB");
  // The reader drops the leading blanks and the trailing 0x01 byte from the serial, while the
  // identify data keeps them as written.
  EXPECT_EQ(CurrentDisk.SerialNumber, "S5GX");
  EXPECT_EQ(CurrentDisk.FirmwareRev, "3B2QGXA7");
  // The texts stand in reading order, blank-padded, at the NVMe offsets.
  const auto& id = CurrentDisk.NvmeIdentify;
  // The serial field is 20 bytes: the 7 bytes of text followed by 13 blanks.
  EXPECT_EQ(
      std::string(id.begin() + NVME_ID_SERIAL_OFFSET, id.begin() + NVME_ID_SERIAL_OFFSET + 20),
      std::string("  S5GX\x01") + std::string(13, ' '));
  // wctemp 0x165 is stored low byte first: 0x65, then 0x01.
  EXPECT_EQ(id[NVME_ID_WCTEMP_OFFSET], 0x65);
  EXPECT_EQ(id[NVME_ID_WCTEMP_OFFSET + 1], 0x01);
  const auto& log = CurrentDisk.NvmeHealth;
  EXPECT_EQ(log[NVME_LOG_CRITICAL_WARNING], 0x04);
  // 318 is 0x13E, so the bytes are 0x3E, then 0x01.
  EXPECT_EQ(log[NVME_LOG_COMPOSITE_TEMPERATURE], 318 & 0xFF);
  EXPECT_EQ(log[NVME_LOG_COMPOSITE_TEMPERATURE + 1], 318 >> 8);
  EXPECT_EQ(log[NVME_LOG_AVAILABLE_SPARE], 97);
  EXPECT_EQ(log[NVME_LOG_SPARE_THRESHOLD], 10);
  EXPECT_EQ(log[NVME_LOG_PERCENTAGE_USED], 163);
  // data-units-read is 2^128-1, so all 16 bytes are 0xFF. data-units-written 0x0102…10 is stored
  // low byte first, so byte i holds 16-i.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(log[NVME_LOG_DATA_UNITS_READ + i], 0xFF) << i;
    EXPECT_EQ(log[NVME_LOG_DATA_UNITS_WRITTEN + i], 16 - i) << i;  // least significant first
  }
  // 9876 is 0x2694, so the bytes are 0x94, 0x26, then zeros.
  EXPECT_EQ(log[NVME_LOG_POWER_ON_HOURS], 9876 & 0xFF);
  EXPECT_EQ(log[NVME_LOG_POWER_ON_HOURS + 1], 9876 >> 8);
  EXPECT_EQ(log[NVME_LOG_POWER_ON_HOURS + 2], 0);
  // 4294967295 is 2^32-1, so it fills all four bytes of the field.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(log[NVME_LOG_WARNING_TEMP_TIME + i], 0xFF) << i;
  // A counter the file does not name stays zero.
  EXPECT_EQ(log[NVME_LOG_CRITICAL_TEMP_TIME], 0);
  // The sensors are two bytes each, so sensor 8 starts (8-1)*2 = 14 bytes after sensor 1.
  EXPECT_EQ(log[NVME_LOG_TEMP_SENSOR_1 + 14], 300 & 0xFF);
  EXPECT_EQ(log[NVME_LOG_TEMP_SENSOR_1 + 15], 300 >> 8);
  // Nothing of ATA is on the drive.
  EXPECT_EQ(d.identify, sim::Page{});
  EXPECT_EQ(d.smart_data, sim::Page{});
}

// health-log-length and nvme-data-offset change the shape of the answer. The NVMe step names
// descriptor and health are accepted by the fails key.
TEST_F(FixtureTest, NvmeAnswerShapeAndFailingSteps) {
  const sim::SimDrive d = sim::ParseSimDrive(
      "protocol: nvme\nhealth-log-length: 100\nnvme-data-offset: 4000\nfails: descriptor health\n",
      "f");
  EXPECT_EQ(d.nvme_health_length, 100u);
  EXPECT_EQ(d.nvme_data_offset, 4000u);
  EXPECT_TRUE(d.fail_descriptor);
  EXPECT_TRUE(d.fail_health);
  EXPECT_FALSE(d.fail_identify);
  const sim::SimDrive ata = sim::ParseSimDrive("protocol: ata\nmodel: X\n", "f");
  EXPECT_FALSE(ata.nvme);
  // The defaults are 512 and 40 even on an ATA drive.
  EXPECT_EQ(ata.nvme_health_length, 512u);
  EXPECT_EQ(ata.nvme_data_offset, 40u);
}

TEST(FixtureFile, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;  // part of the error
  };
  // Most messages start with "file:line:". Checks that depend on the whole file, such as protocol
  // conflicts and mixing the two ways of giving thresholds, name only the file. Numbers too wide
  // to quote are cut to 32 characters followed by "...".
  const Case cases[] = {
      {"model: A\ncolour: blue\n", "x.drive:2: unknown key \"colour\""},
      {"\n\njust words\n", "x.drive:3: expected \"key: value\""},
      {"cylinders: many\n", "x.drive:1: cylinders: expected a number"},
      {"cylinders: 65536\n", "x.drive:1: cylinders: 65536 is out of range"},
      {"heads: 0x\n", "x.drive:1: heads: expected a number"},
      {"model: 0123456789012345678901234567890123456789X\n", "model: 41 bytes"},
      {"firmware: 123456789\n", "x.drive:1: firmware: 9 bytes, the field holds 8"},
      {"serial: \"ABC\n", "x.drive:1: serial: the text has no closing quote"},
      {"serial: \"AB\\q\"\n", "unknown escape \\q"},
      {"serial: \"AB\" CD\n", "unexpected \"CD\" after the closing quote"},
      {"model: A\nmodel: B\n", "x.drive:2: model is given twice"},
      {"attribute: value=3\n", "x.drive:1: attribute: id= is missing"},
      {"attribute: id=1 colour=3\n", "attribute: unknown field \"colour\""},
      {"attribute: id=1 id=2\n", "attribute: id is given twice"},
      {"attribute: id=256\n", "attribute id: 256 is out of range"},
      {"attribute: id=1 raw=0x1000000000000\n", "attribute raw:"},
      {"attribute: id=1 value\n", "attribute: expected name=value"},
      {"threshold: id=1\n", "threshold: needs id= and value="},
      {"fails: open sometimes\n", "x.drive:1: fails: unknown step \"sometimes\""},
      {"fails:\n", "fails: name at least one step"},
      {"identify-word: 83\n", "identify-word: expected two numbers"},
      {"identify-word: 256 1\n", "identify-word: 256 is out of range"},
      {"smart-data-byte: 512 1\n", "smart-data-byte: 512 is out of range"},
      {"attribute: id=1 threshold=5\nthreshold: id=1 value=5\n",
       "x.drive: give thresholds either as threshold="},
      {"protocol: scsi\n", "x.drive:1: protocol: expected ata or nvme"},
      {"protocol: nvme\nprotocol: ata\n", "x.drive:2: protocol is given twice"},
      {"protocol: nvme\ncylinders: 5\n", "x.drive: cylinders: not on an NVMe drive"},
      {"protocol: nvme\nattribute: id=5\n", "x.drive: attribute: not on an NVMe drive"},
      {"power-on-hours: 5\n", "x.drive: power-on-hours: only on an NVMe drive"},
      {"wctemp: 343\n", "x.drive: wctemp: only on an NVMe drive"},
      {"protocol: nvme\ncomposite-temperature: 65536\n",
       "x.drive:2: composite-temperature: 65536 is out of range (16 bits)"},
      {"protocol: nvme\ncritical-warning: 256\n", "critical-warning: 256 is out of range (8 bits)"},
      {"protocol: nvme\npower-cycles: 340282366920938463463374607431768211456\n",
       "x.drive:2: power-cycles: 34028236692093846346337460743176... is out of range (128 bits)"},
      {"protocol: nvme\nmedia-errors: 0x100000000000000000000000000000000\n",
       "media-errors: 0x100000000000000000000000000000... is out of range (128 bits)"},
      {"protocol: nvme\nwarning-temperature-time: 4294967296\n",
       "warning-temperature-time: 4294967296 is out of range (32 bits)"},
      {"protocol: nvme\nmedia-errors: 12x\n", "media-errors: expected a number"},
      {"protocol: nvme\nhealth-log-length: 513\n", "health-log-length: 513 is out of range"},
      {"fails: health sometimes\n", "fails: unknown step \"sometimes\""},
      {"rights: some\n", "x.drive:1: rights: expected all or none, got \"some\""},
      {"rights: none\nrights: all\n", "x.drive:2: rights is given twice"},
      {"system-temperature: hot\n", "system-temperature: expected a number"},
      {"system-temperature: 65536\n", "system-temperature: 65536 is out of range"},
  };
  // Only std::runtime_error is caught, so any other exception type escapes and fails the test.
  for (const Case& c : cases) {
    try {
      sim::ParseSimDrive(c.text, "x.drive");
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
    }
  }
  std::string thirty_one;
  for (int i = 1; i <= 31; ++i) thirty_one += "attribute: id=" + std::to_string(i) + "\n";
  try {
    sim::ParseSimDrive(thirty_one, "x.drive");
    ADD_FAILURE() << "31 attributes taken";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("x.drive:31: attribute: the page holds 30"));
  }
  try {
    // Loading a file that does not exist reports its path.
    sim::LoadSimDrive("/nonexistent/dir/missing.drive");
    ADD_FAILURE() << "a missing file loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("/nonexistent/dir/missing.drive: cannot open"));
  }
}

// Whatever a file holds, a message quotes at most a short excerpt of it, in
// printable ASCII.
TEST(FixtureFile, MessagesQuoteAShortPrintableExcerpt) {
  // The inputs are a run of 10000 digits and a mix of control bytes, an escape sequence and high
  // bytes, which test the cutting and the escaping.
  const std::string digits(10000, '7');
  std::string garbage = "\x01\xFF\x1B[2J";
  // i%100 keeps the bytes between 0x80 and 0xE3.
  for (int i = 0; i < 200; ++i) garbage.push_back(static_cast<char>(0x80 + i % 100));
  struct Case {
    std::string text;
    std::string message;  // part of the error
  };
  // Bytes that are not printable are quoted as \xNN, and long excerpts are cut short, as the first
  // case shows: only 32 sevens, then "...".
  const Case cases[] = {
      {"cylinders: " + digits + "\n", "cylinders: " + std::string(32, '7') + "... is out of range"},
      {"attribute: id=" + digits + "\n", "attribute id: 7777"},
      {garbage + "\n", "expected \"key: value\", got \"\\x01\\xFF\\x1B[2J\\x80"},
      {"heads: \x1B[31mred\n", "heads: expected a number, got \"\\x1B[31mred\""},
      {std::string(5000, 'k') + ": 1\n", "unknown key \"kkkk"},
      {"fails: " + std::string(300, 'z') + "\n", "fails: unknown step \"zzzz"},
      {"attribute: id=1 " + std::string(400, 'q') + "=1\n", "attribute: unknown field \"qqqq"},
      {"serial: \"A\" \x07" + digits + "\n", "unexpected \"\\x07777"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    try {
      sim::ParseSimDrive(c.text, "x.drive");
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_THAT(message, HasSubstr(c.message));
      // However large the input, the whole message stays within 200 bytes.
      EXPECT_LE(message.size(), 200u) << message;
      // Every byte of the message is printable ASCII, so a message cannot carry terminal control
      // codes.
      for (const char ch : message)
        EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "byte " << int(static_cast<unsigned char>(ch));
    }
  }
}

TEST(FixtureFile, ProblemIsWhatTheBackendSays) {
  sim::SimDeviceBackend backend;
  // With an empty drive list, Problem returns no_drive_problem, which is empty by default.
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive0"), "");
  backend.no_drive_problem = "no disk at all";
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive0"), "no disk at all");
  // The quoted value holds escaped quotes and is followed by a comment that is not part of it.
  backend.drives = {sim::ParseSimDrive("problem: \"no \\\"rights\\\"\" # kept\n", "f"),
                    sim::ParseSimDrive("model: fine\n", "f")};
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive0"), "no \"rights\"");
  // Once drives are present, a drive without a problem key, a number past the list, and a path
  // that is not a drive number all give "".
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive1"), "");
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive2"), "");
  EXPECT_EQ(backend.Problem(u"/dev/sda"), "");
}

// The committed drives, read and listed as the window would.
TEST_F(FixtureTest, CommittedDrivesAreWhatTheReadmeSays) {
  struct Case {
    const char* file;
    bool opens, smart_supported;
    const char* model;
    int rows;
    int temperature;
  };
  // `rows` is the list count after FillAttributeList. `opens` says whether the read opened the
  // drive at all; it is false only for no-drive.drive.
  const Case cases[] = {
      {"desktop-hdd.drive", true, true, "Corvane DT1000 HD-7200", 18, 38},
      {"ssd.drive", true, true, "Corvane SN500 SATA SSD 500GB", 14, 31},
      {"thirty-attributes.drive", true, true, "Corvane EX4000 Enterprise HD-7200", 30, 36},
      {"smart-fails.drive", true, true, "Corvane DT500 HD-5400", 0, 0},
      {"non-ascii-model.drive", true, true, "Festpl\xE4tte Z\xFCrich 2000GB", 5, 34},
      {"reordered-thresholds.drive", true, true, "Corvane DT2000 HD-5900", 4, 35},
      {"no-version.drive", true, false, "Corvane DT320 HD-7200", 3, 42},
      {"no-drive.drive", false, false, "", 0, 0},
  };
  // One list is shared by all cases, so each expected count depends on a fill replacing the rows
  // of the case before it.
  ui::TListView list(nullptr, nullptr, "StatusListView");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Opens() counts opens since the backend was made, so the difference across one read is 1 or
    // 0.
    const int opens = sim_.Opens();
    Read(sim::LoadSimDrive(std::string(KELVANE_FIXTURE_DIR) + "/" + c.file));
    FillAttributeList(list);
    EXPECT_EQ(sim_.Opens() - opens, c.opens ? 1 : 0);
    EXPECT_EQ(CurrentDisk.SmartSupported, c.smart_supported);
    EXPECT_EQ(CurrentDisk.ModelNumber, c.model);
    EXPECT_EQ(list.Count(), c.rows);
    EXPECT_EQ(CurrentDisk.Temperature, c.temperature);
  }
}

}  // namespace
