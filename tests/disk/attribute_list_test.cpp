// FillAttributeList over small SMART pages: which entries become rows, what the
// rows hold, the temperature it picks, and the first-row selection that fills
// the description panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "disk/DiskInfo.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/sim/Pages.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListView.h"

using namespace disk;

namespace {

using sim::Attribute;
using Row = std::vector<std::u16string>;  // caption, then every sub-item

// One call of the list's OnSelectItem handler: the row index and whether that row became selected.
// Tests count these to see which events a fill raises.
struct SelectEvent {
  int row;
  bool selected;
};

// Resets the global CurrentDisk in both the constructor and the destructor, so each test starts
// from an empty drive and leaves none behind. The members are built in declaration order. The
// backend must come before app, and form before list and panel, because each takes the one before
// it.
class AttributeListTest : public ::testing::Test {
 protected:
  // Gives the list the main window's five columns and a handler that copies sub-item 4 into the
  // panel. Sub-item 4 is the description, which has no column of its own.
  AttributeListTest() {
    CurrentDisk = TDiskInfo{};
    list.Columns = {
        {u"ID", 30}, {u"Attribute", 160}, {u"Value", 63}, {u"Worst", 63}, {u"Threshold", 66}};
    // The panel shows the fifth sub-item of the row whose selection changed,
    // as the main window does.
    list.OnSelectItem = [this](ui::TObject*, ui::TListItem* item, bool selected) {
      events.push_back({item->Index(), selected});
      panel.SetCaption(item->SubItems()[4]);
    };
  }
  ~AttributeListTest() override { CurrentDisk = TDiskInfo{}; }

  // Copies the raw page bytes into the SMART data and threshold buffers. memcpy writes data.size()
  // bytes, so a page must not be larger than its buffer. This overload lets a test pair pages that
  // do not match.
  static void SetPages(const sim::Page& data, const sim::Page& thresholds) {
    std::memcpy(CurrentDisk.SmartDataOut.bBuffer, data.data(), data.size());
    std::memcpy(CurrentDisk.SmartThresholdsOut.bBuffer, thresholds.data(), thresholds.size());
  }
  // Builds both pages from one attribute list, so each slot's id and threshold line up.
  static void SetPages(const std::vector<Attribute>& attributes) {
    SetPages(sim::SmartDataPage(attributes), sim::ThresholdPage(attributes));
  }

  // Flattens each item into its caption followed by every sub-item, so a whole table can be
  // compared in one EXPECT_EQ.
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
  // Only the captions, for tests about which entries become rows and in what order.
  std::vector<std::u16string> Captions() const {
    std::vector<std::u16string> c;
    for (int i = 0; i < list.Count(); ++i) c.push_back(list.Item(i).Caption());
    return c;
  }

  ui::HeadlessBackend backend;
  ui::TApplication app{backend};
  ui::TForm form{nullptr, "HDForm"};
  ui::TListView list{&form, &form, "StatusListView"};
  ui::TStaticText panel{&form, &form, "StatusStaticText"};
  // Filled by the handler. Tests clear it before the fill whose events they check.
  std::vector<SelectEvent> events;
};

TEST_F(AttributeListTest, RowHoldsCaptionNameValuesThresholdAndHiddenDescription) {
  // The extremes 200/7 and 0/255 come out as plain decimal text. The raw value 1234 appears in no
  // cell.
  SetPages({{.id = 5, .value = 200, .worst = 7, .raw = 0, .threshold = 36},
            {.id = 9, .value = 0, .worst = 255, .raw = 1234, .threshold = 0}});
  FillAttributeList(list);
  const std::vector<Row> want = {
      {u"05", u"Reallocated Sectors Count", u"200", u"7", u"36", GetAttributeDescription(5)},
      {u"09", u"Power-On Hours", u"0", u"255", u"0", GetAttributeDescription(9)},
  };
  EXPECT_EQ(Rows(), want);
  // Five columns show the caption and four sub-items; the fifth sub-item has no
  // column of its own.
  EXPECT_EQ(list.Columns.size(), 5u);
  EXPECT_EQ(list.Item(0).SubItems().Count(), 5);
  // Id 5's description is 502 code units long, the same figure the catalogue test keeps.
  EXPECT_EQ(list.Item(0).SubItems()[4].size(), 502u);
}

TEST_F(AttributeListTest, CaptionsAreTwoUpperCaseHexDigits) {
  // Hex captions in page order, not sorted. For example, 250 gives FA and 16 gives 10.
  SetPages({{.id = 9}, {.id = 250}, {.id = 194}, {.id = 1}, {.id = 16}, {.id = 255}});
  FillAttributeList(list);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"09", u"FA", u"C2", u"01", u"10", u"FF"}));
}

TEST_F(AttributeListTest, NothingFromTheFirstEmptyEntryOnIsShown) {
  // Id 0 ends the list, so id 5 after it never becomes a row.
  SetPages({{.id = 1}, {.id = 3}, {.id = 0}, {.id = 5}});
  FillAttributeList(list);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"01", u"03"}));
}

TEST_F(AttributeListTest, ThirtyFullSlotsGiveThirtyRowsInPageOrder) {
  std::vector<Attribute> attributes;
  std::vector<std::u16string> want;
  for (int k = 0; k < 30; ++k) {
    // For k = 0..29 the ids run from 250 down to 47. None of them is 0, so no entry ends the list
    // early.
    const auto id = static_cast<std::uint8_t>(250 - 7 * k);  // descending, all non-zero
    attributes.push_back({.id = id, .value = static_cast<std::uint8_t>(k), .threshold = 0});
    char buf[3];
    std::snprintf(buf, sizeof buf, "%.2X", id);
    want.push_back(std::u16string(buf, buf + 2));
  }
  SetPages(attributes);
  FillAttributeList(list);
  ASSERT_EQ(Captions(), want);
  // Sub-item 1 is the value. Seeing value k in row k proves the rows keep page order.
  for (int k = 0; k < 30; ++k) EXPECT_EQ(list.Item(k).SubItems()[1], ui::IntToText(k));
}

TEST_F(AttributeListTest, ThresholdsPairByPositionNotById) {
  // The data page holds ids 1, 3, 5, but the threshold page lists 5, 1, 3. Row 0 (id 1) must take
  // slot 0's threshold, 50, not the 10 that the threshold page gives id 1.
  const sim::Page data = sim::SmartDataPage({{.id = 1}, {.id = 3}, {.id = 5}});
  const sim::Page thresholds = sim::ThresholdPage(
      std::vector<std::pair<std::uint8_t, std::uint8_t>>{{5, 50}, {1, 10}, {3, 30}});
  SetPages(data, thresholds);
  FillAttributeList(list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(0).SubItems()[3], u"50");
  EXPECT_EQ(list.Item(1).SubItems()[3], u"10");
  EXPECT_EQ(list.Item(2).SubItems()[3], u"30");
}

TEST_F(AttributeListTest, PageBytesAfterTheThirtiethEntryAreNeverRead) {
  std::vector<Attribute> attributes;
  for (int k = 0; k < 30; ++k)
    attributes.push_back({.id = static_cast<std::uint8_t>(k + 1),
                          .value = static_cast<std::uint8_t>(100 + k),
                          .threshold = static_cast<std::uint8_t>(k)});
  sim::Page data = sim::SmartDataPage(attributes);
  sim::Page thresholds = sim::ThresholdPage(attributes);
  SetPages(data, thresholds);
  FillAttributeList(list);
  const std::vector<Row> clean = Rows();
  const int clean_temperature = CurrentDisk.Temperature;

  // Bytes 362 on look like more entries, a temperature among them.
  for (std::size_t i = 362; i < data.size(); ++i) data[i] = thresholds[i] = 0xC2;
  // None of ids 1 to 30 is 194 or 231. Both fills should therefore leave the freshly reset
  // temperature as it was.
  CurrentDisk = TDiskInfo{};
  SetPages(data, thresholds);
  FillAttributeList(list);
  EXPECT_EQ(Rows(), clean);
  EXPECT_EQ(list.Count(), 30);
  EXPECT_EQ(CurrentDisk.Temperature, clean_temperature);
}

TEST_F(AttributeListTest, UnknownIdsAndNamedIdsWithoutDescriptionGetEmptyDescriptions) {
  // 188 and 14 are not in the catalogue. 187, 189, 197 and 206 are named but have no description.
  // Every row must still carry five sub-items, with an empty sub-item 4.
  SetPages({{.id = 188}, {.id = 187}, {.id = 189}, {.id = 197}, {.id = 206}, {.id = 14}});
  FillAttributeList(list);
  const std::vector<std::pair<std::u16string, std::u16string>> want = {
      {u"BC", u"Unknown attribute"}, {u"BB", u"Vendor Specific"},
      {u"BD", u"Vendor Specific"},   {u"C5", u"Current Pending Sector Count"},
      {u"CE", u"Flying Height"},     {u"0E", u"Unknown attribute"},
  };
  ASSERT_EQ(list.Count(), static_cast<int>(want.size()));
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.Item(i).Caption(), want[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(list.Item(i).SubItems()[0], want[static_cast<std::size_t>(i)].second);
    ASSERT_EQ(list.Item(i).SubItems().Count(), 5);
    EXPECT_EQ(list.Item(i).SubItems()[4], u"");
  }
}

// One temperature scenario: a label for SCOPED_TRACE, the page's entries, and the Temperature
// expected after the fill.
struct TemperatureCase {
  const char* what;
  std::vector<Attribute> attributes;
  int want;
};

TEST_F(AttributeListTest, TemperatureFromTheLastShownEntry194Or231) {
  // Worked rules: for id 194, a worst of 193 (below the id) takes the low raw byte, 38, while a
  // worst of 194 takes the value, 100. Id 231 behaves the same way. Raw 0x…0E2D gives 0x2D = 45.
  // When several entries match, the last one wins. 190 is not a temperature id, and an entry
  // behind id 0 is never reached, so both leave the seeded 7.
  const TemperatureCase cases[] = {
      {"194, worst below id: raw byte", {{.id = 194, .value = 100, .worst = 100, .raw = 38}}, 38},
      {"194, worst 193: raw byte", {{.id = 194, .value = 100, .worst = 193, .raw = 38}}, 38},
      {"194, worst 194: value", {{.id = 194, .value = 100, .worst = 194, .raw = 38}}, 100},
      {"194, worst 255: value", {{.id = 194, .value = 61, .worst = 255, .raw = 38}}, 61},
      {"231, worst 230: raw byte", {{.id = 231, .value = 90, .worst = 230, .raw = 41}}, 41},
      {"231, worst 231: value", {{.id = 231, .value = 90, .worst = 231, .raw = 41}}, 90},
      {"only the first raw byte", {{.id = 194, .worst = 50, .raw = 0x0A0B0C0D0E2Dull}}, 45},
      {"raw byte 0", {{.id = 194, .worst = 50, .raw = 0x1200}}, 0},
      {"raw byte 255", {{.id = 194, .worst = 50, .raw = 0xFF}}, 255},
      {"194 then 231",
       {{.id = 194, .worst = 50, .raw = 30}, {.id = 9}, {.id = 231, .worst = 50, .raw = 40}},
       40},
      {"231 then 194",
       {{.id = 231, .worst = 50, .raw = 40}, {.id = 9}, {.id = 194, .worst = 50, .raw = 30}},
       30},
      {"two 194 entries: the last",
       {{.id = 194, .worst = 1, .raw = 20}, {.id = 194, .worst = 1, .raw = 21}},
       21},
      {"190 is no temperature", {{.id = 190, .value = 60, .worst = 50, .raw = 40}}, 7},
      {"194 behind an empty entry", {{.id = 1}, {.id = 0}, {.id = 194, .worst = 1, .raw = 40}}, 7},
  };
  for (const TemperatureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh drive for every case, so no earlier case's pages or temperature carry over.
    CurrentDisk = TDiskInfo{};
    // A value the routine must overwrite, or leave alone when no entry sets it.
    CurrentDisk.Temperature = 7;
    SetPages(c.attributes);
    FillAttributeList(list);
    EXPECT_EQ(CurrentDisk.Temperature, c.want);
  }
}

TEST_F(AttributeListTest, EmptyPageLeavesListEmptyAndPanelUntouched) {
  panel.SetCaption(u"previous description");
  panel.SetHint(u"previous hint");
  panel.SetShowHint(true);
  // One fill with rows, then a drive that gave no pages (the reader's reset).
  SetPages({{.id = 1}, {.id = 194, .worst = 1, .raw = 40}});
  FillAttributeList(list);
  // Selects row 1 as a click would, so the panel shows id 194's description before the refill.
  list.UserSelect(1);
  const std::u16string shown = panel.Caption();
  events.clear();

  // All-zero pages have id 0 in the first slot, so the refill yields no rows. The reset also
  // brings Temperature to 0, and the fill leaves it there.
  CurrentDisk = TDiskInfo{};
  FillAttributeList(list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Selected(), nullptr);
  EXPECT_EQ(CurrentDisk.Temperature, 0);
  // No row means no selection event, so the panel keeps its caption, hint and hint flag.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(panel.Caption(), shown);
  EXPECT_EQ(panel.HintText(), u"previous hint");
  EXPECT_TRUE(panel.ShowHint());
}

TEST_F(AttributeListTest, SelectsTheFirstRowAndRaisesItsEventBeforeReturning) {
  SetPages({{.id = 5}, {.id = 9}});
  FillAttributeList(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Selected(), &list.Item(0));
  // Exactly one event, already raised when FillAttributeList returns. The panel therefore already
  // shows row 0's description.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].row, 0);
  EXPECT_TRUE(events[0].selected);
  EXPECT_EQ(panel.Caption(), GetAttributeDescription(5));
}

TEST_F(AttributeListTest, EveryFillSelectsTheFirstRowAnew) {
  SetPages({{.id = 5}, {.id = 9}, {.id = 12}});
  FillAttributeList(list);
  // The user moves the selection to row 2 (id 12). The refill must move it back to the new row 0.
  list.UserSelect(2);
  ASSERT_EQ(panel.Caption(), GetAttributeDescription(12));
  events.clear();

  // The old rows go without events; only the new first row raises one.
  SetPages({{.id = 9}, {.id = 5}});
  FillAttributeList(list);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Selected(), &list.Item(0));
  // Clearing the old rows raises no deselection events. The only event is the new row 0's.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].row, 0);
  EXPECT_TRUE(events[0].selected);
  EXPECT_EQ(panel.Caption(), GetAttributeDescription(9));
}

TEST_F(AttributeListTest, AnErrorInTheSelectionHandlerReachesTheCaller) {
  SetPages({{.id = 1}});
  // A handler that throws during the fill's own selection of row 0.
  list.OnSelectItem = [](ui::TObject*, ui::TListItem*, bool) {
    throw std::runtime_error("list failed");
  };
  EXPECT_THROW(FillAttributeList(list), std::runtime_error);
  // The exception reaches the caller unreported. The application records nothing in error_reports.
  EXPECT_TRUE(backend.error_reports.empty());
}

}  // namespace
