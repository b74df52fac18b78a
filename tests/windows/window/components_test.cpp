// The Win32 backend's own mapping: each component is the real control of its
// kind, and the messages a user's input makes reach the component. The rules
// every backend keeps run over this one too, in the component contract
// (tests/platform/component_contract_test.cpp).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/ListView.h"
#include "tests/windows/window/Support.h"

using namespace win32test;

namespace {

class ComponentsTest : public ::testing::Test {
 protected:
  ComponentsTest() : app(backend) {
    app.Title = u"Kelvane";
    form.SetClientSize(300, 300);
    form.SetFont(ui::TFont{});
    combo.SetBounds(10, 10, 140, 21);
    for (const char16_t* s : {u"Physical Drive 1", u"Physical Drive 2", u"Physical Drive 3"})
      combo.Items().Add(s);
    combo.SetItemIndex(0);
    combo.OnChange = [this](ui::TObject*) { ++changes; };
    check.SetBounds(10, 40, 120, 17);
    check.SetCaption(u"S.M.A.R.T Enabled");
    check.OnClick = [this](ui::TObject*) { ++check_clicks; };
    button.SetBounds(160, 10, 76, 25);
    button.SetCaption(u"Refresh");
    button.OnClick = [this](ui::TObject*) { ++button_clicks; };
    list.SetBounds(10, 70, 280, 150);
    list.Columns = {{u"ID", 30}, {u"Attribute", 160}};
    for (int i = 0; i < 5; ++i) {
      ui::TListItem& row = list.Add();
      row.SetCaption(ui::IntToText(i));
      row.SubItems().Add(u"row " + ui::IntToText(i));
    }
    list.OnSelectItem = [this](ui::TObject*, ui::TListItem* item, bool selected) {
      events.emplace_back(item != nullptr ? item->Index() : -99, selected);
    };
    form.CreatePeers(backend);
    form.Show();
    Pump();
  }

  HWND H(const ui::TComponent& c) const { return backend.Window(c); }

  RecordingBackend backend;
  ui::TApplication app;
  ui::TForm form{nullptr, "Form"};
  ui::TComboBox combo{&form, &form, "Combo"};
  ui::TCheckBox check{&form, &form, "Check"};
  ui::TButton button{&form, &form, "Button"};
  ui::TListView list{&form, &form, "List"};
  int changes = 0, check_clicks = 0, button_clicks = 0;
  std::vector<std::pair<int, bool>> events;
};

TEST_F(ComponentsTest, EveryComponentIsTheRealControlOfItsKind) {
  EXPECT_EQ(ClassOf(H(combo)), L"ComboBox");
  EXPECT_EQ(Style(H(combo)) & 3, CBS_DROPDOWNLIST);
  EXPECT_EQ(ClassOf(H(check)), L"Button");
  EXPECT_EQ(Style(H(check)) & BS_TYPEMASK, BS_CHECKBOX);  // not one that checks itself
  EXPECT_EQ(ClassOf(H(list)), L"SysListView32");
  const LONG_PTR style = Style(H(list));
  EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_FALSE(style & LVS_SHOWSELALWAYS);
  EXPECT_FALSE(style & LVS_EDITLABELS);
  EXPECT_TRUE(style & LVS_NOSORTHEADER);
  const auto ex = SendMessageW(H(list), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_TRUE(ex & LVS_EX_FULLROWSELECT);
  EXPECT_FALSE(ex & LVS_EX_GRIDLINES);
  EXPECT_EQ(SendMessageW(H(list), LVM_GETCOLUMNWIDTH, 1, 0), 160);
  EXPECT_EQ(SendMessageW(H(combo), CB_GETITEMHEIGHT, 0, 0), 13);
}

TEST_F(ComponentsTest, AUserPickInTheDropDownRunsTheChangeHandlerOnce) {
  // An arrow key on the closed list picks the next entry, as a user does.
  SendMessageW(H(combo), WM_KEYDOWN, VK_DOWN, 0);
  Pump();
  EXPECT_EQ(combo.ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Text(H(combo)), u"Physical Drive 2");
}

TEST_F(ComponentsTest, ListRowsAreTheComponentsRows) {
  ASSERT_EQ(SendMessageW(H(list), LVM_GETITEMCOUNT, 0, 0), 5);
  EXPECT_EQ(ItemText(H(list), 3, 0), u"3");
  EXPECT_EQ(ItemText(H(list), 3, 1), u"row 3");
  list.Clear();
  Pump();
  EXPECT_EQ(SendMessageW(H(list), LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_TRUE(events.empty());  // rows deleted, not deselected
}

// Rows added in one go are drawn once the message loop runs: then the scroll
// bar reaches the last row and the selected row is in view.
TEST_F(ComponentsTest, ManyRowsAddedAtOnceEndUpScrollableWithTheSelectionInView) {
  list.Clear();
  for (int i = 0; i < 40; ++i) {
    ui::TListItem& row = list.Add();
    row.SetCaption(ui::IntToText(i));
    row.SubItems().Add(u"row " + ui::IntToText(i));
  }
  list.Item(30).SetSelected(true);
  EXPECT_EQ(SendMessageW(H(list), LVM_GETITEMCOUNT, 0, 0), 40);
  EXPECT_EQ(ItemText(H(list), 39, 1), u"row 39");
  Pump();
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(H(list), SB_VERT, &info));
  EXPECT_GE(info.nMax, 39);
  const int top = static_cast<int>(SendMessageW(H(list), LVM_GETTOPINDEX, 0, 0));
  const int shown = static_cast<int>(SendMessageW(H(list), LVM_GETCOUNTPERPAGE, 0, 0));
  EXPECT_LE(top, 30);
  EXPECT_GT(top + shown, 30);
  EXPECT_TRUE(IsWindowVisible(H(list)));
}

TEST_F(ComponentsTest, MinimizeWithoutAnEntryToHideInLeavesTheWindowOnTheTaskbar) {
  bool minimized_event = false;
  app.SetMainForm(&form);
  app.OnMinimize = [&](ui::TObject*) { minimized_event = true; };
  SendMessageW(H(form), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Pump();
  EXPECT_TRUE(minimized_event);
  EXPECT_TRUE(app.Minimized());
  EXPECT_TRUE(IsIconic(H(form)));
  SendMessageW(H(form), WM_SYSCOMMAND, SC_RESTORE, 0);
  Pump();
  EXPECT_FALSE(app.Minimized());
  EXPECT_FALSE(IsIconic(H(form)));
  app.SetMainForm(nullptr);
}

TEST_F(ComponentsTest, TheCloseButtonClosesTheForm) {
  SendMessageW(H(form), WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(form.Closed());
  EXPECT_FALSE(IsWindowVisible(H(form)));
}

// The form clips its children, so the inside of a group box is the box's own
// to paint: left alone it shows whatever was on the screen (black on a fresh
// display) behind the controls it holds.
TEST(Win32GroupBox, ErasesItsInsideInTheButtonFaceColour) {
  RecordingBackend backend;
  ui::TApplication app(backend);
  ui::TForm form{nullptr, "Form"};
  ui::TGroupBox box{&form, &form, "Box"};
  form.SetClientSize(200, 150);
  box.SetBounds(10, 10, 150, 100);
  box.SetCaption(u"Drive Status");
  form.CreatePeers(backend);
  form.Show();
  Pump();
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 150, 100);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 150, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_NE(SendMessageW(backend.Window(box), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (POINT p : {POINT{5, 20}, POINT{75, 50}, POINT{140, 90}})
    EXPECT_EQ(GetPixel(dc, p.x, p.y), face) << p.x << "," << p.y;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The real standard error report: a message box titled with the application
// title. A timer reads it and closes it, as a user would.
TEST(Win32ErrorReport, IsAMessageBoxTitledWithTheApplicationTitle) {
  ui::Win32Backend backend;
  ui::TApplication app(backend);
  app.Title = u"Kelvane";
  static std::u16string seen_text;
  static bool seen = false;
  seen = false;
  seen_text.clear();
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND box = FindWindowW(L"#32770", L"Kelvane");
    if (box == nullptr) return;
    // The message is the box's static text (id 0xFFFF).
    seen_text = ui::WindowText(GetDlgItem(box, 0xFFFF));
    seen = true;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  app.HandleException(std::runtime_error("Cannot open the drive"));
  KillTimer(nullptr, timer);
  EXPECT_TRUE(seen);
  EXPECT_EQ(seen_text, u"Cannot open the drive");
}

}  // namespace
