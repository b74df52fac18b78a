// The main window on the headless backend, its drives simulated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/HDUnit.h"
#include "disk/DiskInfo.h"
#include "disk/nvme_health.h"
#include "disk/smart.h"
#include "icons/AppIcon.h"
#include "icons/MakeIcon.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/sim/Pages.h"
#include "platform/sim/SimDevice.h"

using namespace disk;

// Gives the tests a way to call the form's RefreshDriveInfo directly, outside the Refresh button
// and the timer, so that an error escaping the refresh can be seen before anything catches it.
class THDFormTestPeer {
 public:
  static void RefreshDriveInfo(THDForm& f) { f.RefreshDriveInfo(); }
};

namespace {

using ui::Text;

// The same attribute list feeds both the data page and the threshold page, so every attribute the
// drive reports has a matching threshold entry.
sim::SimDrive MakeDrive(const sim::Identity& id, const std::vector<sim::Attribute>& attributes) {
  sim::SimDrive d;
  d.identify = sim::IdentifyPage(id);
  d.smart_data = sim::SmartDataPage(attributes);
  d.thresholds = sim::ThresholdPage(attributes);
  return d;
}

// A drive whose attribute 194 carries `celsius` in its raw value (worst below
// the id); 0 gives a drive without a temperature attribute.
std::vector<sim::Attribute> TemperatureAttributes(int celsius) {
  // Attributes 1 and 9 are always present, so a drive built with 0 still lists two rows. With a
  // temperature it lists three, and the third row's caption is 194 in hex, "C2".
  std::vector<sim::Attribute> a = {{1, 100, 100, 0, 0x0F, 6}, {9, 98, 98, 1234, 0x32, 0}};
  // Only a positive value adds attribute 194, so a negative value also gives a drive without a
  // temperature.
  if (celsius > 0) a.push_back({194, 100, 100, static_cast<std::uint64_t>(celsius), 0x22, 0});
  return a;
}

// The identity's numbers are the ones the geometry fields show: 16383 cylinders, 16 heads, 63
// sectors per track and a buffer of 8192.
sim::SimDrive DriveAt(int celsius, const std::string& model = "SIM DISK") {
  return MakeDrive({model, "SN0001", "FW01", 16383, 16, 63, 8192}, TemperatureAttributes(celsius));
}

// Compares size, colour pixels and mask. A null image on either side never matches, so two icons
// that both failed to appear do not pass as equal.
bool SameImage(const ui::TIconImage* a, const ui::TIconImage* b) {
  return a != nullptr && b != nullptr && a->Width == b->Width && a->Height == b->Height &&
         a->Color == b->Color && a->Mask == b->Mask;
}

// The same comparison for an icon handle, through the image it holds.
bool SameImage(const ui::TIconImage* a, const ui::HICON& b) {
  return SameImage(a, b.get());
}

// Other also covers digits drawn in more than one colour.
enum class Hue { None, Blue, Yellow, Red, Other };

// The colour of the drawn digits: the pixels where the mask shows the image,
// but for the black or white edge around the digits.
Hue DigitHue(const ui::TIconImage* icon) {
  // No icon at all counts as no colour, not as a failure of the comparison.
  if (icon == nullptr) return Hue::None;
  Hue hue = Hue::None;
  for (int y = 0; y < icon->Height; ++y) {
    for (int x = 0; x < icon->Width; ++x) {
      // Pixels with their mask bit set are left out: by the comment above, the mask hides them
      // there.
      if (icon->MaskBit(x, y)) continue;
      const std::uint32_t c = icon->ColorAt(x, y);
      // Pure black and pure white are the edge around the digits, so they never decide the hue.
      if (c == 0x000000 || c == 0xFFFFFF) continue;
      // Colours are read as 0xRRGGBB. For example, 0xE02020 gives r 224, g 32 and b 32, which only
      // the red test below accepts.
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      Hue h = Hue::Other;
      // The three tests cannot all hold at once (blue needs b above 128, the other two need b
      // below 100, yellow needs g above 160 and red needs g below 100), so each pixel gets at most
      // one named hue. A pixel that fits none is Other.
      if (b > 128 && r < 100 && g < 160) h = Hue::Blue;
      if (r > 160 && g > 160 && b < 100) h = Hue::Yellow;
      if (r > 160 && g < 100 && b < 100) h = Hue::Red;
      // The first pixel whose hue differs from the ones before it makes the whole icon Other. An
      // icon with no counted pixels stays None.
      if (hue != Hue::None && hue != h) return Hue::Other;
      hue = h;
    }
  }
  return hue;
}

// Each test gets a fresh headless UI backend with simulated time and a fresh simulated drive
// layer, which SetUp installs as the device backend and TearDown takes out again.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The title and icon are set before any form exists. The error-report and tray tests below
    // expect "Kelvane" as the report title and as the tray tip.
    application_ = std::make_unique<ui::TApplication>(backend);
    application_->Title = u"Kelvane";
    // A 32-pixel image. The icon-set test checks that the list's entry 0 is a 16-pixel icon and
    // not this one.
    application_->Icon.SetHandle(CreateApplicationIcon(32));
    // Clears the shared disk record, so a previous test's read cannot show through in this one.
    CurrentDisk = TDiskInfo{};
    // The backend in place before the test is kept so that TearDown can put it back.
    previous_devices_ = disk::SetDeviceBackend(&devices);
  }
  void TearDown() override {
    // The form goes first, while the simulated drives it may still reach are installed.
    form_.reset();
    disk::SetDeviceBackend(previous_devices_);
  }

  THDForm& Create() {
    // Building the form already probes the drives and reads the first one; the probe tests check
    // open calls right after Create, without Run.
    form_ = std::make_unique<THDForm>(nullptr);
    application_->SetMainForm(form_.get());
    return *form_;
  }
  // Shown as Run shows it (the headless message loop returns at once).
  THDForm& CreateAndShow() {
    Create();
    // On the headless backend Run shows the main form and returns at once, so the test goes on
    // with the window visible.
    application_->Run();
    return *form_;
  }
  ui::TApplication& App() { return *application_; }

  // Drive number `n` now answers with temperature `celsius`.
  void SetTemperature(int celsius, std::size_t n = 0) {
    // Both pages come from the same list, so data and thresholds stay in step. The identity page
    // is left as it was. The new value is seen at the next read.
    devices.drives[n].smart_data = sim::SmartDataPage(TemperatureAttributes(celsius));
    devices.drives[n].thresholds = sim::ThresholdPage(TemperatureAttributes(celsius));
  }

  // Records the shell, notification-area and error-report calls, and moves the timers only when
  // the test calls Advance.
  ui::HeadlessBackend backend;
  // Lists the drives the simulated layer answers for, and records every open and exchange made on
  // them.
  sim::SimDeviceBackend devices;

 private:
  // Members are destroyed in reverse order: form_, then application_, then devices and backend.
  // The application therefore outlives the form, and both backends outlive the application.
  std::unique_ptr<ui::TApplication> application_;
  disk::DeviceBackend* previous_devices_ = nullptr;
  std::unique_ptr<THDForm> form_;
};

// ---- Window and layout ------------------------------------------------------

TEST_F(FormTest, WindowLayoutAndParentsBeforeChildren) {
  THDForm& f = Create();
  EXPECT_EQ(f.Caption(), u"Kelvane v1.4");
  EXPECT_EQ(f.ClientWidth(), 456);
  EXPECT_EQ(f.ClientHeight(), 518);
  EXPECT_EQ(f.Font().Name, u"Tahoma");
  EXPECT_EQ(f.Font().Height, 11);

  // Peers are made in ownership order: every parent must come first.
  const auto& list = f.Components();
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto* control = dynamic_cast<ui::TControl*>(list[i]);
    if (control == nullptr || control->Parent() == &f) continue;
    const auto parent = std::find(list.begin(), list.end(), control->Parent());
    ASSERT_NE(parent, list.end()) << control->Name();
    EXPECT_LT(parent - list.begin(), static_cast<std::ptrdiff_t>(i)) << control->Name();
  }
  EXPECT_EQ(f.DriveComboBox.Parent(), &f.DriveGroupBox);
  EXPECT_EQ(f.TemperatureLabel.Parent(), &f.TemperatureGroupBox);
  EXPECT_EQ(f.TrackLabel.Parent(), &f.InformationGroupBox);
  EXPECT_EQ(f.StatusStaticText.Parent(), &f.StatusGroupBox);

  EXPECT_EQ(f.TemperatureLabel.Font().Height, 29);
  EXPECT_EQ(f.TemperatureLabel.Font().Color, ui::clHighlight);
  EXPECT_EQ(f.TemperatureLabel.Alignment, ui::TAlignment::Center);
  EXPECT_FALSE(f.TemperatureLabel.AutoSize);
  ASSERT_EQ(f.StatusListView.Columns.size(), 5u);
  EXPECT_EQ(f.StatusListView.Columns[4].Caption, u"Threshold");
  EXPECT_EQ(f.StatusListView.Columns[4].Width, 66);
  // The refresh period is 30 s. The timing tests below count from this value.
  EXPECT_EQ(f.Timer.Interval(), 30000u);
  EXPECT_TRUE(f.Timer.Enabled());
}

TEST_F(FormTest, WebLabelIsCentredAndOpensTheAddressOnce) {
  THDForm& f = Create();
  // Centred in the 456-pixel client area, a left edge of 161 leaves 161 on each side, for a label
  // 134 wide.
  EXPECT_EQ(f.WebLabel.Left(), 161);
  EXPECT_EQ(f.WebLabel.Top(), 498);
  EXPECT_EQ(f.WebLabel.Caption(), u"kelvane.example.org");
  EXPECT_EQ(f.WebLabel.Cursor, ui::TCursor::HandPoint);
  EXPECT_FALSE(f.WebLabel.ParentFont());

  // One click must give exactly one shell call, with the form as owner and the "open" verb.
  f.WebLabel.UserClick();
  ASSERT_EQ(backend.shell_calls.size(), 1u);
  EXPECT_EQ(backend.shell_calls[0].owner, &f);
  EXPECT_EQ(backend.shell_calls[0].verb, u"open");
  EXPECT_EQ(backend.shell_calls[0].target, u"https://kelvane.example.org/");
}

// ---- Start-up probe ---------------------------------------------------------

TEST_F(FormTest, ProbeStopsAtTheFirstDriveThatDoesNotOpen) {
  // Drive 3 exists but must never be opened: the probe stops at drive 2, the first that fails to
  // open.
  devices.drives = {DriveAt(30, "FIRST"), DriveAt(31, "SECOND"), DriveAt(0), DriveAt(33)};
  devices.drives[2].fail_open = true;
  THDForm& f = Create();

  // Entries are numbered from 1, so drive 0 is "Physical Drive 1".
  ASSERT_EQ(f.DriveComboBox.Items().Count(), 2);
  EXPECT_EQ(f.DriveComboBox.Items()[0], u"Physical Drive 1");
  EXPECT_EQ(f.DriveComboBox.Items()[1], u"Physical Drive 2");
  EXPECT_EQ(f.DriveComboBox.ItemIndex(), 0);
  EXPECT_EQ(f.DriveComboBox.Caption(), u"Physical Drive 1");
  EXPECT_EQ(f.ModelNumberEdit.GetText(), u"FIRST");
  // Every handle the probe and the read opened was closed again.
  EXPECT_EQ(devices.OpenHandles(), 0);

  // The probe: 0, 1, 2 and no further, read access shared for reading only;
  // then the one read of drive 0.
  ASSERT_EQ(devices.open_calls.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    const auto& call = devices.open_calls[static_cast<std::size_t>(i)];
    EXPECT_EQ(call.path, DrivePath(i));
    EXPECT_EQ(call.access, disk::kGenericRead);
    EXPECT_EQ(call.share, disk::kFileShareRead);
  }
  EXPECT_EQ(devices.open_calls[3].path, DrivePath(0));
  EXPECT_TRUE(backend.error_reports.empty());
}

TEST_F(FormTest, NoDriveLeavesEverythingEmptyAndTheTimerOnSchedule) {
  THDForm& f = CreateAndShow();
  EXPECT_EQ(f.DriveComboBox.Items().Count(), 0);
  EXPECT_EQ(f.DriveComboBox.ItemIndex(), -1);
  // An empty caption, not the temperature text the layout starts with.
  EXPECT_EQ(f.TemperatureLabel.Caption(), u"");  // not the "39" of the layout
  EXPECT_EQ(f.ModelNumberEdit.GetText(), u"");
  EXPECT_EQ(f.CylinderEdit.GetText(), u"");
  EXPECT_FALSE(f.SMARTCheckBox.Checked());
  EXPECT_EQ(f.StatusListView.Count(), 0);
  EXPECT_FALSE(f.TrayIcon.Visible());
  EXPECT_TRUE(backend.notify_calls.empty());

  // Wraps the form's own handler, so ticks are counted and the form still does its work on each
  // one.
  int ticks = 0;
  auto tick = f.Timer.OnTimer;
  f.Timer.OnTimer = [&](ui::TObject* s) {
    ++ticks;
    tick(s);
  };
  // With no drive, Refresh does not restart the timer. Clicked at 15 s, it leaves the tick at 30
  // s: 15000 + 14999 is 29999, still no tick, and one more millisecond gives the first.
  backend.Advance(15000);
  f.RefrashButton.UserClick();
  backend.Advance(14999);
  EXPECT_EQ(ticks, 0);
  backend.Advance(1);  // 30 s after the window was built, Refresh or not
  EXPECT_EQ(ticks, 1);
  backend.Advance(30000);
  EXPECT_EQ(ticks, 2);
  // The probe's failed open of drive 0 is the only open. Neither the ticks nor Refresh try a drive
  // when the list is empty.
  EXPECT_EQ(devices.open_calls.size(), 1u);  // the probe's one try
  EXPECT_EQ(f.TemperatureLabel.Caption(), u"");
  EXPECT_TRUE(backend.notify_calls.empty());
  EXPECT_TRUE(backend.error_reports.empty());
}

TEST_F(FormTest, ErrorEscapingFormCreateIsReportedAndTheWindowStillMade) {
  // An Open that throws instead of failing, so the probe itself raises the error during
  // construction.
  struct ThrowingOpen : sim::SimDeviceBackend {
    disk::THandle Open(const std::u16string&, std::uint32_t, std::uint32_t) override {
      throw std::runtime_error("device layer gone");
    }
  } broken;
  disk::SetDeviceBackend(&broken);
  THDForm& f = Create();
  // The exception's text arrives as one report, and the form is still built with its caption and
  // timer.
  ASSERT_EQ(backend.error_reports.size(), 1u);
  EXPECT_EQ(backend.error_reports[0].title, u"Kelvane");
  EXPECT_EQ(backend.error_reports[0].message, u"device layer gone");
  EXPECT_EQ(f.Caption(), u"Kelvane v1.4");
  EXPECT_TRUE(f.Timer.Enabled());
  // Put back before `broken`, a local of this test, goes out of scope while the form still exists.
  disk::SetDeviceBackend(&devices);
}

// ---- Refresh cycle ----------------------------------------------------------

TEST_F(FormTest, FieldsShowTheDriveAsRead) {
  // 0xE9 and 0x80 are Windows-1252 é and €. 0x9D is undefined in that code page and comes through
  // as U+009D, as the code-page test expects.
  devices.drives = {MakeDrive({"Caf\xE9 \x80 Drive", "S\x9D", "1.0", 16383, 16, 63, 8192},
                              TemperatureAttributes(45))};
  THDForm& f = Create();
  EXPECT_EQ(f.TemperatureLabel.Caption(), u"45 \u00B0C");
  EXPECT_EQ(f.ModelNumberEdit.GetText(), u"Caf\u00E9 \u20AC Drive");
  EXPECT_EQ(f.SerialNumberEdit.GetText(), u"S\u009D");
  EXPECT_EQ(f.FirmwareRevEdit.GetText(), u"1.0");
  EXPECT_EQ(f.CylinderEdit.GetText(), u"16383");
  EXPECT_EQ(f.HeadsEdit.GetText(), u"16");
  EXPECT_EQ(f.SectorsPerTrackEdit.GetText(), u"63");
  EXPECT_EQ(f.BufferSizeEdit.GetText(), u"8192");
  EXPECT_TRUE(f.SMARTCheckBox.Checked());
  // Three rows: attributes 1, 9 and 194. The last row's caption is 194 in hex.
  ASSERT_EQ(f.StatusListView.Count(), 3);
  EXPECT_EQ(f.StatusListView.Item(2).Caption(), u"C2");
}

// An NVMe drive whose composite temperature is `kelvin`.
sim::SimDrive NvmeDriveAt(std::uint16_t kelvin, const std::string& model = "SIM NVME") {
  // The composite temperature goes in as two little-endian bytes, in kelvin. Example: 318 K shows
  // as 318 − 273 = 45 °C.
  sim::SimDrive d;
  d.nvme = true;
  d.nvme_identify = sim::NvmeIdentify(model, "NV0001", "NVFW01", 343);
  sim::PutLittleEndian(d.nvme_health.data(), NVME_LOG_COMPOSITE_TEMPERATURE, 2, kelvin);
  d.nvme_health[NVME_LOG_AVAILABLE_SPARE] = 100;
  return d;
}

TEST_F(FormTest, NvmeDriveShowsItsIdentityAndLeavesTheGeometryEmpty) {
  // An ATA drive comes first, so the NVMe fields are written over a read that had geometry. The
  // blank geometry below therefore shows that the fields were cleared, not left over.
  devices.drives = {DriveAt(30, "ATA FIRST"), NvmeDriveAt(318, "Corvane NV2")};
  THDForm& f = Create();
  ASSERT_EQ(f.CylinderEdit.GetText(), u"16383");
  f.DriveComboBox.UserSelect(1);
  EXPECT_EQ(f.ModelNumberEdit.GetText(), u"Corvane NV2");
  EXPECT_EQ(f.SerialNumberEdit.GetText(), u"NV0001");
  EXPECT_EQ(f.FirmwareRevEdit.GetText(), u"NVFW01");
  EXPECT_EQ(f.TemperatureLabel.Caption(), u"45 \u00B0C");
  // No cylinders, heads, sectors or buffer size on NVMe: empty, not "0".
  for (const ui::TEdit* e :
       {&f.CylinderEdit, &f.HeadsEdit, &f.BufferSizeEdit, &f.SectorsPerTrackEdit})
    EXPECT_EQ(e->GetText(), u"") << e->Name();
  EXPECT_TRUE(f.SMARTCheckBox.Checked());
  ASSERT_EQ(f.StatusListView.Count(), 16);
  EXPECT_EQ(f.StatusListView.Item(1).Caption(), u"01");
  EXPECT_EQ(f.StatusListView.Item(1).SubItems()[1], u"45");
  EXPECT_EQ(f.StatusListView.Item(1).SubItems()[3], u"70");
  EXPECT_EQ(f.StatusStaticText.Caption(), GetNvmeAttributeDescription(0));
  // The tray icon follows the NVMe temperature like the ATA one, at 45.
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateTemperatureIcon(45)));

  // Back to the ATA drive: its geometry shows again.
  f.DriveComboBox.UserSelect(0);
  EXPECT_EQ(f.CylinderEdit.GetText(), u"16383");
  EXPECT_EQ(f.HeadsEdit.GetText(), u"16");
  EXPECT_TRUE(backend.error_reports.empty());
}

// ---- Drives without rights ----------------------------------------------------

// A drive of either kind that exists but that the program has no rights to:
// only the system's view of it is answered.
sim::SimDrive WithoutRights(sim::SimDrive d, std::int32_t celsius, const std::string& reason) {
  // Only the system-level identity and temperature are set. The short problem is the reason the
  // panel is expected to show.
  d.no_rights = true;
  d.system_model = "SYS MODEL";
  d.system_serial = "SYS SERIAL";
  d.system_firmware = "SYSFW";
  d.system_temperature = celsius;
  d.short_problem = reason;
  return d;
}

TEST_F(FormTest, DriveWithoutRightsIsListedWithTheSystemsViewAndTheReason) {
  const std::string reason = "The SMART data needs administrator rights: run it with sudo.";
  // Each kind without rights between drives read in full: the probe lists
  // them all and goes on past them.
  devices.drives = {DriveAt(30, "ATA FIRST"), WithoutRights(DriveAt(40), 52, reason),
                    DriveAt(31, "ATA THIRD"), WithoutRights(NvmeDriveAt(318), 53, reason)};
  THDForm& f = Create();
  ASSERT_EQ(f.DriveComboBox.Items().Count(), 4);
  ASSERT_GT(f.StatusListView.Count(), 0);
  const ui::Text first_description = f.StatusStaticText.Caption();
  ASSERT_FALSE(first_description.empty());

  for (const int index : {1, 3}) {
    // Entry 1 is the ATA drive at 52 °C and entry 3 the NVMe drive at 53 °C.
    const int celsius = index == 1 ? 52 : 53;
    f.DriveComboBox.UserSelect(index);
    EXPECT_EQ(f.ModelNumberEdit.GetText(), u"SYS MODEL") << index;
    EXPECT_EQ(f.SerialNumberEdit.GetText(), u"SYS SERIAL") << index;
    EXPECT_EQ(f.FirmwareRevEdit.GetText(), u"SYSFW") << index;
    EXPECT_EQ(f.TemperatureLabel.Caption(), ui::IntToText(celsius) + u" \u00B0C") << index;
    // The tray index is the temperature itself: entry k of the icon set is the icon for k degrees.
    EXPECT_EQ(f.TrayIcon.IconIndex(), celsius) << index;
    // Nothing was read of the drive itself: no flag, no rows, no geometry
    // (empty, not "0").
    EXPECT_FALSE(f.SMARTCheckBox.Checked()) << index;
    EXPECT_EQ(f.StatusListView.Count(), 0) << index;
    for (const ui::TEdit* e :
         {&f.CylinderEdit, &f.HeadsEdit, &f.BufferSizeEdit, &f.SectorsPerTrackEdit})
      EXPECT_EQ(e->GetText(), u"") << e->Name() << " " << index;
    EXPECT_EQ(f.StatusStaticText.Caption(), ui::FromUtf8(reason)) << index;

    // Back to a drive read in full: everything as before.
    f.DriveComboBox.UserSelect(0);
    EXPECT_EQ(f.StatusStaticText.Caption(), first_description);
    EXPECT_EQ(f.CylinderEdit.GetText(), u"16383");
    EXPECT_EQ(f.ModelNumberEdit.GetText(), u"ATA FIRST");
    EXPECT_EQ(f.TrayIcon.IconIndex(), 30);
  }
  EXPECT_TRUE(backend.error_reports.empty());
}

TEST_F(FormTest, PanelNeverKeepsThePreviousDrivesDescription) {
  // A drive with rows, then drives without rows for different reasons: the
  // panel shows each one's own reason, or nothing when there is none.
  sim::SimDrive refused = DriveAt(35);
  // The SMART data read fails, so there are no rows. The identity is still read, so the geometry
  // shows.
  refused.fail_smart_data = true;
  refused.short_problem = "The drive refused the SMART reads.";
  sim::SimDrive silent = DriveAt(36);
  silent.fail_smart_data = true;  // no reason known
  devices.drives = {DriveAt(30), refused, silent};
  THDForm& f = Create();
  ASSERT_FALSE(f.StatusStaticText.Caption().empty());
  f.DriveComboBox.UserSelect(1);
  EXPECT_EQ(f.StatusListView.Count(), 0);
  EXPECT_EQ(f.StatusStaticText.Caption(), u"The drive refused the SMART reads.");
  f.DriveComboBox.UserSelect(2);
  // With no reason known the panel is emptied, and its hint turned off, rather than keeping drive
  // 1's text.
  EXPECT_EQ(f.StatusStaticText.Caption(), u"");
  EXPECT_FALSE(f.StatusStaticText.ShowHint());
  // Identity read as before, with rights: the geometry shows.
  EXPECT_EQ(f.CylinderEdit.GetText(), u"16383");
}

TEST_F(FormTest, NoDriveAtAllPanelSaysWhy) {
  // With no drive, the layer's own reason fills the panel.
  devices.no_drive_short_problem = "No disk was found: /sys/block lists none.";
  THDForm& f = Create();
  EXPECT_EQ(f.DriveComboBox.Items().Count(), 0);
  EXPECT_EQ(f.StatusStaticText.Caption(), u"No disk was found: /sys/block lists none.");
  EXPECT_TRUE(backend.error_reports.empty());
}

TEST_F(FormTest, NvmeCheckBoxSaysWhetherTheHealthLogWasRead) {
  devices.drives = {NvmeDriveAt(318)};
  THDForm& f = Create();
  // Runs read, failed, read, so each change of the flag is seen in both directions. The click in
  // between must not change what the read set.
  for (const bool read : {true, false, true}) {
    devices.drives[0].fail_health = !read;
    f.RefrashButton.UserClick();
    EXPECT_EQ(f.SMARTCheckBox.Checked(), read);
    f.SMARTCheckBox.UserClick();
    EXPECT_EQ(f.SMARTCheckBox.Checked(), read);
    EXPECT_EQ(f.StatusListView.Count(), read ? 16 : 0);
    EXPECT_EQ(f.ModelNumberEdit.GetText(), u"SIM NVME");
  }
}

TEST_F(FormTest, NvmeTemperatureThatCannotBeRealShowsNone) {
  const struct {
    std::uint16_t kelvin;
    const char16_t* shown;
    int tray;
  } cases[] = {{318, u"45 \u00B0C", 45},   {0, u"", 0},   {65535, u"", 0},
               {528, u"255 \u00B0C", 255}, {273, u"", 0}, {274, u"1 \u00B0C", 1}};
  devices.drives = {NvmeDriveAt(300)};
  THDForm& f = Create();
  for (const auto& c : cases) {
    devices.drives[0] = NvmeDriveAt(c.kelvin);
    f.RefrashButton.UserClick();
    EXPECT_EQ(f.TemperatureLabel.Caption(), c.shown) << c.kelvin;
    EXPECT_EQ(f.TrayIcon.IconIndex(), c.tray) << c.kelvin;
  }
  EXPECT_TRUE(backend.error_reports.empty());
}

TEST_F(FormTest, TemperatureText) {
  const struct {
    int celsius;
    const char16_t* shown;
  } cases[] = {{45, u"45 \u00B0C"}, {255, u"255 \u00B0C"}, {1, u"1 \u00B0C"}, {0, u""}};
  devices.drives = {DriveAt(20)};
  THDForm& f = Create();
  for (const auto& c : cases) {
    SetTemperature(c.celsius);
    f.RefrashButton.UserClick();
    EXPECT_EQ(f.TemperatureLabel.Caption(), c.shown) << c.celsius;
  }
}

TEST_F(FormTest, RefreshMovesTheNextTickToAFullPeriodAfterIt) {
  devices.drives = {DriveAt(40)};
  THDForm& f = Create();
  const int after_start = devices.Opens();
  backend.Advance(20000);
  // At 20 s, the tick was due at 30 s. Refresh reads at once and moves the next tick to 50 s,
  // which is why 29999 ms later no new open has been made.
  f.RefrashButton.UserClick();  // 10 s before the tick
  EXPECT_EQ(devices.Opens(), after_start + 1);
  backend.Advance(29999);
  EXPECT_EQ(devices.Opens(), after_start + 1);
  backend.Advance(1);
  EXPECT_EQ(devices.Opens(), after_start + 2);
  backend.Advance(30000);
  EXPECT_EQ(devices.Opens(), after_start + 3);
}

TEST_F(FormTest, SecondEntryReadsDriveNumberOne) {
  devices.drives = {DriveAt(30, "ZERO"), DriveAt(31, "ONE")};
  THDForm& f = Create();
  f.DriveComboBox.UserSelect(1);
  EXPECT_EQ(devices.open_calls.back().path, DrivePath(1));
  EXPECT_EQ(devices.exchanges.back().drive, 1);
  EXPECT_EQ(f.ModelNumberEdit.GetText(), u"ONE");
  EXPECT_EQ(f.TemperatureLabel.Caption(), u"31 \u00B0C");
  // The timer reads the entry now selected.
  backend.Advance(30000);
  EXPECT_EQ(devices.open_calls.back().path, DrivePath(1));
}

TEST_F(FormTest, RemovedDriveShowsTheResetRecordWithoutAReport) {
  devices.drives = {DriveAt(40)};
  THDForm& f = Create();
  ASSERT_EQ(f.StatusListView.Count(), 3);
  // The drive disappears between reads: the open fails, and the form shows the cleared disk
  // record.
  devices.drives[0].fail_open = true;
  f.RefrashButton.UserClick();
  EXPECT_EQ(f.TemperatureLabel.Caption(), u"");
  EXPECT_EQ(f.ModelNumberEdit.GetText(), u"");
  EXPECT_EQ(f.SerialNumberEdit.GetText(), u"");
  EXPECT_EQ(f.FirmwareRevEdit.GetText(), u"");
  for (const ui::TEdit* e :
       {&f.CylinderEdit, &f.HeadsEdit, &f.BufferSizeEdit, &f.SectorsPerTrackEdit})
    EXPECT_EQ(e->GetText(), u"0") << e->Name();
  EXPECT_FALSE(f.SMARTCheckBox.Checked());
  EXPECT_EQ(f.StatusListView.Count(), 0);
  EXPECT_TRUE(backend.error_reports.empty());
}

TEST_F(FormTest, CheckBoxFollowsTheSmartFlagAndIgnoresClicks) {
  devices.drives = {DriveAt(40)};
  THDForm& f = Create();
  // Each round switches the SMART version answer, and two clicks in a row show that the box never
  // follows the user.
  for (const bool answers : {true, false, true}) {
    devices.drives[0].fail_version = !answers;
    f.RefrashButton.UserClick();
    EXPECT_EQ(f.SMARTCheckBox.Checked(), answers);
    f.SMARTCheckBox.UserClick();
    EXPECT_EQ(f.SMARTCheckBox.Checked(), answers);
    f.SMARTCheckBox.UserClick();
    EXPECT_EQ(f.SMARTCheckBox.Checked(), answers);
  }
  EXPECT_TRUE(backend.error_reports.empty());
}

// A drive layer that fails with an error (not a false result) once the
// IDENTIFY page is in: on the SMART READ DATA request.
struct ThrowingAfterIdentify : sim::SimDeviceBackend {
  bool armed = false;
  bool Control(disk::THandle handle, std::uint32_t code, const void* in, std::uint32_t in_len,
               void* out, std::uint32_t out_len, std::uint32_t* returned) override {
    if (armed && code == SMART_RCV_DRIVE_DATA) {
      SENDCMDINPARAMS req{};
      // Only the part of the request that is sent is copied, which is enough to reach the command
      // register.
      std::memcpy(&req, in, SENDCMDINPARAMS_SENT);
      if (req.irDriveRegs.bCommandReg == SMART_CMD) throw std::runtime_error("bus reset");
    }
    return sim::SimDeviceBackend::Control(handle, code, in, in_len, out, out_len, returned);
  }
};

TEST_F(FormTest, FailureInTheReadLeavesLaterFieldsClearedAndTheTimerRunning) {
  ThrowingAfterIdentify throwing;
  throwing.drives = {DriveAt(40)};
  disk::SetDeviceBackend(&throwing);
  THDForm& f = Create();
  ASSERT_EQ(f.ModelNumberEdit.GetText(), u"SIM DISK");
  ASSERT_TRUE(f.TrayIcon.Visible());
  const std::size_t notify_calls = backend.notify_calls.size();

  throwing.armed = true;
  // A new identity is read before the throw, yet the fields below stay empty: the fields are
  // cleared first, and the failed read never gets to write them.
  throwing.drives[0].identify = sim::IdentifyPage({"OTHER", "S2", "F2", 1, 2, 3, 4});
  f.RefrashButton.UserClick();
  EXPECT_TRUE(backend.error_reports.empty());
  EXPECT_EQ(f.TemperatureLabel.Caption(), u"");
  EXPECT_EQ(f.ModelNumberEdit.GetText(), u"");
  EXPECT_EQ(f.HeadsEdit.GetText(), u"");
  EXPECT_EQ(f.BufferSizeEdit.GetText(), u"");
  EXPECT_EQ(f.StatusListView.Count(), 0);
  EXPECT_TRUE(f.SMARTCheckBox.Checked());  // the previous read's flag, not yet rewritten
  EXPECT_EQ(backend.notify_calls.size(), notify_calls);  // the tray step was not reached
  EXPECT_EQ(throwing.OpenHandles(), 0);                  // the drive was closed all the same

  // The timer goes on: the next tick reads again, 30 s after the failed refresh.
  const int opens = throwing.Opens();
  throwing.armed = false;
  // The failed refresh still restarted the period, so the next read comes exactly 30 s after it
  // and finds the new identity.
  backend.Advance(29999);
  EXPECT_EQ(throwing.Opens(), opens);
  backend.Advance(1);
  EXPECT_EQ(throwing.Opens(), opens + 1);
  EXPECT_EQ(f.ModelNumberEdit.GetText(), u"OTHER");
  disk::SetDeviceBackend(&devices);
}

TEST_F(FormTest, ErrorWhileClearingReachesTheErrorReportWithTheTimerRestarted) {
  devices.drives = {DriveAt(40)};
  THDForm& f = Create();
  ASSERT_TRUE(f.SMARTCheckBox.Checked());
  // This handler throws on any change of the box. The refresh changes it, because clearing
  // unchecks a box the read had checked.
  f.SMARTCheckBox.OnClick = [](ui::TObject*) { throw std::runtime_error("cannot clear"); };

  // Called directly, the error comes out of the refresh...
  EXPECT_THROW(THDFormTestPeer::RefreshDriveInfo(f), std::runtime_error);
  EXPECT_TRUE(f.Timer.Enabled());

  // ...and started by the user, it reaches the standard error report.
  f.SMARTCheckBox.OnClick = [&f](ui::TObject*) {
    if (!f.SMARTCheckBox.Checked()) throw std::runtime_error("cannot clear");
  };
  f.SMARTCheckBox.SetChecked(true);
  const int opens = devices.Opens();
  backend.Advance(10000);
  // Clicked at 10 s, the error reaches the standard report, and the open count shows that the
  // clearing comes before any open.
  f.RefrashButton.UserClick();
  ASSERT_EQ(backend.error_reports.size(), 1u);
  EXPECT_EQ(backend.error_reports[0].title, u"Kelvane");
  EXPECT_EQ(backend.error_reports[0].message, u"cannot clear");
  EXPECT_EQ(devices.Opens(), opens);  // nothing was read
  EXPECT_TRUE(f.Timer.Enabled());
  backend.Advance(29999);
  EXPECT_EQ(devices.Opens(), opens);
  // The next read comes a full 30 s after the failed refresh, not at the 30 s of the earlier
  // schedule.
  backend.Advance(1);  // a full period after the failed refresh
  EXPECT_EQ(devices.Opens(), opens + 1);
}

// ---- Description panel ------------------------------------------------------

TEST_F(FormTest, PanelShowsTheSelectedDescriptionWithAHintForLongOnes) {
  devices.drives = {
      MakeDrive({"M", "S", "F"}, {{5, 100, 100, 0, 0x33, 36}, {9, 99, 99, 5, 0x32, 0}})};
  THDForm& f = Create();
  const Text long_description = GetAttributeDescription(5);
  ASSERT_EQ(long_description.size(), 502u);
  EXPECT_EQ(f.StatusStaticText.Caption(), long_description);
  EXPECT_EQ(f.StatusStaticText.HintText(), long_description);
  EXPECT_TRUE(f.StatusStaticText.ShowHint());

  f.StatusListView.UserSelect(1);
  EXPECT_EQ(f.StatusStaticText.Caption(), GetAttributeDescription(9));
  EXPECT_EQ(f.StatusStaticText.HintText(), u"");
  EXPECT_FALSE(f.StatusStaticText.ShowHint());

  // A click where there is no row: the row loses the selection, the panel stays.
  f.StatusListView.UserSelect(-1);
  EXPECT_EQ(f.StatusListView.Selected(), nullptr);
  EXPECT_EQ(f.StatusStaticText.Caption(), GetAttributeDescription(9));
}

TEST_F(FormTest, HintThresholdIs326Characters) {
  devices.drives = {DriveAt(40)};
  THDForm& f = Create();
  const struct {
    std::size_t length;
    bool hint;
  } cases[] = {{326, true}, {325, false}, {1000, true}, {0, false}};
  // 326 characters and more get the hint; 325 and fewer do not, and 0 gives an empty panel without
  // a hint.
  for (const auto& c : cases) {
    ui::TListItem& row = f.StatusListView.Add();
    row.SetCaption(u"FE");
    // Four subitems, then the description as the fifth, which is where the panel takes its text
    // from.
    for (const char16_t* s : {u"Custom", u"1", u"1", u"0"}) row.SubItems().Add(s);
    const Text description(c.length, u'x');
    row.SubItems().Add(description);
    f.StatusListView.UserSelect(row.Index());
    EXPECT_EQ(f.StatusStaticText.Caption(), description) << c.length;
    EXPECT_EQ(f.StatusStaticText.ShowHint(), c.hint) << c.length;
    EXPECT_EQ(f.StatusStaticText.HintText(), c.hint ? description : Text()) << c.length;
  }
}

// ---- Tray presence ----------------------------------------------------------

TEST_F(FormTest, IconSetHoldsTheApplicationIconAndTheColouredNumbers) {
  THDForm& f = Create();
  // 101 entries: entry 0 is the application icon and entries 1 to 100 are temperatures. Index 101
  // is out of range and gives an empty icon.
  ASSERT_EQ(f.ImageList.Count(), 101);
  ui::TIcon entry;
  f.ImageList.GetIcon(0, entry);
  // The application icon at the list's size, not the 32 x 32 image.
  ASSERT_FALSE(entry.Empty());
  EXPECT_EQ(entry.Handle()->Width, 16);
  EXPECT_EQ(entry.Handle()->Height, 16);
  EXPECT_TRUE(SameImage(entry.Handle(), CreateApplicationIcon(16)));
  EXPECT_FALSE(SameImage(entry.Handle(), App().Icon.Handle()));

  const struct {
    int index;
    Hue hue;
  } cases[] = {{1, Hue::Blue},    {50, Hue::Blue}, {51, Hue::Yellow},
               {60, Hue::Yellow}, {61, Hue::Red},  {100, Hue::Red}};
  for (const auto& c : cases) {
    f.ImageList.GetIcon(c.index, entry);
    EXPECT_TRUE(SameImage(entry.Handle(), CreateTemperatureIcon(c.index))) << c.index;
    EXPECT_EQ(DigitHue(entry.Handle()), c.hue) << c.index;
  }
  f.ImageList.GetIcon(101, entry);
  EXPECT_TRUE(entry.Empty());
  // The numbers are drawn at once, cells 0 to 99 of one strip.
  f.ImageList.GetIcon(1, entry);
  ASSERT_NE(entry.Handle()->Strip, nullptr);
  const auto strip = entry.Handle()->Strip;
  // Entry k sits in cell k − 1 of the same strip, since entry 0 is not part of it.
  for (int k = 1; k <= 100; ++k) {
    f.ImageList.GetIcon(k, entry);
    EXPECT_EQ(entry.Handle()->Strip, strip) << k;
    EXPECT_EQ(entry.Handle()->StripCell, k - 1) << k;
  }
}

TEST_F(FormTest, TrayFollowsTheTemperature) {
  // A drive with no temperature attribute.
  devices.drives = {DriveAt(0)};
  THDForm& f = Create();
  // No temperature: the first update shows the application icon (entry 0 of
  // the set), as later updates do, never a "0" that reads as a temperature.
  ASSERT_TRUE(backend.EntryShown());
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateApplicationIcon(16)));
  EXPECT_FALSE(SameImage(backend.EntryIcon().get(), CreateTemperatureIcon(0)));
  EXPECT_EQ(backend.EntryIcon()->Width, 16);
  // With no temperature, the tip is the plain application title.
  EXPECT_EQ(backend.notify_calls.front().tip, u"Kelvane");

  SetTemperature(40);
  f.RefrashButton.UserClick();
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateTemperatureIcon(40)));

  SetTemperature(0);
  f.RefrashButton.UserClick();
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateApplicationIcon(16)));
  EXPECT_EQ(backend.EntryIcon()->Width, 16);
  EXPECT_TRUE(backend.error_reports.empty());
}

TEST_F(FormTest, UnchangedTemperatureLeavesTheEntryUntouched) {
  devices.drives = {DriveAt(45)};
  THDForm& f = Create();
  ASSERT_EQ(backend.notify_calls.size(), 1u);
  EXPECT_EQ(backend.notify_calls[0].message, ui::NotifyMessage::Add);
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateTemperatureIcon(45)));
  f.RefrashButton.UserClick();
  // Two ticks and a click, all reading 45, add no notification call after the first Add.
  backend.Advance(60000);
  EXPECT_EQ(backend.notify_calls.size(), 1u);
}

TEST_F(FormTest, TemperaturesAbove100AreDrawnInRed) {
  // 120 lies outside the icon set's 1 to 100, so its icon is drawn on its own, in red.
  devices.drives = {DriveAt(120)};
  THDForm& f = Create();
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateTemperatureIcon(120)));
  EXPECT_EQ(DigitHue(backend.EntryIcon().get()), Hue::Red);

  SetTemperature(130);
  f.RefrashButton.UserClick();
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateTemperatureIcon(130)));
  EXPECT_EQ(DigitHue(backend.EntryIcon().get()), Hue::Red);

  const std::size_t calls = backend.notify_calls.size();
  f.RefrashButton.UserClick();  // 130 again: nothing to do
  EXPECT_EQ(backend.notify_calls.size(), calls);

  // 45 is in the icon set again, so the entry goes back to the set's icon for 45.
  SetTemperature(45);  // back in the icon set
  f.RefrashButton.UserClick();
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateTemperatureIcon(45)));
}

TEST_F(FormTest, MinimizeHidesToTheTrayAndAClickBringsTheWindowBack) {
  devices.drives = {DriveAt(45)};
  THDForm& f = CreateAndShow();
  ASSERT_TRUE(f.Visible());
  // With a tray entry, minimizing hides the window entirely. The tray entry is then the only way
  // back.
  f.UserMinimize();
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(App().Minimized());
  EXPECT_TRUE(backend.EntryShown());

  // The timer goes on while hidden, and the entry follows.
  SetTemperature(52);
  // One tick while hidden reads 52, and the entry follows it.
  backend.Advance(30000);
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateTemperatureIcon(52)));

  f.TrayIcon.UserClick();
  EXPECT_TRUE(f.Visible());
  EXPECT_FALSE(App().Minimized());
  EXPECT_EQ(f.WindowState(), ui::TWindowState::Normal);

  // A click while shown changes nothing but the order.
  f.TrayIcon.UserClick();
  EXPECT_TRUE(f.Visible());
  EXPECT_EQ(f.WindowState(), ui::TWindowState::Normal);
  EXPECT_TRUE(backend.error_reports.empty());
}

TEST_F(FormTest, WithoutATrayEntryMinimizeKeepsTheWindowReachable) {
  // No drive means no tray entry. Minimizing must then keep the window visible, so it stays on the
  // taskbar.
  THDForm& f = CreateAndShow();
  f.UserMinimize();
  EXPECT_TRUE(f.Visible());
  EXPECT_EQ(f.WindowState(), ui::TWindowState::Minimized);
  f.UserRestore();
  EXPECT_EQ(f.WindowState(), ui::TWindowState::Normal);
  EXPECT_FALSE(App().Minimized());
}

TEST_F(FormTest, MissingNotificationAreaIsSwallowedUntilTheTaskbarAppears) {
  // The notification area refuses the entry. This must be swallowed, not reported, and the fields
  // written before the tray step still show.
  backend.notification_area = false;
  devices.drives = {DriveAt(45)};
  THDForm& f = CreateAndShow();
  EXPECT_TRUE(backend.error_reports.empty());
  EXPECT_TRUE(f.TrayIcon.Visible());
  EXPECT_FALSE(f.TrayIcon.EntryAdded());
  EXPECT_EQ(f.SectorsPerTrackEdit.GetText(), u"63");  // written before the tray step

  // The window minimizes but stays reachable while there is no entry.
  f.UserMinimize();
  EXPECT_TRUE(f.Visible());
  f.UserRestore();

  SetTemperature(47);
  f.RefrashButton.UserClick();
  EXPECT_TRUE(backend.error_reports.empty());
  EXPECT_FALSE(backend.EntryShown());

  backend.notification_area = true;
  // When the taskbar appears, the entry is added with the latest temperature, 47. Minimizing hides
  // the window again.
  f.TrayIcon.TaskbarCreated();
  EXPECT_TRUE(backend.EntryShown());
  EXPECT_TRUE(SameImage(backend.EntryIcon().get(), CreateTemperatureIcon(47)));
  f.UserMinimize();
  EXPECT_FALSE(f.Visible());
}

}  // namespace
