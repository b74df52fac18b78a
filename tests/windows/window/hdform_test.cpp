// The main window on real Win32 controls and simulated drives: what the
// controls show, the layout and fonts, the keyboard order, display scaling,
// the icon set and the notification-area paths, driven by real messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/HDUnit.h"
#include "disk/DiskInfo.h"
#include "icons/AppIcon.h"
#include "platform/sim/SimDevice.h"
#include "tests/windows/window/Support.h"

using namespace win32test;

namespace {

class Win32FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two simulated drives; the form opens on the first, and the second is the one at combo index
    // 1 that the drive-pick tests reach.
    devices.drives = {sim::LoadSimDrive(KELVANE_FIXTURE_DIR "/desktop-hdd.drive"),
                      sim::LoadSimDrive(KELVANE_FIXTURE_DIR "/ssd.drive")};
    // SetDeviceBackend returns the backend it replaced. It is kept in previous so TearDown can put
    // it back, and later tests then do not read through devices after the fixture is gone.
    previous = disk::SetDeviceBackend(&devices);
    app = std::make_unique<ui::TApplication>(backend);
    app->MainFormOnTaskBar = true;
    app->Title = u"Kelvane";
    // The application icon is built at 32 pixels. The image-list and tray tests build their own
    // icons at other sizes.
    app->Icon.SetHandle(CreateApplicationIcon(32));
  }
  void TearDown() override {
    // Teardown runs in reverse order of SetUp. The main form is detached from the application and
    // the global HDForm is cleared before the form is destroyed. The application goes after its
    // form, and the device backend is restored last.
    if (app) app->SetMainForm(nullptr);
    HDForm = nullptr;
    form.reset();
    app.reset();
    disk::SetDeviceBackend(previous);
  }
  // Order matters here. The form is the main form before its peers exist. ApplyTabOrder needs the
  // windows that CreatePeers made. Pump dispatches the queued messages from Show, so the controls
  // hold their text before any test reads them.
  THDForm& Create() {
    form = std::make_unique<THDForm>(nullptr);
    HDForm = form.get();
    app->SetMainForm(form.get());
    form->CreatePeers(backend);
    backend.ApplyTabOrder(*form);
    form->Show();
    Pump();
    return *form;
  }
  // Maps a component to the window its peer owns. Components without a window give nullptr, which
  // the subclass test skips.
  HWND H(const ui::TComponent& c) const { return backend.Window(c); }
  // A control's place and size in its parent's client area.
  RECT Place(const ui::TComponent& c) const {
    RECT r{};
    GetWindowRect(H(c), &r);
    // With a count of 2, the rectangle's two corners are converted from screen coordinates to the
    // parent's client coordinates.
    MapWindowPoints(nullptr, GetParent(H(c)), reinterpret_cast<POINT*>(&r), 2);
    // The result reuses right and bottom as width and height. For example, a control at client
    // (366,30)-(442,55) comes back as {366, 30, 76, 25}, the form SameRect and the label test
    // read.
    return RECT{r.left, r.top, r.right - r.left, r.bottom - r.top};  // left, top, width, height
  }
  // Reads the font handed to the control through WM_GETFONT. A negative lfHeight is the character
  // height in pixels.
  LOGFONTW FontOf(const ui::TComponent& c) const {
    LOGFONTW lf{};
    auto font = reinterpret_cast<HFONT>(SendMessageW(H(c), WM_GETFONT, 0, 0));
    GetObjectW(font, sizeof(lf), &lf);
    return lf;
  }

  // Declared first, so it is destroyed after app and form, whose peers it recorded.
  RecordingBackend backend;
  sim::SimDeviceBackend devices;
  disk::DeviceBackend* previous = nullptr;
  std::unique_ptr<ui::TApplication> app;
  std::unique_ptr<THDForm> form;
};

// right and bottom are compared as width and height, following the layout Place returns.
bool SameRect(const RECT& r, int left, int top, int width, int height) {
  return r.left == left && r.top == top && r.right == width && r.bottom == height;
}

TEST_F(Win32FormTest, TheWindowIsFixedWithCaptionSystemMenuAndMinimizeOnly) {
  THDForm& f = Create();
  HWND w = H(f);
  EXPECT_EQ(Text(w), u"Kelvane v1.4");
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 456);
  EXPECT_EQ(client.bottom, 518);
  const LONG_PTR style = Style(w);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_EQ(GetParent(w), nullptr);
  // With no owner, the main form carries its own taskbar button, which fits MainFormOnTaskBar from
  // SetUp.
  EXPECT_EQ(GetWindow(w, GW_OWNER), nullptr);  // it owns its taskbar button
  EXPECT_TRUE(IsWindowVisible(w));
}

TEST_F(Win32FormTest, TheControlsShowTheFirstDrive) {
  THDForm& f = Create();
  EXPECT_EQ(Text(H(f.ModelNumberEdit)), u"Corvane DT1000 HD-7200");
  EXPECT_EQ(Text(H(f.SerialNumberEdit)), u"ZN1K4T8Q");
  EXPECT_EQ(Text(H(f.FirmwareRevEdit)), u"CC43");
  EXPECT_EQ(Text(H(f.CylinderEdit)), u"16383");
  EXPECT_EQ(Text(H(f.HeadsEdit)), u"16");
  EXPECT_EQ(Text(H(f.SectorsPerTrackEdit)), u"63");
  EXPECT_EQ(Text(H(f.BufferSizeEdit)), u"16384");
  EXPECT_EQ(Text(H(f.TemperatureLabel)), u"38 \u00B0C");
  EXPECT_EQ(SendMessageW(H(f.SMARTCheckBox), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(H(f.DriveComboBox), CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(Text(H(f.DriveComboBox)), u"Physical Drive 1");

  HWND list = H(f.StatusListView);
  ASSERT_GT(f.StatusListView.Count(), 0);
  // The native list must hold exactly as many rows as the component.
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), f.StatusListView.Count());
  for (int row = 0; row < f.StatusListView.Count(); ++row) {
    const ui::TListItem& item = f.StatusListView.Item(row);
    // Column 0 shows the caption, and columns 1 to 4 show sub-items 0 to 3. Sub-item 4, the
    // description, has no column and appears only in the panel below.
    EXPECT_EQ(ItemText(list, row, 0), item.Caption()) << row;
    for (int column = 1; column < 5; ++column)
      EXPECT_EQ(ItemText(list, row, column), item.SubItems()[column - 1]) << row;
  }
  EXPECT_EQ(ItemText(list, 0, 0), u"01");
  EXPECT_EQ(ItemText(list, 0, 2), u"117");
  // The first row is selected and its description is in the panel.
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  // The panel text is the selected row's fifth sub-item.
  EXPECT_EQ(Text(H(f.StatusStaticText)), f.StatusListView.Item(0).SubItems()[4]);
}

TEST_F(Win32FormTest, ControlsSitWhereTheLayoutPutsThem) {
  THDForm& f = Create();
  // Coordinates are relative to each control's parent. The edit's 94,62 lies inside the
  // information group box, as the parent check below confirms.
  EXPECT_TRUE(SameRect(Place(f.RefrashButton), 366, 30, 76, 25));
  EXPECT_TRUE(SameRect(Place(f.ModelNumberEdit), 94, 62, 140, 21));
  EXPECT_TRUE(SameRect(Place(f.StatusListView), 12, 22, 406, 175));
  EXPECT_TRUE(SameRect(Place(f.StatusStaticText), 12, 203, 400, 52));
  EXPECT_EQ(GetParent(H(f.ModelNumberEdit)), H(f.InformationGroupBox));
  EXPECT_EQ(Place(f.WebLabel).top, 498);
  // The five column widths add up to 382, inside the list's 406-pixel width.
  const int widths[] = {30, 160, 63, 63, 66};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(SendMessageW(H(f.StatusListView), LVM_GETCOLUMNWIDTH, i, 0), widths[i]) << i;
  EXPECT_TRUE(Style(H(f.TemperatureLabel)) & SS_CENTER);
  // SS_RIGHT is a value within the type field, not a flag. Masking with SS_TYPEMASK keeps other
  // static types that share its bits from passing.
  EXPECT_EQ(Style(H(f.ModelNumberLabel)) & SS_TYPEMASK, SS_RIGHT);
  EXPECT_TRUE(Style(H(f.ModelNumberEdit)) & ES_READONLY);
}

TEST_F(Win32FormTest, FontsAreTahomaElevenPixelsAndTheTemperatureTwentyNine) {
  THDForm& f = Create();
  const LOGFONTW edit = FontOf(f.ModelNumberEdit);
  // -11 means glyphs 11 pixels high. The same height is expected on the web label, and 29 on the
  // temperature label.
  EXPECT_EQ(edit.lfHeight, -11);
  EXPECT_STREQ(edit.lfFaceName, L"Tahoma");
  EXPECT_EQ(FontOf(f.TemperatureLabel).lfHeight, -29);
  EXPECT_EQ(FontOf(f.WebLabel).lfHeight, -11);

  // The temperature label draws in the highlight colour, the others in the
  // window-text colour.
  HDC dc = CreateCompatibleDC(nullptr);
  // The message goes to the label's parent, the group box, with the label's window in lParam, as
  // the system sends it before painting. The handler's colour choice is then read back from the
  // DC's text colour.
  SendMessageW(H(f.TemperatureGroupBox), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(H(f.TemperatureLabel)));
  EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_HIGHLIGHT));
  DeleteDC(dc);
}

// A label sized to its text is as wide as its caption and as high as a line
// of its own font, measured here on the label's own window.
TEST_F(Win32FormTest, SizedLabelsTakeTheExtentOfTheirCaptionInTheirFont) {
  THDForm& f = Create();
  const ui::TLabel* labels[] = {&f.ModelNumberLabel, &f.SerialNumberLabel, &f.CylindersLabel,
                                &f.BufferSizeLabel,  &f.TrackLabel,        &f.WebLabel};
  for (const ui::TLabel* label : labels) {
    HWND w = H(*label);
    const std::u16string caption = Text(w);
    ASSERT_FALSE(caption.empty()) << label->Name();
    HDC dc = GetDC(w);
    // The label's own font is selected before measuring, so extent and line height come from that
    // font. The old object is put back before the DC is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(caption.c_str()),
                          static_cast<int>(caption.size()), &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    const RECT place = Place(*label);
    // Place's right is the width and its bottom the height.
    EXPECT_EQ(place.right, size.cx) << label->Name();
    EXPECT_EQ(place.bottom, metrics.tmHeight) << label->Name();
  }
}

TEST_F(Win32FormTest, TabWalksTheControlsInTheirTabOrder) {
  THDForm& f = Create();
  const ui::TControl* order[] = {&f.RefrashButton,       &f.DriveComboBox,   &f.SMARTCheckBox,
                                 &f.BufferSizeEdit,      &f.ModelNumberEdit, &f.SerialNumberEdit,
                                 &f.FirmwareRevEdit,     &f.HeadsEdit,       &f.CylinderEdit,
                                 &f.SectorsPerTrackEdit, &f.StatusListView};
  HWND at = H(*order[0]);
  for (std::size_t i = 1; i < std::size(order); ++i) {
    // FALSE asks for the next tab stop after at. The walk crosses the group boxes into their edits
    // in the listed order.
    at = GetNextDlgTabItem(H(f), at, FALSE);
    EXPECT_EQ(at, H(*order[i])) << order[i]->Name();
  }
  // After the list view the order wraps back to the refresh button.
  EXPECT_EQ(GetNextDlgTabItem(H(f), at, FALSE), H(f.RefrashButton));
}

TEST_F(Win32FormTest, AUserPickOfTheSecondDriveReadsDriveNumberOne) {
  THDForm& f = Create();
  // Cleared so that only the opens caused by the pick are left to inspect.
  devices.open_calls.clear();
  // A down arrow in the closed combo moves the selection to the next entry as user input, which
  // reads that drive.
  SendMessageW(H(f.DriveComboBox), WM_KEYDOWN, VK_DOWN, 0);
  Pump();
  EXPECT_EQ(f.DriveComboBox.ItemIndex(), 1);
  ASSERT_FALSE(devices.open_calls.empty());
  // Combo index 1 opens physical drive number 1, the second fixture.
  EXPECT_EQ(devices.open_calls.back().path, u"\\\\.\\PhysicalDrive1");
  EXPECT_EQ(Text(H(f.ModelNumberEdit)), u"Corvane SN500 SATA SSD 500GB");
}

TEST_F(Win32FormTest, ASelectionFromCodeReadsNothing) {
  THDForm& f = Create();
  devices.open_calls.clear();
  // A selection set from code moves the native selection, as CB_GETCURSEL shows, but opens no
  // device.
  f.DriveComboBox.SetItemIndex(1);
  Pump();
  EXPECT_TRUE(devices.open_calls.empty());
  EXPECT_EQ(SendMessageW(H(f.DriveComboBox), CB_GETCURSEL, 0, 0), 1);
}

TEST_F(Win32FormTest, AClickOnTheCheckBoxLeavesItShowingTheFlag) {
  THDForm& f = Create();
  // BM_CLICK would toggle an ordinary check box. Here the box stays checked, showing the drive's
  // flag rather than the user's click.
  SendMessageW(H(f.SMARTCheckBox), BM_CLICK, 0, 0);
  Pump();
  EXPECT_TRUE(f.SMARTCheckBox.Checked());
  EXPECT_EQ(SendMessageW(H(f.SMARTCheckBox), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(Win32FormTest, TheRefreshButtonReadsTheDriveAgain) {
  THDForm& f = Create();
  const int opens = devices.Opens();
  SendMessageW(H(f.RefrashButton), BM_CLICK, 0, 0);
  Pump();
  // Exactly one more open. The same drive is read, so the same model comes back.
  EXPECT_EQ(devices.Opens(), opens + 1);
  EXPECT_EQ(Text(H(f.ModelNumberEdit)), u"Corvane DT1000 HD-7200");
}

TEST_F(Win32FormTest, TheLongestDescriptionAlsoShowsAsATooltip) {
  THDForm& f = Create();
  HWND tip = backend.Tooltip(H(f));
  // The row at index 3 has caption "05". Captions are attribute numbers, not row indexes.
  ASSERT_EQ(f.StatusListView.Item(3).Caption(), u"05");
  f.StatusListView.Item(3).SetSelected(true);
  Pump();
  // While this long description is shown, the tooltip holds exactly one tool.
  ASSERT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  std::vector<wchar_t> text(1024);
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  // The tool is named by the group box window and the static text's window as its id. The
  // 1024-character buffer receives the text.
  info.hwnd = H(f.StatusGroupBox);
  info.uId = reinterpret_cast<UINT_PTR>(H(f.StatusStaticText));
  info.lpszText = text.data();
  SendMessageW(tip, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.data())),
            f.StatusStaticText.Caption());
  // The description is at least 326 characters long, the length this case relies on.
  EXPECT_GE(f.StatusStaticText.Caption().size(), 326u);

  // Down to the next row: the tooltip goes.
  SetFocus(H(f.StatusListView));
  // With the list focused, the down arrow selects row 4, whose shorter description removes the
  // tool.
  SendMessageW(H(f.StatusListView), WM_KEYDOWN, VK_DOWN, 0);
  Pump();
  EXPECT_EQ(f.StatusListView.Selected(), &f.StatusListView.Item(4));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

// Under Wine every message to a control subclassed with SetWindowSubclass
// costs a round trip to the server (the subclass data is a window property),
// and a refresh sends thousands. Controls that handle no message of their own
// keep their class's procedure; the group boxes and the list view, which do,
// have theirs replaced, not stacked behind a property.
TEST_F(Win32FormTest, OnlyControlsWithMessagesOfTheirOwnAreSubclassed) {
  THDForm& f = Create();
  int plain = 0, own = 0;
  for (ui::TComponent* c : f.Components()) {
    auto* control = dynamic_cast<ui::TControl*>(c);
    // Components that are not controls, or that have no window, are skipped.
    if (control == nullptr || H(*control) == nullptr) continue;
    HWND w = H(*control);
    SCOPED_TRACE(testing::Message() << "component kind " << static_cast<int>(c->Kind()));
    // No control carries the property SetWindowSubclass stores, so none is subclassed that way.
    EXPECT_EQ(GetPropW(w, L"CC32SubclassInfo"), nullptr);
    // A tooltip on its control subclasses it for the mouse: not this peer's.
    if (control->ShowHint()) continue;
    const LONG_PTR proc = GetWindowLongPtrW(w, GWLP_WNDPROC);
    // When a window's procedure equals its class procedure, its procedure has not been replaced.
    const LONG_PTR class_proc = static_cast<LONG_PTR>(GetClassLongPtrW(w, GCLP_WNDPROC));
    const bool handles_messages =
        c->Kind() == ui::ComponentKind::GroupBox || c->Kind() == ui::ComponentKind::ListView;
    if (handles_messages) {
      EXPECT_NE(proc, class_proc);
      ++own;
    } else {
      EXPECT_EQ(proc, class_proc);
      ++plain;
    }
  }
  // Lower bounds only, so adding controls does not break the test.
  EXPECT_GE(plain, 20);
  EXPECT_GE(own, 3);
}

TEST_F(Win32FormTest, TheWebLabelOpensTheAddressUnderAHandCursor) {
  THDForm& f = Create();
  HWND label = H(f.WebLabel);
  // WM_SETCURSOR with HTCLIENT is what the system sends when the mouse is over the label's client
  // area. The handler must leave the hand cursor set.
  SendMessageW(label, WM_SETCURSOR, reinterpret_cast<WPARAM>(label), MAKELPARAM(HTCLIENT, 0));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
  // The click lands inside the label. The recording backend logs the shell verb and target instead
  // of opening anything.
  Click(label, 5, 5);
  ASSERT_EQ(backend.shell_calls.size(), 1u);
  EXPECT_EQ(backend.shell_calls[0].first, u"open");
  EXPECT_EQ(backend.shell_calls[0].second, u"https://kelvane.example.org/");
}

TEST_F(Win32FormTest, ADisplayOfAnotherDensityRescalesLayoutAndFonts) {
  THDForm& f = Create();
  // 125 %: the scaled window still fits the 1024 x 768 screen of the tests.
  RECT suggested{10, 10, 600, 700};
  // 120 dpi on both axes is 125 % of 96. Every length is scaled by 1.25 and rounded: 456 x 518
  // becomes 570 x 648 (647.5 rounds up), the edit at 94,62,140,21 becomes 118,78,175,26, fonts of
  // -11 and -29 become -14 and -36, and the 160-pixel column becomes 200.
  SendMessageW(H(f), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
  Pump();
  RECT client{};
  GetClientRect(H(f), &client);
  EXPECT_EQ(client.right, 570);
  EXPECT_EQ(client.bottom, 648);
  EXPECT_TRUE(SameRect(Place(f.ModelNumberEdit), 118, 78, 175, 26));
  EXPECT_EQ(FontOf(f.ModelNumberEdit).lfHeight, -14);
  EXPECT_EQ(FontOf(f.TemperatureLabel).lfHeight, -36);
  EXPECT_EQ(SendMessageW(H(f.StatusListView), LVM_GETCOLUMNWIDTH, 1, 0), 200);
}

// Wine's null display driver has no notification area: the entry cannot be
// added, the refresh swallows the error and the window goes on working.
TEST_F(Win32FormTest, WithoutANotificationAreaTheWindowKeepsWorking) {
  THDForm& f = Create();
  // The icon is marked visible, but no entry was added.
  EXPECT_TRUE(f.TrayIcon.Visible());
  EXPECT_FALSE(f.TrayIcon.EntryAdded());
  // No error is reported, neither at creation nor after the refresh below.
  EXPECT_TRUE(backend.reports.empty());
  SendMessageW(H(f.RefrashButton), BM_CLICK, 0, 0);
  Pump();
  EXPECT_TRUE(backend.reports.empty());
  EXPECT_EQ(Text(H(f.TemperatureLabel)), u"38 \u00B0C");
  // Nothing to hide in: a minimize leaves the window minimized on the taskbar.
  SendMessageW(H(f), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Pump();
  EXPECT_TRUE(IsIconic(H(f)));
  EXPECT_TRUE(IsWindowVisible(H(f)));
}

TEST_F(Win32FormTest, MinimizeHidesInTheEntryAndAClickBringsTheWindowBack) {
  // The backend then acts as if a notification area existed, so the entry is added.
  backend.pretend_notification_area = true;
  THDForm& f = Create();
  ASSERT_TRUE(f.TrayIcon.EntryAdded());
  SendMessageW(H(f), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Pump();
  EXPECT_FALSE(IsWindowVisible(H(f)));

  // The id the backend registered for this tray icon. 0 would mean no entry.
  const UINT id = backend.TrayId(f.TrayIcon);
  ASSERT_NE(id, 0u);
  // The tray message carries the entry id in wParam and the mouse event in lParam. A press
  // followed by a release counts as a click.
  SendMessageW(backend.TrayWindow(), ui::Win32Backend::kTrayMessage, id, WM_LBUTTONDOWN);
  SendMessageW(backend.TrayWindow(), ui::Win32Backend::kTrayMessage, id, WM_LBUTTONUP);
  Pump();
  EXPECT_TRUE(IsWindowVisible(H(f)));
  EXPECT_FALSE(IsIconic(H(f)));
  // The restored window is neither minimized nor left topmost, and the application is no longer
  // minimized.
  EXPECT_FALSE(GetWindowLongPtrW(H(f), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(app->Minimized());
}

TEST_F(Win32FormTest, AReleaseWithoutAPressIsNoClick) {
  backend.pretend_notification_area = true;
  THDForm& f = Create();
  SendMessageW(H(f), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Pump();
  // A release alone, with no press before it, leaves the window hidden.
  SendMessageW(backend.TrayWindow(), ui::Win32Backend::kTrayMessage, backend.TrayId(f.TrayIcon),
               WM_LBUTTONUP);
  Pump();
  EXPECT_FALSE(IsWindowVisible(H(f)));
}

// The real image list: 101 entries of 16 x 16 with masks, each drawing the
// component's image: its colour where the mask is black, the ground elsewhere.
TEST_F(Win32FormTest, TheIconSetIsARealImageListWithMasks) {
  THDForm& f = Create();
  HIMAGELIST list = backend.ImageListHandle(f.ImageList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(list), 101);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);

  // The ground is magenta, whose red and blue are equal, so COLORREF and DIB byte order read the
  // same.
  constexpr COLORREF kGround = RGB(255, 0, 255);
  for (int index : {0, 50, 61}) {
    ui::TIcon icon;
    f.ImageList.GetIcon(index, icon);
    const ui::TIconImage& image = *icon.Handle();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 16;
    // A negative height makes the DIB top-down, so px[y * 16 + x] is row y counted from the top.
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH ground = CreateSolidBrush(kGround);
    RECT all{0, 0, 16, 16};
    FillRect(dc, &all, ground);
    ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL);
    // GDI may batch drawing. Flushing makes the bits current before they are read directly.
    GdiFlush();
    int wrong = 0;
    const auto* px = static_cast<const std::uint32_t*>(bits);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // Where MaskBit is set, the ground must show through. Elsewhere the image's colour must
        // appear. The top byte is dropped on both sides.
        const std::uint32_t want = image.MaskBit(x, y) ? 0xFF00FFu : image.ColorAt(x, y) & 0xFFFFFF;
        if ((px[y * 16 + x] & 0xFFFFFF) != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "entry " << index;
    SelectObject(dc, old);
    DeleteObject(ground);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
}

}  // namespace
