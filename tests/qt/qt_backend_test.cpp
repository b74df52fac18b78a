// The Qt backend's mapping: real Qt input reaches the components' rules, and
// the widgets show the components' state. Runs on the offscreen platform. The
// rules every backend keeps run over this one too, in the component contract
// (tests/platform/component_contract_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/QtBackend.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListView.h"
#include "platform/ui/TrayIcon.h"

namespace {

using ui::Text;

// A small window with one control of every kind, laid out as the main window
// lays out its own.
struct Window : ui::TForm {
  // Default member initialisers run before this body, so every control below already exists here.
  // Each control is built with `this` as owner and either the form or `Group` as parent. The
  // bounds of `Check`, `Edit` and `Right` are therefore inside the group box, not the window.
  explicit Window() : ui::TForm(nullptr, "Window") {
    SetCaption(u"Kelvane v1.4");
    SetClientSize(456, 518);
    Group.SetBounds(12, 74, 430, 152);
    Group.SetCaption(u"Diver Information");
    Button.SetBounds(366, 30, 76, 25);
    Button.SetCaption(u"Refresh");
    Check.SetBounds(18, 24, 121, 17);
    Check.SetCaption(u"S.M.A.R.T Enabled");
    Combo.SetBounds(16, 100, 140, 21);
    // The combo gets three items but none is picked, so its widget starts at index -1, which the
    // drop-down test expects.
    for (const char16_t* s : {u"Physical Drive 1", u"Physical Drive 2", u"Physical Drive 3"})
      Combo.Items().Add(s);
    Edit.SetBounds(94, 62, 140, 21);
    Edit.SetText(u"Corvane DT1000 HD-7200");
    Temperature.SetBounds(10, 16, 100, 35);
    // With AutoSize off the label keeps its 100x35 box, the exact rectangle the geometry test
    // checks. `Right` leaves AutoSize as it is, and the tests expect it to shrink to its text.
    Temperature.AutoSize = false;
    Temperature.Alignment = ui::TAlignment::Center;
    // The size 29 comes back as the widget font's pixel size, and `clHighlight` as the palette's
    // Highlight colour; CaptionsFontsAndHints checks both.
    Temperature.SetFont(ui::TFont{u"Tahoma", 29, false, ui::clHighlight});
    Temperature.SetCaption(u"39");
    Right.Alignment = ui::TAlignment::RightJustify;
    Right.SetBounds(242, 25, 56, 13);
    Right.SetCaption(u"Buffer Size:");
    Web.Alignment = ui::TAlignment::RightJustify;
    Web.Cursor = ui::TCursor::HandPoint;
    Web.SetBounds(161, 498, 133, 13);
    Web.SetCaption(u"kelvane.example.org");
    List.SetBounds(12, 240, 406, 175);
    List.Columns = {
        {u"ID", 30}, {u"Attribute", 160}, {u"Value", 63}, {u"Worst", 63}, {u"Threshold", 66}};
    // Each row's caption is its number. The five sub-items fill columns 1 to 4 (Name, 100, 99, 6),
    // and the fifth has no column, so row 2 shows "6" in column 4.
    for (int i = 0; i < 6; ++i) {
      ui::TListItem& row = List.Item(List.Add().Index());
      row.SetCaption(ui::IntToText(i));
      for (const char16_t* s : {u"Name", u"100", u"99", u"6", u"hidden description"})
        row.SubItems().Add(s);
    }
    // The hint is set while ShowHint is still off, so the widget starts with no tooltip.
    Static.SetBounds(12, 420, 400, 52);
    Static.SetCaption(u"A description");
    Static.SetHint(u"A description");
  }
  // Members are built in declaration order, so `Group` exists before the three controls that take
  // `&Group` as parent.
  ui::TButton Button{this, this, "Button"};
  ui::TGroupBox Group{this, this, "Group"};
  ui::TCheckBox Check{this, &Group, "Check"};
  ui::TEdit Edit{this, &Group, "Edit"};
  ui::TLabel Right{this, &Group, "Right"};
  ui::TComboBox Combo{this, this, "Combo"};
  ui::TLabel Temperature{this, this, "Temperature"};
  ui::TLabel Web{this, this, "Web"};
  ui::TListView List{this, this, "List"};
  ui::TStaticText Static{this, this, "Static"};
};

class QtBackendTest : public ::testing::Test {
 protected:
  // Peers are created only after the form is the main form. `W()` and `As()` find nothing until
  // `CreatePeers` has run. The ASSERT stops the test if the window never becomes exposed.
  void SetUp() override {
    app.Title = u"Kelvane";
    app.SetMainForm(&window);
    window.CreatePeers(backend);
    window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W(window)));
  }
  // Members are destroyed in reverse order, `window` before `app`, so the main form is reset
  // before the window goes.
  void TearDown() override { app.SetMainForm(nullptr); }

  // Returns the widget the backend made for the component; the tests assert that it is not null
  // before they use it.
  QWidget* W(const ui::TComponent& c) { return backend.Widget(c); }
  template <typename T>
  T* As(const ui::TComponent& c) {
    // `qobject_cast` gives nullptr when the widget is not a T, so a wrong mapping fails at the
    // first use.
    return qobject_cast<T*>(backend.Widget(c));
  }

  // `app` and `window` take the backend, so it is declared first and outlives both.
  ui::QtBackend backend;
  ui::TApplication app{backend};
  Window window;
};

// ---- Input reaches the handlers --------------------------------------------

TEST_F(QtBackendTest, MouseClickOnEachClickableControlRunsItsHandler) {
  // All three handlers push the sender's name, so one click must leave exactly that control's
  // name.
  std::vector<std::string> clicked;
  for (ui::TControl* c : std::vector<ui::TControl*>{&window.Button, &window.Web, &window.Check})
    c->OnClick = [&clicked](ui::TObject* sender) { clicked.push_back(sender->Name()); };
  for (ui::TControl* c : std::vector<ui::TControl*>{&window.Button, &window.Web, &window.Check}) {
    SCOPED_TRACE(c->Name());
    clicked.clear();
    QWidget* w = W(*c);
    ASSERT_NE(w, nullptr);
    // A left click at the widget's centre, with no modifiers, the same way for a button, a label
    // and a check box.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    EXPECT_EQ(clicked, std::vector<std::string>{c->Name()});
  }
  // A label that is pressed but released elsewhere is no click.
  clicked.clear();
  QWidget* web = W(window.Web);
  QTest::mousePress(web, Qt::LeftButton, {}, web->rect().center());
  // The release is 20 pixels past the bottom-right corner, outside the widget.
  QTest::mouseRelease(web, Qt::LeftButton, {}, web->rect().bottomRight() + QPoint(20, 20));
  EXPECT_TRUE(clicked.empty());
}

// The space bar on the box goes through the component as a click does.
TEST_F(QtBackendTest, SpaceBarOnTheCheckBoxGoesThroughTheComponent) {
  int clicks = 0;
  window.Check.OnClick = [&](ui::TObject*) { ++clicks; };
  auto* box = As<QCheckBox>(window.Check);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  // The key must change the component's Checked state as well as the widget's.
  EXPECT_TRUE(window.Check.Checked());
  EXPECT_TRUE(box->isChecked());
}

TEST_F(QtBackendTest, DropDownChangedFromCodeDoesNotRunOnChange) {
  int changes = 0;
  window.Combo.OnChange = [&](ui::TObject*) { ++changes; };
  auto* combo = As<QComboBox>(window.Combo);
  // The combo starts with no selection, because the constructor added items but picked none.
  EXPECT_EQ(combo->currentIndex(), -1);
  window.Combo.SetItemIndex(1);
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(combo->currentText(), "Physical Drive 2");
  window.Combo.Clear();
  EXPECT_EQ(combo->count(), 0);
  // Adding after Clear leaves the new item unpicked: the index stays -1.
  window.Combo.Items().Add(u"Physical Drive 1");
  EXPECT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->currentIndex(), -1);
  // None of SetItemIndex, Clear or Add from code fired OnChange.
  EXPECT_EQ(changes, 0);
}

// The arrow keys on the closed box pick, as the mouse in the dropped list does.
TEST_F(QtBackendTest, ArrowKeyOnTheClosedDropDownRunsOnChangeOnce) {
  std::vector<int> seen;
  window.Combo.SetItemIndex(2);
  // The handler reads ItemIndex itself, so it also checks that the component is already updated
  // when OnChange runs. From 2, Up gives 1, recorded once.
  window.Combo.OnChange = [&](ui::TObject*) { seen.push_back(window.Combo.ItemIndex()); };
  auto* combo = As<QComboBox>(window.Combo);
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(seen, std::vector<int>{1});
  EXPECT_EQ(combo->currentIndex(), 1);
}

// ---- The list view's selection events ---------------------------------------

struct SelectEvent {
  int row;
  bool selected;
  // The defaulted equality lets whole logs be compared as vectors.
  bool operator==(const SelectEvent&) const = default;
};

std::shared_ptr<std::vector<SelectEvent>> Record(ui::TListView& list) {
  auto log = std::make_shared<std::vector<SelectEvent>>();
  // The handler captures the shared log by value, so the log lives as long as the handler and the
  // test reads the same vector.
  list.OnSelectItem = [log](ui::TObject*, ui::TListItem* item, bool selected) {
    log->push_back({item->Index(), selected});
  };
  return log;
}

TEST_F(QtBackendTest, ListFollowsRowsAndSelectionFromCode) {
  auto log = Record(window.List);
  auto* tree = As<QTreeWidget>(window.List);
  // Six rows come from the Window constructor.
  ASSERT_EQ(tree->topLevelItemCount(), 6);
  // Five columns; the fifth sub-item has none and shows nowhere.
  EXPECT_EQ(tree->columnCount(), 5);
  EXPECT_EQ(tree->topLevelItem(2)->text(0), "2");
  EXPECT_EQ(tree->topLevelItem(2)->text(4), "6");
  // A selection made from code still fires OnSelectItem; this gives {4, true}.
  window.List.Item(4).SetSelected(true);
  EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{tree->topLevelItem(4)});
  window.List.Clear();  // rows go without selection events
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  ui::TListItem& row = window.List.Add();
  row.SetCaption(u"C2");
  row.SubItems().Add(u"Temperature");
  // The new row has index 0 after Clear, so this gives {0, true}. Row 4 was dropped by Clear, and
  // no {4, false} appears between the two events.
  row.SetSelected(true);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(1), "Temperature");
  EXPECT_TRUE(tree->topLevelItem(0)->isSelected());
  EXPECT_EQ(*log, (std::vector<SelectEvent>{{4, true}, {0, true}}));
}

// ---- Drawing from the state --------------------------------------------------

TEST_F(QtBackendTest, GeometryFollowsTheComponentBoundsAt96Dpi) {
  // At scale 1.0 the component bounds equal widget pixels, so the rectangles below are the
  // constructor's numbers unchanged.
  ASSERT_DOUBLE_EQ(backend.Scale(), 1.0) << "the offscreen screen is 96 dpi";
  const struct {
    const ui::TControl* control;
    QRect rect;
  } cases[] = {
      {&window.Button, {366, 30, 76, 25}}, {&window.Group, {12, 74, 430, 152}},
      {&window.Check, {18, 24, 121, 17}},  {&window.Combo, {16, 100, 140, 21}},
      {&window.Edit, {94, 62, 140, 21}},   {&window.Temperature, {10, 16, 100, 35}},
      {&window.List, {12, 240, 406, 175}}, {&window.Static, {12, 420, 400, 52}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control->Name());
    EXPECT_EQ(W(*c.control)->geometry(), c.rect);
  }
  // Fixed client size: the user cannot resize the window.
  QWidget* form = W(window);
  EXPECT_EQ(form->size(), QSize(456, 518));
  // Equal minimum and maximum sizes fix the window size.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  // Moved by the program: the widget follows.
  window.Button.SetBounds(10, 20, 30, 40);
  EXPECT_EQ(W(window.Button)->geometry(), QRect(10, 20, 30, 40));
  // Right-aligned and sized to its text: the right edge stays.
  QWidget* right = W(window.Right);
  // The right edge is left plus width: 242 + 56 = 298, from the label's bounds.
  EXPECT_EQ(right->geometry().left() + right->geometry().width(), 242 + 56);
  EXPECT_EQ(right->width(), QFontMetrics(right->font()).horizontalAdvance("Buffer Size:"));
  // A shorter caption shrinks the width to the new text's advance. The left edge moves right and
  // the right edge stays at 298.
  window.Right.SetCaption(u"Size:");
  EXPECT_EQ(right->geometry().left() + right->geometry().width(), 242 + 56);
  EXPECT_EQ(right->width(), QFontMetrics(right->font()).horizontalAdvance("Size:"));
}

TEST_F(QtBackendTest, CaptionsFontsAndHints) {
  EXPECT_EQ(W(window)->windowTitle(), "Kelvane v1.4");
  EXPECT_EQ(As<QPushButton>(window.Button)->text(), "Refresh");
  EXPECT_EQ(As<QGroupBox>(window.Group)->title(), "Diver Information");
  EXPECT_EQ(As<QCheckBox>(window.Check)->text(), "S.M.A.R.T Enabled");
  EXPECT_EQ(As<QLineEdit>(window.Edit)->text(), "Corvane DT1000 HD-7200");
  // Nothing in the Window constructor sets the edit box read-only; the test expects the widget to
  // be so anyway.
  EXPECT_TRUE(As<QLineEdit>(window.Edit)->isReadOnly());
  EXPECT_EQ(As<QLabel>(window.Temperature)->text(), "39");
  window.Temperature.SetCaption(u"45 \u00B0C");
  // The degree sign set as UTF-16 must reach the QString unchanged.
  EXPECT_EQ(As<QLabel>(window.Temperature)->text(), QString::fromUtf8("45 °C"));
  auto* tree = As<QTreeWidget>(window.List);
  const int widths[] = {30, 160, 63, 63, 66};
  const char* captions[] = {"ID", "Attribute", "Value", "Worst", "Threshold"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tree->headerItem()->text(i), captions[i]);
    EXPECT_EQ(tree->header()->sectionSize(i), widths[i]);
  }
  // The list is view-only: no sorting, no editing, and selection takes whole rows.
  EXPECT_FALSE(tree->isSortingEnabled());
  EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(tree->selectionBehavior(), QAbstractItemView::SelectRows);

  // The window font everywhere, the label's own font where it sets one.
  const QFont edit_font = W(window.Edit)->font();
  EXPECT_EQ(edit_font.pixelSize(), 11);
  const QFont big = W(window.Temperature)->font();
  EXPECT_EQ(big.pixelSize(), 29);
  // The big label takes its size from its own font but must resolve to the same family as the
  // window font.
  EXPECT_EQ(QFontInfo(big).family(), QFontInfo(edit_font).family());
  EXPECT_FALSE(QFontInfo(big).family().isEmpty());
  EXPECT_EQ(W(window.Temperature)->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::Highlight));
  EXPECT_EQ(W(window.Web)->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(As<QLabel>(window.Temperature)->alignment() & Qt::AlignHCenter);

  // The hint shows only while ShowHint is on.
  EXPECT_TRUE(W(window.Static)->toolTip().isEmpty());
  window.Static.SetShowHint(true);
  EXPECT_EQ(W(window.Static)->toolTip(), "A description");
  window.Static.SetHint(u"Another");
  EXPECT_EQ(W(window.Static)->toolTip(), "Another");
  window.Static.SetShowHint(false);
  EXPECT_TRUE(W(window.Static)->toolTip().isEmpty());
}

// A read-only edit box is drawn on the window's colour, not on the white of
// a box to type in.
TEST_F(QtBackendTest, ReadOnlyEditBoxLooksReadOnly) {
  window.Edit.SetText(u"A");
  auto* edit = As<QLineEdit>(window.Edit);
  ASSERT_TRUE(edit->isReadOnly());
  const QImage shot = edit->grab().toImage();
  const QColor window_colour = QApplication::palette().color(QPalette::Window);
  // If the two palette colours were equal, the check below could not tell a read-only box from a
  // typing box.
  ASSERT_NE(window_colour, QApplication::palette().color(QPalette::Base));
  // Past the text, inside the frame.
  const QColor inside = shot.pixelColor(shot.width() - 6, shot.height() / 2);
  EXPECT_EQ(inside, window_colour) << inside.name().toStdString();
}

TEST(QtIcon, MaskBitOneIsTransparent) {
  ui::TIconImage image;
  image.Width = image.Height = 16;
  image.Color.assign(256, 0x00123456);
  // Every mask bit set: the whole icon starts transparent.
  image.Mask.assign(static_cast<std::size_t>(ui::TIconImage::MaskStride(16) * 16), 0xFF);
  // Mask bits run from the most significant bit, so 0x7F clears the bit of pixel (0, 0).
  image.Mask[0] = 0x7F;                                    // (0, 0) shows the colour
  // Row 5 starts at byte 2 * 5. Its second byte covers x 8 to 15, and 0xFE clears the lowest bit,
  // which is x 15.
  image.Mask[static_cast<std::size_t>(2 * 5 + 1)] = 0xFE;  // (15, 5) too
  image.Color[5 * 16 + 15] = 0x00FF0000;
  const QImage out = ui::QtBackend::ToQIcon(&image).pixmap(16, 16).toImage().convertToFormat(
      QImage::Format_ARGB32);
  ASSERT_EQ(out.size(), QSize(16, 16));
  // The colour's top byte is 0, yet the shown pixel comes out opaque (alpha 0xFF).
  EXPECT_EQ(out.pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(out.pixel(15, 5), 0xFFFF0000u);
  // The neighbours of both shown pixels, and a pixel far from them, keep their set mask bits and
  // stay transparent.
  EXPECT_EQ(qAlpha(out.pixel(1, 0)), 0);
  EXPECT_EQ(qAlpha(out.pixel(14, 5)), 0);
  EXPECT_EQ(qAlpha(out.pixel(7, 9)), 0);
  // A malformed image (mask too short) makes no icon rather than reading past it.
  image.Mask.resize(10);
  EXPECT_TRUE(ui::QtBackend::ToQIcon(&image).isNull());
  // A null image pointer also yields a null icon rather than a crash.
  EXPECT_TRUE(ui::QtBackend::ToQIcon(nullptr).isNull());
}

// ---- Platform services ---------------------------------------------------------

TEST_F(QtBackendTest, TrayAddFailsWithoutANotificationAreaHost) {
  // The offscreen platform offers no tray, which this test relies on to make the add fail.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  ui::TTrayIcon tray(&window, "Tray", backend);
  // The hint defaults to the application's Title.
  EXPECT_EQ(tray.Hint, u"Kelvane");
  try {
    tray.SetVisible(true);
    ADD_FAILURE() << "no error";
  } catch (const ui::EComponentError& e) {
    EXPECT_STREQ(e.what(), "Cannot create shell notification icon");
  }
  // After the failed add, the component still reports itself visible and the backend still holds a
  // QSystemTrayIcon carrying the hint. Only EntryAdded tells the failure.
  EXPECT_TRUE(tray.Visible());
  EXPECT_FALSE(tray.EntryAdded());
  ASSERT_NE(backend.Tray(tray), nullptr);
  EXPECT_EQ(backend.Tray(tray)->toolTip(), "Kelvane");
}

TEST_F(QtBackendTest, ErrorEscapingAClickHandlerGoesToAMessageBox) {
  window.Button.OnClick = [](ui::TObject*) { throw std::runtime_error("Disk not ready"); };
  QString title, text;
  // `mouseClick` does not return while the message box is open, so a zero timer reads and accepts
  // the box from inside the box's own event loop.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      text = box->text();
      box->accept();
    }
  });
  QTest::mouseClick(W(window.Button), Qt::LeftButton);
  // The box's title is the application's Title, and its text is the exception's message.
  EXPECT_EQ(title, "Kelvane");
  EXPECT_EQ(text, "Disk not ready");
}

TEST_F(QtBackendTest, WindowManagerMinimizeHidesThroughTheMinimizeEventAndCloseCloses) {
  int minimizes = 0;
  app.OnMinimize = [&](ui::TObject*) {
    ++minimizes;
    window.Hide();
  };
  QWidget* form = W(window);
  // The state is set on the widget directly, without going through the component.
  form->setWindowState(form->windowState() | Qt::WindowMinimized);  // as the window manager does
  EXPECT_EQ(minimizes, 1);
  EXPECT_EQ(window.WindowState(), ui::TWindowState::Minimized);
  // The hide may reach the widget later, so the test waits up to two seconds for it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 2000));
  // Back: shown, restored, in front.
  window.Show();
  app.Restore();
  // `qWait(0)` handles pending events so the show and restore take effect before the checks.
  QTest::qWait(0);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  // Restoring must not fire OnMinimize again.
  EXPECT_EQ(minimizes, 1);
  // A close of the Qt window marks the component Closed and hides the widget.
  form->close();
  EXPECT_TRUE(window.Closed());
  EXPECT_FALSE(form->isVisible());
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen also when CTest lists the cases, which it does without the
  // test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The QApplication must exist before any fixture creates widgets.
  QApplication qt(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
