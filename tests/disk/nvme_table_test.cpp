// The attribute table of an NVMe drive: one row per health log field, in log
// order, the values exact at any size, the thresholds where the log or the
// Identify page has one, and the drive temperature from the composite one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/DiskInfo.h"
#include "disk/nvme_health.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/sim/Pages.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListView.h"

using namespace disk;

namespace {

using Row = std::vector<std::u16string>;  // caption, then every sub-item

// Writes v little-endian into `bytes` bytes of the log, starting at byte offset `at`.
void Put(TNvmeHealthLog& log, std::size_t at, std::size_t bytes, std::uint64_t v) {
  sim::PutLittleEndian(log.data(), at, bytes, v);
}

class NvmeTableTest : public ::testing::Test {
 protected:
  // Marks the global drive as NVMe with both the Identify page and the health log read, so
  // FillAttributeList builds the NVMe table. Individual tests clear the flags to take the other
  // paths.
  NvmeTableTest() {
    CurrentDisk = TDiskInfo{};
    CurrentDisk.Protocol = TDriveProtocol::Nvme;
    CurrentDisk.NvmeIdentifyRead = true;
    CurrentDisk.NvmeHealthRead = true;
    list.OnSelectItem = [this](ui::TObject*, ui::TListItem* item, bool) {
      panel.SetCaption(item->SubItems()[4]);
    };
  }
  ~NvmeTableTest() override { CurrentDisk = TDiskInfo{}; }

  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (int i = 0; i < list.Count(); ++i) {
      const ui::TListItem& item = list.Item(i);
      Row r{item.Caption()};
      for (int k = 0; k < item.SubItems().Count(); ++k) r.push_back(item.SubItems()[k]);
      rows.push_back(r);
    }
    return rows;
  }
  // Row `id`'s value and threshold cells, or {"absent"} when there is no such row.
  std::vector<std::u16string> Cells(const std::u16string& id) const {
    for (const Row& r : Rows())
      if (r[0] == id) return {r[2], r[4]};
    return {u"absent"};
  }

  ui::HeadlessBackend backend;
  ui::TApplication app{backend};
  ui::TForm form{nullptr, "HDForm"};
  ui::TListView list{&form, &form, "StatusListView"};
  ui::TStaticText panel{&form, &form, "StatusStaticText"};
};

// NVMe rows always leave the worst cell empty. A threshold is given only where a test expects one.
Row Expected(const char16_t* id, std::uint8_t n, const char16_t* value,
             const char16_t* threshold = u"") {
  return {id, GetNvmeAttributeName(n), value, u"", threshold, GetNvmeAttributeDescription(n)};
}

TEST_F(NvmeTableTest, OneRowPerFieldInLogOrderWithTheWorstCellEmpty) {
  TNvmeHealthLog& log = CurrentDisk.NvmeHealth;
  Put(log, NVME_LOG_CRITICAL_WARNING, 1, 0x04);
  // 318 K minus 273 gives 45 °C, which is both the 01 row's value and the drive temperature.
  Put(log, NVME_LOG_COMPOSITE_TEMPERATURE, 2, 318);
  Put(log, NVME_LOG_AVAILABLE_SPARE, 1, 97);
  Put(log, NVME_LOG_SPARE_THRESHOLD, 1, 10);
  Put(log, NVME_LOG_PERCENTAGE_USED, 1, 163);  // may pass 100
  Put(log, NVME_LOG_DATA_UNITS_READ, 16, 23456789);
  Put(log, NVME_LOG_DATA_UNITS_WRITTEN, 16, 12345678);
  Put(log, NVME_LOG_HOST_READS, 16, 987654321);
  Put(log, NVME_LOG_HOST_WRITES, 16, 87654321);
  Put(log, NVME_LOG_BUSY_TIME, 16, 1234);
  Put(log, NVME_LOG_POWER_CYCLES, 16, 1571);
  Put(log, NVME_LOG_POWER_ON_HOURS, 16, 9876);
  Put(log, NVME_LOG_UNSAFE_SHUTDOWNS, 16, 71);
  Put(log, NVME_LOG_MEDIA_ERRORS, 16, 2);
  Put(log, NVME_LOG_ERROR_LOG_ENTRIES, 16, 1830);
  Put(log, NVME_LOG_WARNING_TEMP_TIME, 4, 12);
  Put(log, NVME_LOG_CRITICAL_TEMP_TIME, 4, 3);
  Put(log, NVME_LOG_TEMP_SENSOR_1, 2, 320);
  // With 2-byte sensors, byte +6 is sensor 4. It becomes row CE, 0xC8 + 2 × 3, and its 300 K shows
  // as 27.
  Put(log, NVME_LOG_TEMP_SENSOR_1 + 6, 2, 300);  // sensor 4; 2, 3 and 5 to 8 report none
  // A warning temperature of 343 K becomes the composite row's threshold, 70.
  sim::PutLittleEndian(CurrentDisk.NvmeIdentify.data(), NVME_ID_WCTEMP_OFFSET, 2, 343);

  FillAttributeList(list);

  // The available-spare threshold appears only as row 03's threshold, not as a row of its own.
  // Zero sensors give no row.
  const std::vector<Row> want = {
      Expected(u"00", 0x00, u"4"),         Expected(u"01", 0x01, u"45", u"70"),
      Expected(u"03", 0x03, u"97", u"10"), Expected(u"05", 0x05, u"163"),
      Expected(u"20", 0x20, u"23456789"),  Expected(u"30", 0x30, u"12345678"),
      Expected(u"40", 0x40, u"987654321"), Expected(u"50", 0x50, u"87654321"),
      Expected(u"60", 0x60, u"1234"),      Expected(u"70", 0x70, u"1571"),
      Expected(u"80", 0x80, u"9876"),      Expected(u"90", 0x90, u"71"),
      Expected(u"A0", 0xA0, u"2"),         Expected(u"B0", 0xB0, u"1830"),
      Expected(u"C0", 0xC0, u"12"),        Expected(u"C4", 0xC4, u"3"),
      Expected(u"C8", 0xC8, u"47"),        Expected(u"CE", 0xCE, u"27"),
  };
  EXPECT_EQ(Rows(), want);
  EXPECT_EQ(CurrentDisk.Temperature, 45);
  // The first row is selected and its description is in the panel.
  ASSERT_GT(list.Count(), 0);
  EXPECT_TRUE(list.Item(0).Selected());
  EXPECT_EQ(panel.Caption(), GetNvmeAttributeDescription(0x00));
}

TEST_F(NvmeTableTest, CompositeTemperatureRowAndDriveTemperature) {
  struct Case {
    const char* what;
    std::uint16_t kelvin;
    std::u16string value;
    std::int32_t temperature;
  };
  // The cell shows kelvin − 273 as signed text, and it is empty for 0 K. The drive temperature
  // takes that figure only in 1..255, otherwise 0. So 273 K and 529 K (256 °C) both give 0, and
  // 65535 K shows 65262.
  const Case cases[] = {
      {"0 K: the drive reports none", 0, u"", 0},
      {"318 K", 318, u"45", 45},
      {"274 K: 1 degree", 274, u"1", 1},
      {"273 K: 0 degrees, no temperature", 273, u"0", 0},
      {"200 K: below freezing, shown but no drive temperature", 200, u"-73", 0},
      {"1 K", 1, u"-272", 0},
      {"528 K: 255 degrees, the most the tray draws", 528, u"255", 255},
      {"529 K: no drive runs at 256 degrees", 529, u"256", 0},
      {"65535 K", 65535, u"65262", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentDisk.NvmeHealth.fill(0);
    // Proves the fill overwrites the earlier value even when the new drive's temperature comes out
    // as 0.
    CurrentDisk.Temperature = 7;  // an earlier drive's
    Put(CurrentDisk.NvmeHealth, NVME_LOG_COMPOSITE_TEMPERATURE, 2, c.kelvin);
    FillAttributeList(list);
    EXPECT_EQ(Cells(u"01"), (std::vector<std::u16string>{c.value, u""}));
    EXPECT_EQ(CurrentDisk.Temperature, c.temperature);
    EXPECT_EQ(NvmeDriveTemperature(c.kelvin), c.temperature);
  }
}

TEST_F(NvmeTableTest, ThresholdsComeFromTheIdentifyPageAndTheLog) {
  struct Case {
    const char* what;
    bool identify_read;
    std::uint16_t wctemp;
    std::uint8_t spare_threshold;
    std::vector<std::u16string> composite, spare;
  };
  const Case cases[] = {
      {"warning temperature 343 K", true, 343, 10, {u"40", u"70"}, {u"100", u"10"}},
      {"warning temperature 0: none", true, 0, 5, {u"40", u""}, {u"100", u"5"}},
      {"identify not read: none", false, 343, 0, {u"40", u""}, {u"100", u"0"}},
      {"warning temperature 65535 K", true, 65535, 255, {u"40", u"65262"}, {u"100", u"255"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentDisk.NvmeHealth.fill(0);
    CurrentDisk.NvmeIdentify.fill(0);
    CurrentDisk.NvmeIdentifyRead = c.identify_read;
    sim::PutLittleEndian(CurrentDisk.NvmeIdentify.data(), NVME_ID_WCTEMP_OFFSET, 2, c.wctemp);
    Put(CurrentDisk.NvmeHealth, NVME_LOG_COMPOSITE_TEMPERATURE, 2, 313);
    Put(CurrentDisk.NvmeHealth, NVME_LOG_AVAILABLE_SPARE, 1, 100);
    Put(CurrentDisk.NvmeHealth, NVME_LOG_SPARE_THRESHOLD, 1, c.spare_threshold);
    FillAttributeList(list);
    EXPECT_EQ(Cells(u"01"), c.composite);
    EXPECT_EQ(Cells(u"03"), c.spare);
    // No other row has a threshold.
    for (const Row& r : Rows())
      if (r[0] != u"01" && r[0] != u"03") {
        EXPECT_EQ(r[4], u"") << ui::ToUtf8(r[0]);
      }
  }
}

TEST_F(NvmeTableTest, TemperatureSensorsShowOnlyWhenNotZero) {
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    CurrentDisk.NvmeHealth.fill(0);
    // Sensor k (0-based) sits at 2k bytes past sensor 1. Holding 300 + k K, it becomes row 0xC8 +
    // 2k with value 27 + k. For example, k = 3 gives row CE with value 30.
    Put(CurrentDisk.NvmeHealth, NVME_LOG_TEMP_SENSOR_1 + 2 * k, 2, 300 + k);
    FillAttributeList(list);
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 17u);  // 16 fixed rows and this sensor's
    const char16_t hex[] = u"0123456789ABCDEF";
    const int id = 0xC8 + 2 * k;
    EXPECT_EQ(rows.back()[0], (std::u16string{hex[id >> 4], hex[id & 15]}));
    EXPECT_EQ(rows.back()[2], ui::IntToText(27 + k));
  }
}

TEST_F(NvmeTableTest, NoHealthLogNoRows) {
  // Without the health log, the composite 318 K written below must not produce any row or
  // temperature.
  CurrentDisk.NvmeHealthRead = false;
  Put(CurrentDisk.NvmeHealth, NVME_LOG_COMPOSITE_TEMPERATURE, 2, 318);  // not to be believed
  CurrentDisk.Temperature = 0;
  panel.SetCaption(u"before");
  FillAttributeList(list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(CurrentDisk.Temperature, 0);
  // No rows means no selection event, so the panel keeps its old caption.
  EXPECT_EQ(panel.Caption(), u"before");
}

TEST(NvmeHealthRows, CountersPrintExactlyAtEverySize) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string decimal;
  };
  const Case cases[] = {
      {{}, "0"},
      {std::vector<std::uint8_t>(16, 0), "0"},
      {{1}, "1"},
      {{0xFF}, "255"},
      {{0x00, 0x01}, "256"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {std::vector<std::uint8_t>(8, 0xFF), "18446744073709551615"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1}, "18446744073709551616"},
      {std::vector<std::uint8_t>(16, 0xFF), "340282366920938463463374607431768211455"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
       "170141183460469231731687303715884105728"},
      {{0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "10"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecimalOfLittleEndian(c.bytes.data(), c.bytes.size()), c.decimal);

  // Every counter of the log at 2^128 - 1, and the minute counters at 2^32 - 1.
  TNvmeHealthLog log{};
  // 176 − 32 + 16 = 160 bytes, the ten 16-byte counters with ids 0x20 to 0xB0.
  std::memset(log.data() + NVME_LOG_DATA_UNITS_READ, 0xFF, 176 - 32 + 16);
  // Eight bytes cover both 4-byte minute counters, which lie next to each other.
  std::memset(log.data() + NVME_LOG_WARNING_TEMP_TIME, 0xFF, 8);
  // A null Identify page leaves no source for the warning-temperature threshold.
  for (const TNvmeHealthRow& r : NvmeHealthRows(log, nullptr)) {
    if (r.Id >= 0x20 && r.Id <= 0xB0) {
      EXPECT_EQ(r.Value, "340282366920938463463374607431768211455") << int(r.Id);
    }
    if (r.Id == 0xC0 || r.Id == 0xC4) {
      EXPECT_EQ(r.Value, "4294967295") << int(r.Id);
    }
  }
}

TEST(NvmeCatalogue, EveryRowIsNamedAndDescribedOthersAreUnknown) {
  TNvmeHealthLog log{};
  // Every sensor gets 0x0101, which is not zero, so all eight appear: 16 fixed rows plus 8 make
  // 24.
  std::memset(log.data() + NVME_LOG_TEMP_SENSOR_1, 0x01, 16);  // all 8 sensors
  const std::vector<TNvmeHealthRow> rows = NvmeHealthRows(log, nullptr);
  ASSERT_EQ(rows.size(), 24u);
  std::vector<std::u16string> names;
  for (const TNvmeHealthRow& r : rows) {
    const std::u16string name = GetNvmeAttributeName(r.Id);
    EXPECT_NE(name, u"Unknown attribute") << int(r.Id);
    const std::u16string description = GetNvmeAttributeDescription(r.Id);
    EXPECT_FALSE(description.empty()) << int(r.Id);
    EXPECT_LT(description.size(), 326u) << int(r.Id);  // no tooltip needed
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << int(r.Id) << " named twice";
    names.push_back(name);
  }
  // Ids that are no health log field must fall back to the unknown name and an empty description.
  for (int id : {0x02, 0x04, 0x06, 0x1F, 0x21, 0xC1, 0xC9, 0xD8, 0xFF}) {
    EXPECT_EQ(GetNvmeAttributeName(static_cast<std::uint8_t>(id)), u"Unknown attribute") << id;
    EXPECT_EQ(GetNvmeAttributeDescription(static_cast<std::uint8_t>(id)), u"") << id;
  }
}

}  // namespace
